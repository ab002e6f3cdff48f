/*
 * Calls the hotkeys port only while the holder set is empty.
 */
#include "core/shortcuts/suspension.hpp"

namespace quillo::shortcuts {

Status ShortcutSuspension::hold(const std::string& holder) {
  if (holders_.empty()) {
    // On failure the holder is not recorded, so the next hold tries again.
    if (Status st = hotkeys_.suspend(); !st) return st;
  }
  holders_.insert(holder);
  return ok_status();
}

Status ShortcutSuspension::release(const std::string& holder) {
  if (holders_.erase(holder) == 0 || !holders_.empty()) return ok_status();
  return hotkeys_.resume();
}

}  // namespace quillo::shortcuts
