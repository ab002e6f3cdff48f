#pragma once
// Every event that crosses between the native side and the pages, with its
// payload, beside the command table: the native side emits by these entries
// (the event sink takes nothing else), the pages' map lists the same events
// (EVENTS in ui/src/shared/commands.ts) and the parity test compares both.
// The wire names are old and of three styles; they stay as they are.

#include <string>
#include <vector>

#include "core/app/shape.hpp"

namespace quillo {

enum class EventSender {
  Native,  // emitted here, to the pages
  Page,    // emitted by a page to the others with event.emit; the shell may observe it
};

struct EventDef {
  std::string name;
  EventSender sender;
  Shape payload;
};

namespace events {

// To the prompt window: open with this request (the same answer
// take_pending_prompt gives once).
const EventDef& open_prompt();
// To a window whose page intercepts its close button: the user asked to close.
const EventDef& close_requested();
// From the page that changed the theme, to every window; the shell follows it
// for the windows' frames.
const EventDef& theme_changed();

// All of the above, in that order.
const std::vector<const EventDef*>& all();

// The request open_prompt carries and take_pending_prompt answers.
Shape open_prompt_payload();

}  // namespace events
}  // namespace quillo
