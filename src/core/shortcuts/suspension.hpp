#pragma once
// The shortcut recorders' hold on the global shortcuts. While a window
// records a combination, the platform's hotkeys are suspended: the keys
// reach the recorder instead of firing this program's own shortcuts (whose
// open flow would then send its copy keystroke into the recorder, which
// recorded that instead).

#include <set>
#include <string>

#include "core/common/result.hpp"
#include "core/ports/hotkeys.hpp"

namespace quillo::shortcuts {

// Main thread only: it is driven by synchronous commands and window events,
// in the order they happen, and calls the hotkeys port directly.
class ShortcutSuspension {
 public:
  explicit ShortcutSuspension(ports::Hotkeys& hotkeys) : hotkeys_(hotkeys) {}

  // `holder` (a window's label) starts holding; the first holder suspends
  // the hotkeys. Holding again changes nothing.
  Status hold(const std::string& holder);
  // `holder` lets go: its recording ended, or its window was hidden, lost
  // the focus or replaced its document (whichever comes first: a page that
  // is reloaded or hidden mid-recording never says so itself). The last
  // holder resumes the hotkeys. Letting go without holding is no error.
  Status release(const std::string& holder);

  bool suspended() const { return !holders_.empty(); }

 private:
  ports::Hotkeys& hotkeys_;
  std::set<std::string> holders_;
};

}  // namespace quillo::shortcuts
