/*
 * Finds base directories by trying the XDG variable, then HOME, then the password database; the
 * paths are only computed, neither created nor checked for existence.
 */
#include "core/store/paths.hpp"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/common/app_info.hpp"

namespace quillo::store {
namespace {

Result<std::filesystem::path> home_dir() {
  if (const char* home = std::getenv("HOME"); home && home[0] == '/')
    return std::filesystem::path(home);
  // Services started without a login environment may lack HOME.
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when there is no fixed limit; 16384 bytes serve then.
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  // A missing entry also returns 0, but with found null. pw_dir points into buffer, so the path is
  // copied out before returning.
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
      found->pw_dir && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return make_error("Cannot find the home directory: HOME is not set");
}

// The XDG rules ignore a relative value, as if the variable were unset.
Result<std::filesystem::path> xdg_dir(const char* variable, const char* fallback_below_home) {
  // An empty value fails this test too, since its first character is the terminator.
  if (const char* value = std::getenv(variable); value && value[0] == '/') {
    return std::filesystem::path(value);
  }
  auto home = home_dir();
  if (!home) return home.error();
  // With HOME=/home/u and ".config" this gives /home/u/.config.
  return *home / fallback_below_home;
}

}  // namespace

Result<std::filesystem::path> default_data_dir() {
  auto base = xdg_dir("XDG_DATA_HOME", ".local/share");
  if (!base) return base.error();
  return *base / std::string(app_info::kBundleId);
}

Result<std::filesystem::path> user_config_dir() { return xdg_dir("XDG_CONFIG_HOME", ".config"); }

}  // namespace quillo::store
