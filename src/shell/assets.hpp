#pragma once
// The documents and images built into the executable (a GResource bundle),
// served to the web views on the application's own scheme.

#include <gio/gio.h>

#include <string>
#include <string_view>

#include "core/common/result.hpp"

namespace quillo::shell {

inline constexpr std::string_view kScheme = "quillo";
inline constexpr std::string_view kOrigin = "quillo://app";  // scheme + host of every page

// Registers the embedded bundle and checks that the pages and the tray image
// are present. Safe to call from any thread.
Status load_embedded_assets();

// The bytes of a page asset by its path below the site root ("index.html",
// "assets/app.js"); nullptr when absent. Caller unrefs.
GBytes* lookup_page_asset(std::string_view path);
// The bytes of an application resource ("icons/tray.png"); nullptr when absent.
GBytes* lookup_resource(std::string_view path);

std::string mime_type_for(std::string_view path);

// The content security policy every page is served with (also set in the
// pages themselves): scripts only from the application's own origin.
inline constexpr std::string_view kContentSecurityPolicy =
    "default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data:; font-src 'self' data:; connect-src 'self'; object-src 'none'; "
    "frame-src 'none'; base-uri 'none'; form-action 'none'";

// True for addresses of the application's own pages.
bool is_app_uri(std::string_view uri);

}  // namespace quillo::shell
