#pragma once
// Per-window permissions by operation family. The core's own commands are in
// the family "core", callable from every window of the application.

#include <map>
#include <set>
#include <string>
#include <string_view>

namespace quillo {

namespace family {
inline constexpr std::string_view kCore = "core";
inline constexpr std::string_view kApp = "app";
inline constexpr std::string_view kEvent = "event";
inline constexpr std::string_view kClipboard = "clipboard";
inline constexpr std::string_view kWindow = "window";
inline constexpr std::string_view kKeyring = "keyring";
inline constexpr std::string_view kStore = "store";
inline constexpr std::string_view kOpener = "opener";
inline constexpr std::string_view kOs = "os";
inline constexpr std::string_view kPermissions = "permissions";
inline constexpr std::string_view kProcess = "process";
inline constexpr std::string_view kUpdater = "updater";
inline constexpr std::string_view kAutostart = "autostart";
}  // namespace family

class Permissions {
 public:
  void grant(std::string window, std::string family_name);
  bool allows(std::string_view window, std::string_view family_name) const;

  // The application's table: each window gets only the families its page
  // calls (least privilege: a page that is made to run other code still
  // cannot install an update from the prompt window, or open links).
  // The pages' own test reads each document's code and checks that these
  // lists are exactly what it calls (ui/tools/window-permissions.test.ts).
  static Permissions application_defaults();

  // The families granted to `window`, sorted.
  std::set<std::string, std::less<>> families(std::string_view window) const;
  // Every window with a grant, sorted.
  std::set<std::string, std::less<>> windows() const;

 private:
  std::map<std::string, std::set<std::string, std::less<>>, std::less<>> grants_;
};

}  // namespace quillo
