#include "platform/linux/autostart_xdg.hpp"

#include <glib.h>
#include <unistd.h>

#include <cerrno>

#include "core/common/app_info.hpp"
#include "core/common/atomic_file.hpp"
#include "core/common/text.hpp"
#include "core/store/paths.hpp"
#include "core/updater/install.hpp"

namespace quillo::linux_desktop {
namespace {

// The program to start at login. After an in-place update the kernel reports
// the replaced file as "<path> (deleted)"; the path itself is the new
// program. An installed copy is named through its `current` link, which
// keeps naming the installed version across updates.
Result<std::filesystem::path> running_executable() {
  std::error_code ec;
  std::filesystem::path path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("cannot find the running program: " + ec.message());
  std::string text = path.string();
  constexpr std::string_view kDeleted = " (deleted)";
  if (text.ends_with(kDeleted)) text.resize(text.size() - kDeleted.size());
  return updater::stable_program_path(text);
}

Result<std::filesystem::path> user_autostart_dir() {
  auto config = store::user_config_dir();
  if (!config) return config.error();
  return *config / "autostart";
}

constexpr const char* kMainGroup = "Desktop Entry";

// A boolean key of the main group, read as the session's launcher reads it.
bool key_is(GKeyFile* keys, const char* key, bool value) {
  GError* error = nullptr;
  bool found = g_key_file_get_boolean(keys, kMainGroup, key, &error);
  bool given = error == nullptr;
  g_clear_error(&error);
  return given && found == value;
}

// The session skips an entry that is hidden, switched off or that it cannot
// parse; so must we, or the window would show launch at login on while it
// is not. Only a file that cannot be read at all is an error.
Result<bool> entry_is_active(const std::filesystem::path& path) {
  GKeyFile* keys = g_key_file_new();
  GError* error = nullptr;
  Result<bool> active = true;
  if (!g_key_file_load_from_file(keys, path.c_str(), G_KEY_FILE_NONE, &error)) {
    if (error->domain == G_KEY_FILE_ERROR) {
      active = false;
    } else {
      active = make_error("cannot read " + path.string() + ": " + error->message);
    }
  } else if (key_is(keys, "Hidden", true) || key_is(keys, "X-GNOME-Autostart-enabled", false)) {
    active = false;
  }
  g_clear_error(&error);
  g_key_file_free(keys);
  return active;
}

}  // namespace

Result<std::string> desktop_exec_value(const std::filesystem::path& executable) {
  std::string quoted = "\"";
  for (unsigned char c : executable.string()) {
    if (c < 0x20 || c == 0x7f) {
      return make_error("the program's path contains control characters");
    }
    switch (c) {
      // Inside a quoted argument these four take a backslash; the backslash
      // is then itself escaped, as every backslash in a string value is.
      case '"':
      case '`':
      case '$': quoted += "\\\\"; break;
      case '\\': quoted += "\\\\\\"; break;
      case '%':  // field codes start with '%'
        quoted += '%';
        break;
      default: break;
    }
    quoted += static_cast<char>(c);
  }
  quoted += '"';
  return quoted;
}

XdgAutostart::XdgAutostart(Result<std::filesystem::path> autostart_dir,
                           Result<std::filesystem::path> executable)
    : dir_(std::move(autostart_dir)), executable_(std::move(executable)) {}

std::string XdgAutostart::entry_file_name() {
  return std::string(app_info::kBundleId) + ".desktop";
}

Status XdgAutostart::enable() {
  const std::string failed = "Failed to enable launch at login: ";
  if (!dir_) return make_error(failed + dir_.error_message());
  if (!executable_) return make_error(failed + executable_.error_message());
  auto exec = desktop_exec_value(*executable_);
  if (!exec) return make_error(failed + exec.error_message());
  std::string entry =
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name=" +
      std::string(app_info::kProductName) +
      "\n"
      "Exec=" +
      *exec +
      "\n"
      "X-GNOME-Autostart-enabled=true\n";
  if (auto written = write_file_atomically(*dir_, entry_file_name(), entry); !written) {
    return make_error(failed + written.error_message());
  }
  return ok_status();
}

Status XdgAutostart::disable() {
  const std::string failed = "Failed to disable launch at login: ";
  if (!dir_) return make_error(failed + dir_.error_message());
  if (::unlink((*dir_ / entry_file_name()).c_str()) != 0 && errno != ENOENT) {
    return make_error(failed + errno_text(errno));
  }
  return ok_status();
}

Result<bool> XdgAutostart::is_enabled() {
  const std::string failed = "Failed to read the launch at login setting: ";
  if (!dir_) return make_error(failed + dir_.error_message());
  const auto path = *dir_ / entry_file_name();
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) {
    if (ec) return make_error(failed + ec.message());
    return false;
  }
  auto active = entry_is_active(path);
  if (!active) return make_error(failed + active.error_message());
  return active;
}

}  // namespace quillo::linux_desktop

namespace quillo {

std::unique_ptr<ports::Autostart> ports::make_system_autostart() {
  return std::make_unique<linux_desktop::XdgAutostart>(linux_desktop::user_autostart_dir(),
                                                       linux_desktop::running_executable());
}

}  // namespace quillo
