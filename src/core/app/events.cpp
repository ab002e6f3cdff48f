/*
 * Builds the event definitions as function-local statics, made on first use and kept until the
 * process exits. This keeps the returned references, and the pointers collected in the table,
 * valid whatever the order of first calls.
 */
#include "core/app/events.hpp"

namespace quillo::events {

Shape open_prompt_payload() {
  // The text comes out sorted: {content: string, notice?: string, prompt_id: string, source:
  // string}.
  return shape::record({{"prompt_id", shape::string()},
                        {"source", shape::string()},
                        {"content", shape::string()},
                        {"notice", shape::string(), true}});
}

const EventDef& open_prompt() {
  static const EventDef event{"open_prompt", EventSender::Native, open_prompt_payload()};
  return event;
}

const EventDef& close_requested() {
  static const EventDef event{"quillo://close-requested", EventSender::Native, shape::null()};
  return event;
}

const EventDef& theme_changed() {
  static const EventDef event{"theme-changed", EventSender::Page,
                              shape::record({{"theme", shape::string()}})};
  return event;
}

const std::vector<const EventDef*>& all() {
  static const std::vector<const EventDef*> table{&open_prompt(), &close_requested(),
                                                  &theme_changed()};
  return table;
}

}  // namespace quillo::events
