/*
 * Looks up embedded pages and images by path, names their media types and recognises the
 * application's own addresses. load_embedded_assets registers the bundle and comes first; after
 * that both public lookups search GIO's registry through one helper and differ only in prefix. The
 * page prefix lies inside the general one, so lookup_resource("ui/index.html") finds the same
 * entry as lookup_page_asset("index.html").
 */
#include "shell/assets.hpp"

#include <array>
#include <utility>

extern "C" GResource* quillo_assets_get_resource(void);
extern "C" void quillo_assets_register_resource(void);

namespace quillo::shell {
namespace {

constexpr std::string_view kPagesPrefix = "/app/quillo/ui/";
constexpr std::string_view kResourcesPrefix = "/app/quillo/";

GBytes* lookup(std::string_view prefix, std::string_view path) {
  // Normalise away anything that could climb out of the prefix; GResource
  // paths are exact, so "a/../b" must not be accepted as "b".
  if (path.find("..") != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return nullptr;
  }
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  // Leading slashes are gone by now, so "/index.html" and "index.html" both become
  // "/app/quillo/ui/index.html" for a page.
  std::string full = std::string(prefix) + std::string(path);
  return g_resources_lookup_data(full.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
}

}  // namespace

Status load_embedded_assets() {
  quillo_assets_register_resource();
  if (!quillo_assets_get_resource()) return make_error("the embedded assets are missing");
  for (std::string_view page : {"index.html", "prompt.html"}) {
    GBytes* bytes = lookup_page_asset(page);
    if (!bytes) return make_error("embedded page missing: " + std::string(page));
    // Only presence matters here, so the reference the lookup returned is dropped at once.
    g_bytes_unref(bytes);
  }
  return ok_status();
}

GBytes* lookup_page_asset(std::string_view path) { return lookup(kPagesPrefix, path); }
GBytes* lookup_resource(std::string_view path) { return lookup(kResourcesPrefix, path); }

std::string mime_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 16> kTypes{{
      {".html", "text/html"},
      {".js", "text/javascript"},
      {".mjs", "text/javascript"},
      {".css", "text/css"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".txt", "text/plain"},
  }};
  for (const auto& [ext, type] : kTypes) {
    // The dot is part of the comparison, so "app.mjs" does not match ".js". Case counts too:
    // "A.PNG" falls through to the generic type.
    if (path.size() >= ext.size() && path.substr(path.size() - ext.size()) == ext) {
      return std::string(type);
    }
  }
  return "application/octet-stream";
}

bool is_app_uri(std::string_view uri) {
  std::string prefix = std::string(kOrigin) + "/";
  return uri.substr(0, prefix.size()) == prefix;
}

}  // namespace quillo::shell
