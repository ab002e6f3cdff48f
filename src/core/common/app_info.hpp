#pragma once
// The program's identity, fixed at build time from CMake's cache variables
// (cmake/QuilloIdentity.cmake). The version and the update settings live in
// one generated translation unit, so building the same sources as another
// version, or with another update key, recompiles that one file and relinks.

#include <cstdint>
#include <string_view>

#include "core/common/app_identity.hpp"  // generated: product name, bundle id

namespace quillo::app_info {

// "1.1.1", or a pre-release such as "1.3.0-beta.1".
std::string_view version();
// The release endpoint: an https:// URL template with the placeholders
// {{target}}, {{arch}} and {{current_version}}.
std::string_view update_endpoint();
// The minisign public key that every update must be signed with: the
// public-key file in base64.
std::string_view update_public_key();
// The largest update package that is downloaded.
std::uint64_t max_update_bytes();

}  // namespace quillo::app_info
