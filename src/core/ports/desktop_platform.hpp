#pragma once
// Everything one desktop platform provides to the core's desktop features,
// in one bundle. Each platform folder has one make_desktop_platform() that
// builds it (platform/x11 for the real desktop, platform/fake for tests);
// the bundle owns what it made, and every part lives as long as it.

#include "core/ports/active_window.hpp"
#include "core/ports/clipboard.hpp"
#include "core/ports/hotkeys.hpp"
#include "core/ports/input.hpp"
#include "core/ports/prompt_window_host.hpp"
#include "core/ports/screens.hpp"
#include "core/ports/selections.hpp"
#include "core/ports/sleeper.hpp"
#include "core/ports/tray.hpp"

namespace quillo::ports {

class DesktopPlatform {
 public:
  virtual ~DesktopPlatform() = default;
  virtual Hotkeys& hotkeys() = 0;
  virtual Keyboard& keyboard() = 0;
  virtual Clipboard& clipboard() = 0;
  virtual Selections& selections() = 0;
  virtual ActiveWindow& active_window() = 0;
  virtual Screens& screens() = 0;
  virtual Tray& tray() = 0;
  virtual PromptWindowHost& prompt_window() = 0;
  // The pauses of the keystroke routines.
  virtual Sleeper& sleeper() = 0;
};

}  // namespace quillo::ports
