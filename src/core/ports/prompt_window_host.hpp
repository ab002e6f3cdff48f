#pragma once
// What the prompt window host needs from the shell: the floating window
// itself and the event bus. The placement maths and the order of the steps
// live in the core (prompt_window.hpp); the shell only carries them out.

#include <string>
#include <string_view>

#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo {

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
  bool visible = false;          // created hidden
  bool always_on_top = true;
  bool centered = true;          // on the primary monitor until the first show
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

// The shell's event bus. Callable from any thread.
class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers `event` with `payload` to every window listening for it.
  virtual Status emit(std::string_view event, const Json& payload) = 0;
};

// Read access to the store files ("prompts.json", "global-shortcut.json").
// Callable from any thread.
class StoreReader {
 public:
  virtual ~StoreReader() = default;
  // The value of `key` in store file `file`; nullopt when the key is absent.
  // Fails when the file cannot be opened or is not a JSON object.
  virtual Result<std::optional<Json>> read_key(std::string_view file, std::string_view key) = 0;
};

}  // namespace quillo
