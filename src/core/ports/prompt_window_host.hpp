#pragma once
// The floating prompt window as the core drives it. The placement maths and
// the order of the steps live in the core (prompt_window/prompt_window.hpp);
// the platform only carries them out.

#include <cstdint>
#include <string>

#include "core/common/result.hpp"

namespace quillo::ports {

// The fixed settings of the prompt window. The shell builds the window from
// these; the window is never resizable, minimisable, maximisable or closable
// (a close request hides it).
struct PromptWindowSettings {
  std::string label = "prompt";
  std::string page = "prompt.html";
  std::string title = "Prompt";  // not shown: the title text is hidden
  int width = 700;               // inner size, logical pixels
  int height = 450;
  bool resizable = false;
  bool visible = false;  // created hidden
  bool always_on_top = true;
  bool centered = true;  // on the primary monitor until the first show
};

struct WindowSize {
  double width = 0;
  double height = 0;
};

// Every method runs on the main thread only.
class PromptWindowHost {
 public:
  virtual ~PromptWindowHost() = default;
  virtual bool exists() = 0;
  // Whether `window` (a platform window id) is the prompt window.
  virtual bool is_window(std::uint64_t window) = 0;
  // Builds the window from `settings`, loading its page; it stays hidden.
  virtual Status create(const PromptWindowSettings& settings) = 0;
  // Keeps the window above others, on every workspace, out of the taskbar
  // and the pager, as a utility window without a title text. Applied again
  // at every show because window managers drop some of these hints when a
  // window is unmapped.
  virtual Status apply_floating_style() = 0;
  // The outer size including the window manager's frame, as placed by
  // move_to.
  virtual Result<WindowSize> frame_size() = 0;
  // Puts the frame's top-left corner at (x, y) in global coordinates.
  virtual Status move_to(int x, int y) = 0;
  virtual Status show() = 0;
  // Raises the window and gives it the keyboard focus, also when another
  // application was in front.
  virtual Status focus() = 0;
  virtual Status hide() = 0;
};

}  // namespace quillo::ports
