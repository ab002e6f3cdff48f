#pragma once
// Fixed application configuration, built into the executable.

#include <string_view>

namespace quillo::app_info {

inline constexpr std::string_view kProductName = "Quillo";
inline constexpr std::string_view kVersion = "1.1.1";
// Reverse-domain identifier: names the data directory, the single-instance
// bus name and the autostart entry.
inline constexpr std::string_view kBundleId = "app.quillo.desktop";

}  // namespace quillo::app_info
