#pragma once
// The symbol each accelerator key types on a US keyboard: what a desktop
// that binds keys by symbol rather than by position is told.

#include <optional>
#include <string_view>

namespace quillo::x11 {

// nullopt for a name that is not a canonical accelerator key.
std::optional<unsigned long> us_keysym(std::string_view canonical_key);

}  // namespace quillo::x11
