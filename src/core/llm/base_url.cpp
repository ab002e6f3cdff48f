/*
 * Decides whether a user's server address may be used, as a chain of refusals in which the first
 * failure wins. Order matters: the scheme fixes where the authority starts, the authority yields
 * the host, and the host decides whether plain http is allowed.
 */
#include "core/llm/base_url.hpp"

#include <algorithm>
#include <cctype>

namespace quillo::llm {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

// 127.a.b.c with every part a decimal 0..255.
bool is_loopback_v4(std::string_view host) {
  int parts = 0;
  std::size_t start = 0;
  // With `<=`, a trailing dot still yields an empty last part, so "127.0.0.1." is refused; so is
  // an empty host.
  while (start <= host.size()) {
    std::size_t end = host.find('.', start);
    if (end == std::string_view::npos) end = host.size();
    std::string_view part = host.substr(start, end - start);
    // Three digits at most, so std::stoi below can neither throw nor overflow.
    if (part.empty() || part.size() > 3 ||
        !std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      return false;
    }
    if (std::stoi(std::string(part)) > 255) return false;
    if (parts == 0 && part != "127") return false;
    ++parts;
    start = end + 1;
  }
  // Short forms such as "127.1" end here with two parts and are refused.
  return parts == 4;
}

// Expects the host in lower case, without port, and an IPv6 address still in its brackets.
bool is_loopback(std::string_view host) {
  return host == "localhost" || host == "[::1]" || is_loopback_v4(host);
}

Error refused(std::string_view url, std::string_view why) {
  return Error{"the API base URL \"" + std::string(url) + "\" is refused: " + std::string(why)};
}

}  // namespace

Result<std::string> checked_user_base_url(std::string_view url) {
  // As unsigned char, bytes above 0x7f are not taken for negative values and refused as blanks.
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c <= 0x20 || c == 0x7f; })) {
    return refused(url, "it contains blanks or control characters");
  }
  // Used for the scheme test only; the address returned keeps the user's own case.
  const std::string low = lower(url);
  bool https = low.starts_with("https://");
  bool http = low.starts_with("http://");
  if (!https && !http) return refused(url, "it must begin with https://");
  std::string_view rest = url.substr(https ? 8 : 7);
  if (rest.find_first_of("?#") != std::string_view::npos) {
    return refused(url, "it must not carry a query or fragment");
  }
  std::string_view authority = rest.substr(0, rest.find('/'));
  if (authority.find('@') != std::string_view::npos) {
    return refused(url, "it must not carry a user name or password");
  }
  std::string host;
  // An IPv6 host contains colons itself, so it ends at the bracket: "[::1]:8080" gives "[::1]".
  if (authority.starts_with('[')) {
    auto close = authority.find(']');
    if (close == std::string_view::npos) return refused(url, "the host is malformed");
    host = lower(authority.substr(0, close + 1));
  } else {
    host = lower(authority.substr(0, authority.find(':')));
  }
  if (host.empty()) return refused(url, "it names no host");
  if (http && !is_loopback(host)) {
    return refused(url,
                   "http:// is allowed only for this computer (localhost, 127.0.0.1, [::1]); "
                   "use https:// so the API key is not sent unencrypted");
  }
  std::string_view trimmed = url;
  while (trimmed.ends_with('/')) trimmed.remove_suffix(1);
  return std::string(trimmed);
}

}  // namespace quillo::llm
