#include "platform/x11/autostart_xdg.hpp"

#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "core/common/app_info.hpp"
#include "core/common/atomic_file.hpp"
#include "core/common/text.hpp"
#include "core/store/paths.hpp"
#include "core/updater/install.hpp"

namespace quillo::x11 {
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

std::string trim(std::string_view s) {
  auto begin = s.find_first_not_of(" \t");
  if (begin == s.npos) return {};
  auto end = s.find_last_not_of(" \t\r");
  return std::string(s.substr(begin, end - begin + 1));
}

// The session skips an entry that is hidden or switched off; so must we,
// or the window would show launch at login on while it is not.
bool entry_is_active(std::istream& in) {
  bool in_main_group = false;
  std::string line;
  while (std::getline(in, line)) {
    std::string text = trim(line);
    if (text.empty() || text[0] == '#') continue;
    if (text[0] == '[') {
      in_main_group = text == "[Desktop Entry]";
      continue;
    }
    if (!in_main_group) continue;
    auto eq = text.find('=');
    if (eq == text.npos) continue;
    std::string key = trim(std::string_view(text).substr(0, eq));
    std::string value = trim(std::string_view(text).substr(eq + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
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
      case '$':
        quoted += "\\\\";
        break;
      case '\\':
        quoted += "\\\\\\";
        break;
      case '%':  // field codes start with '%'
        quoted += '%';
        break;
      default:
        break;
    }
    quoted += static_cast<char>(c);
  }
  quoted += '"';
  return quoted;
}

XdgAutostart::XdgAutostart(Result<std::filesystem::path> autostart_dir,
                           Result<std::filesystem::path> executable)
    : dir_(std::move(autostart_dir)), executable_(std::move(executable)) {}

std::string XdgAutostart::entry_file_name() { return std::string(app_info::kBundleId) + ".desktop"; }

Status XdgAutostart::enable() {
  const std::string failed = "Failed to enable launch at login: ";
  if (!dir_) return make_error(failed + dir_.error_message());
  if (!executable_) return make_error(failed + executable_.error_message());
  auto exec = desktop_exec_value(*executable_);
  if (!exec) return make_error(failed + exec.error_message());
  std::string entry = "[Desktop Entry]\n"
                      "Type=Application\n"
                      "Name=" + std::string(app_info::kProductName) + "\n"
                      "Exec=" + *exec + "\n"
                      "X-GNOME-Autostart-enabled=true\n";
  if (auto written = store::write_file_atomically(*dir_, entry_file_name(), entry); !written) {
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
  std::ifstream in(path);
  if (!in) return make_error(failed + "cannot read " + path.string());
  return entry_is_active(in);
}

}  // namespace quillo::x11

namespace quillo {

std::unique_ptr<ports::Autostart> ports::make_system_autostart() {
  return std::make_unique<x11::XdgAutostart>(x11::user_autostart_dir(), x11::running_executable());
}

}  // namespace quillo
