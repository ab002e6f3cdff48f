/*
 * Fills in the endpoint address, reads the release description that comes back, and decides which
 * addresses may be fetched at all. The functions share no state. The updater passes every address,
 * redirect targets included, through check_url_allowed before its transfer starts, and gives the
 * received body to parse_release. The name from url_file_name is later held against the
 * signature's trusted comment, so it has to stay exactly as the URL spells it.
 */
#include "core/updater/release.hpp"

#include <curl/curl.h>

#include <memory>

#include "core/common/json_input.hpp"

namespace quillo::updater {

namespace {

Error check_failed(std::string_view why) {
  return make_error("The release description is not usable: " + std::string(why));
}

// A value of another type, null included, counts as absent, so "notes": null is no error.
std::optional<std::string> optional_string(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

struct UrlParts {
  std::string scheme;
  std::string host;
  std::string path;
  bool credentials = false;  // a user name or password in the authority
};

Result<UrlParts> split_url(std::string_view url) {
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), curl_url_cleanup);
  // The flag lets schemes unknown to libcurl parse too, so that check_url_allowed refuses them
  // with its own message rather than as malformed.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, std::string(url).c_str(),
                              CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return make_error("\"" + std::string(url) + "\" is not a valid address");
  }
  UrlParts parts;
  // A part the URL lacks leaves `out` empty. libcurl allocates the text, so it must go back
  // through curl_free, which accepts null.
  auto get = [&](CURLUPart part, std::string& out) {
    char* text = nullptr;
    if (curl_url_get(handle.get(), part, &text, 0) == CURLUE_OK && text) out = text;
    curl_free(text);
  };
  get(CURLUPART_SCHEME, parts.scheme);
  get(CURLUPART_HOST, parts.host);
  get(CURLUPART_PATH, parts.path);
  // Present at all, even empty ("https://@host/"): the address asks for them.
  auto present = [&](CURLUPart part) {
    char* text = nullptr;
    bool found = curl_url_get(handle.get(), part, &text, 0) == CURLUE_OK;
    curl_free(text);
    return found;
  };
  parts.credentials = present(CURLUPART_USER) || present(CURLUPART_PASSWORD);
  return parts;
}

// libcurl keeps the brackets around an IPv6 host, hence "[::1]". Letters are refused after "127."
// because a name such as "127.0.0.example" may resolve to any machine.
bool is_loopback(std::string_view host) {
  if (host == "localhost" || host == "[::1]") return true;
  // 127.0.0.0/8 in dotted form.
  if (host.rfind("127.", 0) != 0) return false;
  int dots = 0;
  for (char c : host) {
    if (c == '.') {
      ++dots;
    } else if (c < '0' || c > '9') {
      return false;
    }
  }
  return dots == 3;
}

std::string url_encode(std::string_view value) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Unsigned, so that bytes from 0x80 up give table indexes 0 to 15. A "+" (0x2B) becomes "%2B",
  // which turns version "1.2.0+5" into "1.2.0%2B5".
  for (unsigned char c : value) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

void replace_all(std::string& text, std::string_view what, std::string_view with) {
  // The search resumes behind the inserted text, so a replacement is never scanned again. `what`
  // must not be empty, since an empty string matches at every position.
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + with.size())) {
    text.replace(at, what.size(), with);
  }
}

}  // namespace

Result<Release> parse_release(std::string_view body, std::string_view platform_key) {
  JsonInput parsed = parse_json_input(body);
  if (parsed.too_deep) return check_failed(kJsonTooDeep);
  if (!parsed.ok()) return check_failed("it is not JSON");
  Json raw = std::move(parsed.value);
  if (!raw.is_object()) return check_failed("it is not a JSON object");
  Release release;
  auto version = optional_string(raw, "version");
  if (!version) return check_failed("\"version\" is missing");
  release.version = *version;
  release.notes = optional_string(raw, "notes");
  release.date = optional_string(raw, "pub_date");

  // "url" and "signature" come from the same object: a platform entry without a signature fails
  // instead of borrowing the top-level one. The top level serves only when the platform has no
  // entry.
  const Json* source = &raw;
  if (auto platforms = raw.find("platforms"); platforms != raw.end() && platforms->is_object()) {
    if (auto entry = platforms->find(std::string(platform_key));
        entry != platforms->end() && entry->is_object()) {
      source = &*entry;
    }
  }
  auto url = optional_string(*source, "url");
  if (!url || url->empty()) return check_failed("\"url\" is missing");
  auto signature = optional_string(*source, "signature");
  if (!signature || signature->empty()) return check_failed("\"signature\" is missing");
  release.url = *url;
  release.signature = *signature;
  // `source` points into `raw`, so the move has to wait until both strings are copied out.
  release.raw = std::move(raw);
  return release;
}

std::string fill_endpoint(std::string_view endpoint_template, std::string_view target,
                          std::string_view arch, std::string_view current_version) {
  std::string url(endpoint_template);
  // Encoding turns braces into %7B and %7D, so a filled-in value cannot pass for one of the later
  // placeholders.
  replace_all(url, "{{target}}", url_encode(target));
  replace_all(url, "{{arch}}", url_encode(arch));
  replace_all(url, "{{current_version}}", url_encode(current_version));
  return url;
}

Status check_url_allowed(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return parts.error();
  // Credentials in an address would be sent to whatever server it names
  // (and to the ones it redirects to), and appear wherever the address does.
  if (parts->credentials) {
    return make_error("Refusing to fetch an update from an address with a user name or password");
  }
  if (parts->scheme == "https") return ok_status();
  if (parts->scheme == "http" && is_loopback(parts->host)) return ok_status();
  return make_error("Refusing to fetch an update from \"" + std::string(url) +
                    "\": only https:// addresses are allowed");
}

Result<std::string> url_file_name(std::string_view url) {
  auto parts = split_url(url);
  if (!parts) return parts.error();
  auto slash = parts->path.rfind('/');
  std::string name = slash == std::string::npos ? parts->path : parts->path.substr(slash + 1);
  if (name.empty()) return make_error("\"" + std::string(url) + "\" names no file");
  return name;
}

}  // namespace quillo::updater
