#pragma once
// The prompt window host: the open flow every trigger runs, the window's
// creation, styling and placement, and the hand-over of the captured text.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/ports/active_window.hpp"
#include "core/ports/screens.hpp"

namespace quillo {

struct DesktopServices;

// What a trigger passes to the open flow. Wire keys "prompt_id" and
// "use_selected_text".
struct PromptContext {
  std::string prompt_id;
  bool use_selected_text = true;
  bool operator==(const PromptContext&) const = default;
};

// What the prompt window receives. Wire keys "prompt_id", "source",
// "content", and "notice" when there is one.
struct OpenPromptPayload {
  std::string prompt_id;
  std::string source;  // "manual" without a context, "clipboard" with one
  std::string content;
  // Why the content is not the selection (it could not be read): the window
  // then opens on its input screen with this text instead of running.
  std::string notice{};
  bool operator==(const OpenPromptPayload&) const = default;
};

// A trigger of the open flow: its context, and the window that was active
// when it fired (read at once by a shortcut; unknown for a command, whose
// flow reads it itself).
struct Trigger {
  std::optional<PromptContext> context;
  std::optional<ports::AppWindow> active;
  bool active_known = false;
  bool in_prompt_window = false;  // pressed in the prompt window itself
  std::uint64_t serial = 0;       // the order of triggers
  std::chrono::steady_clock::time_point at = std::chrono::steady_clock::now();
  // The PRIMARY read started at the trigger (shortcuts only).
  std::shared_ptr<PrimaryRead> primary;
};

// Main thread: a trigger firing now, with the window active at this moment.
Trigger trigger_now(DesktopServices& desktop, std::optional<PromptContext> context);

Json to_json(const OpenPromptPayload& payload);
// The `context` argument of open_prompt_window: an object with a string
// "prompt_id" and a boolean "use_selected_text".
Result<PromptContext> prompt_context_from_json(const Json& value);

// The last payload, until the prompt window's page takes it.
class PendingPrompt {
 public:
  void store(OpenPromptPayload payload);
  std::optional<OpenPromptPayload> take();

 private:
  std::mutex mutex_;
  std::optional<OpenPromptPayload> payload_;
};

// Where the frame's top-left corner goes: centred on the work area of the
// first monitor (in the given order) whose frame contains the pointer, edges
// included. No clamping: a frame larger than the work area overhangs it
// equally on both sides. nullopt when no monitor contains the pointer (the
// window is then left where it is).
std::optional<ports::Point> centered_position(const std::vector<ports::Monitor>& monitors,
                                              ports::Point pointer, double frame_width,
                                              double frame_height);

// Main thread. Applies the floating style and centres the window on the
// monitor under the pointer. Fails with "Failed to get screens" when the
// monitors cannot be listed.
Status configure_floating_prompt_window(DesktopServices& desktop);

// Main thread. Builds the window from PromptWindowSettings, posts the styling
// and hides it.
Status create_prompt_window(DesktopServices& desktop);

// Any thread. Posts styling, show and focus to the main thread (each step's
// failure is printed, the next still runs); returns once posted.
Status show_and_focus_window(DesktopServices& desktop);

// Worker thread only (it waits for the main thread and for the desktop).
// Captures the focused window and the selection, stores the payload, shows
// the window, emits "open_prompt", then gives the user's clipboard back.
// Flows run one at a time: a trigger that fired while another flow was
// capturing from the same window (a double press) shows that flow's text,
// as does a trigger pressed in the prompt window itself.
Status open_prompt_window(DesktopServices& desktop, Trigger trigger);
Status open_prompt_window(DesktopServices& desktop, std::optional<PromptContext> context);

}  // namespace quillo
