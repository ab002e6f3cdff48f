#pragma once
// Where the application keeps its files, following the XDG base directory
// rules so that tests (and users) can move them with environment variables.

#include <filesystem>

#include "core/common/result.hpp"

namespace quillo::store {

// $XDG_DATA_HOME/<bundle id>, falling back to ~/.local/share/<bundle id>.
Result<std::filesystem::path> default_data_dir();

// $XDG_CONFIG_HOME, falling back to ~/.config.
Result<std::filesystem::path> user_config_dir();

}  // namespace quillo::store
