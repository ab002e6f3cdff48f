#pragma once
// Launch at login through an XDG autostart entry: a desktop entry file in
// $XDG_CONFIG_HOME/autostart that the session starts at login.

#include <filesystem>
#include <string>

#include "core/ports/autostart.hpp"

namespace quillo::linux_desktop {

class XdgAutostart final : public ports::Autostart {
 public:
  // Either location may be an error (no home directory, no /proc); every
  // call then fails with it.
  XdgAutostart(Result<std::filesystem::path> autostart_dir,
               Result<std::filesystem::path> executable);

  Status enable() override;
  Status disable() override;
  Result<bool> is_enabled() override;

  // "<bundle id>.desktop"
  static std::string entry_file_name();

 private:
  Result<std::filesystem::path> dir_;
  Result<std::filesystem::path> executable_;
};

// The Exec value that runs `executable` with no arguments, quoted and
// escaped as desktop entries require. An error for paths a desktop entry
// cannot carry (control characters).
Result<std::string> desktop_exec_value(const std::filesystem::path& executable);

}  // namespace quillo::linux_desktop
