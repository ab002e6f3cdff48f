#pragma once
// The web context the pages load in, and the server of the application's
// own scheme inside it: every page and asset comes from the resources
// compiled into the program, and nothing from the network.

#include <webkit2/webkit2.h>

namespace quillo::shell {

// A new context (the caller owns the reference) with an ephemeral profile,
// a proxy that refuses every connection and the application's scheme
// served from the embedded assets with the pages' security headers.
WebKitWebContext* make_page_context();

}  // namespace quillo::shell
