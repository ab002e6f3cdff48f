#pragma once
// Where each accelerator key sits on the keyboard, as an X keycode.

#include <optional>
#include <string_view>

#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::x11 {

// The XKB name of the physical key ("AC08" for K), or nullptr for a name
// that is not a canonical accelerator key.
const char* xkb_key_name(std::string_view canonical_key);

// The keycode of the physical key, found by its XKB name (aliases
// included) so the result does not depend on the active layout; when the
// server offers no XKB names, by the key's US-layout symbol.
std::optional<KeyCode> keycode_for(Display* display, std::string_view canonical_key);

}  // namespace quillo::x11
