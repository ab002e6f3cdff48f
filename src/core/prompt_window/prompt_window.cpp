/*
 * Carries a trigger from the key press or command to a shown prompt window holding the selected
 * text. A shortcut records the active window through trigger_now on the main thread; a command
 * starts without it and the flow reads it later. open_prompt_window then takes the lane's flow
 * lock, captures the selection or reuses the last one, stores the payload for the page, shows the
 * window and emits the event. Window calls made from the flow are handed to the main thread,
 * either waited for or just posted. The lane's own mutex covers only the short reads and writes of
 * its remembered result.
 */
#include "core/prompt_window/prompt_window.hpp"

#include <cmath>

#include "core/app/events.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "core/copy_paste/copy_paste.hpp"
#include "core/copy_paste/focus_handover.hpp"
#include "core/focus/focus.hpp"
#include "core/desktop/services.hpp"
#include "core/runtime/main_call.hpp"

namespace quillo {

// The first three keys are present even when empty: an open without a context sends "prompt_id" as
// "".
Json to_json(const OpenPromptPayload& payload) {
  Json json{
      {"prompt_id", payload.prompt_id}, {"source", payload.source}, {"content", payload.content}};
  if (!payload.notice.empty()) json["notice"] = payload.notice;
  return json;
}

// The types are checked strictly before the values are read, so 1 or "true" for
// "use_selected_text" is an error, not a conversion. Other keys are ignored.
Result<PromptContext> prompt_context_from_json(const Json& value) {
  if (!value.is_object()) return make_error("expected an object");
  auto id = value.find("prompt_id");
  if (id == value.end() || !id->is_string()) return make_error("\"prompt_id\" must be a string");
  auto use = value.find("use_selected_text");
  if (use == value.end() || !use->is_boolean()) {
    return make_error("\"use_selected_text\" must be a boolean");
  }
  return PromptContext{id->get<std::string>(), use->get<bool>()};
}

// A payload nobody has taken yet is overwritten, so only the newest request waits.
void PendingPrompt::store(OpenPromptPayload payload) {
  std::lock_guard lock(mutex_);
  payload_ = std::move(payload);
}

// Reads and empties the slot under one lock, so a payload is handed out once and a second take
// gets nullopt.
std::optional<OpenPromptPayload> PendingPrompt::take() {
  std::lock_guard lock(mutex_);
  return std::exchange(payload_, std::nullopt);
}

// With a work area at (0, 40) of 1920 by 1040 and a frame of 700 by 450, x is 0 + 1220 / 2 = 610
// and y is 40 + 590 / 2 = 335. The pointer is tested against the whole monitor, so one resting on
// a panel still finds its monitor.
std::optional<ports::Point> centered_position(const std::vector<ports::Monitor>& monitors,
                                              ports::Point pointer, double frame_width,
                                              double frame_height) {
  for (const ports::Monitor& m : monitors) {
    const ports::Rect& f = m.frame;
    // Closed on all four sides: a pointer on the seam between two monitors
    // belongs to the first one listed.
    bool inside = f.x <= pointer.x && pointer.x <= f.x + f.width && f.y <= pointer.y &&
                  pointer.y <= f.y + f.height;
    if (!inside) continue;
    const ports::Rect& v = m.workarea;
    return ports::Point{v.x + (v.width - frame_width) * 0.5, v.y + (v.height - frame_height) * 0.5};
  }
  return std::nullopt;
}

Status configure_floating_prompt_window(DesktopServices& desktop) {
  if (auto st = desktop.platform.prompt_window().apply_floating_style(); !st) return st;
  // The style still applies on such a desktop, but the pointer, the monitors and the frame size
  // are not asked for, as move_to would have no use for them.
  if (desktop.platform.traits().compositor_places_windows) return ok_status();
  auto pointer = desktop.platform.screens().pointer();
  if (!pointer)
    return make_error("Failed to read the pointer position: " + pointer.error_message());
  auto monitors = desktop.platform.screens().monitors();
  if (!monitors) return make_error("Failed to get screens");
  // An empty list is not a failure: the window stays where it is, as when no monitor contains the
  // pointer.
  if (monitors->empty()) return ok_status();
  auto frame = desktop.platform.prompt_window().frame_size();
  if (!frame) return frame.error();
  auto origin = centered_position(*monitors, *pointer, frame->width, frame->height);
  if (!origin) return ok_status();
  // Window positions are whole pixels here; rounding is the only change.
  return desktop.platform.prompt_window().move_to(static_cast<int>(std::lround(origin->x)),
                                                  static_cast<int>(std::lround(origin->y)));
}

namespace {
constexpr const char* kConfigureFailed = "Failed to configure prompt window for fullscreen: ";
}

Status create_prompt_window(DesktopServices& desktop) {
  if (auto st = desktop.platform.prompt_window().create(ports::PromptWindowSettings{}); !st)
    return st;
  std::weak_ptr<DesktopServices> weak = desktop.self;
  // The post only queues the styling, and this function already occupies the main thread, so the
  // hide below comes first. The weak pointer lets the queued step do nothing if the services are
  // gone by then.
  bool posted = desktop.main_thread.post([weak] {
    if (auto self = weak.lock()) {
      if (auto st = configure_floating_prompt_window(*self); !st) {
        log::error(kConfigureFailed + st.error_message());
      }
    }
  });
  if (!posted) return make_error(main_call_errors::kNotRunning);
  if (auto st = desktop.platform.prompt_window().hide(); !st) {
    log::error("Failed to hide prompt window after creation: " + st.error_message());
  }
  return ok_status();
}

Status show_and_focus_window(DesktopServices& desktop) {
  std::weak_ptr<DesktopServices> weak = desktop.self;
  // One posted function keeps the three steps together and in order: the window is placed before
  // it appears, and focused after it is shown. Their failures reach only the log, since the caller
  // has its status as soon as the post succeeds.
  bool posted = desktop.main_thread.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto st = configure_floating_prompt_window(*self); !st) {
      log::error(kConfigureFailed + st.error_message());
    }
    if (auto st = self->platform.prompt_window().show(); !st) {
      log::error("Failed to show prompt window: " + st.error_message());
    }
    if (auto st = self->platform.prompt_window().focus(); !st) {
      log::error("Failed to focus prompt window: " + st.error_message());
    }
  });
  if (!posted) return make_error(main_call_errors::kNotRunning);
  return ok_status();
}

namespace {
// Makes sure the window exists and shows it.
Status show_window(DesktopServices& desktop) {
  // The answer decides what happens next, so the worker waits for it here, whereas the showing at
  // the end is only posted.
  auto exists = call_on_main<bool>(
      desktop.main_thread,
      [&desktop]() -> Result<bool> { return desktop.platform.prompt_window().exists(); },
      timing::kMainThreadCallTimeout);
  if (!exists) return exists.error();
  if (!*exists) {
    log::error("Prompt window not found, creating it");
    auto created = call_on_main<void>(
        desktop.main_thread, [&desktop] { return create_prompt_window(desktop); },
        timing::kMainThreadCallTimeout);
    if (!created) return created;
  } else {
    log::info("we found the prompt window!");
  }
  return show_and_focus_window(desktop);
}

// Shows the window (unless it is up already) and hands the page the request.
Status show_with_content(DesktopServices& desktop, const OpenPromptPayload& payload, bool shown) {
  if (!shown) {
    if (auto st = show_window(desktop); !st) return st;
  }
  // A failed emit does not fail the open: the payload is already in the pending slot, where the
  // page can still take it.
  if (auto st = desktop.events.emit(events::open_prompt(), to_json(payload)); !st) {
    log::error("Failed to emit open_prompt event: " + st.error_message());
  }
  return ok_status();
}
}  // namespace

Trigger trigger_now(DesktopServices& desktop, std::optional<PromptContext> context) {
  Trigger trigger;
  trigger.context = std::move(context);
  trigger.active = desktop.platform.active_window().active();
  trigger.active_known = true;
  // Drawn at the press, not when the flow runs, so the flow can tell whether this press came
  // before the previous capture ended.
  trigger.serial = ++desktop.capture->triggers;
  if (trigger.active && trigger.active->own) {
    trigger.in_prompt_window = desktop.platform.prompt_window().is_window(trigger.active->window);
  }
  // The selection is asked for now, while the flow is still on its way to a
  // worker: the application answers meanwhile.
  bool copy = !trigger.context || trigger.context->use_selected_text;
  if (copy && trigger.active) trigger.primary = start_primary_read(desktop, *trigger.active);
  return trigger;
}

// Leaves active_known false, which makes the flow look up the window itself. The trigger's time is
// stamped here, before any wait for the lane.
Status open_prompt_window(DesktopServices& desktop, std::optional<PromptContext> context) {
  Trigger trigger;
  trigger.context = std::move(context);
  return open_prompt_window(desktop, std::move(trigger));
}

Status open_prompt_window(DesktopServices& desktop, Trigger trigger) {
  CaptureLane& lane = *desktop.capture;
  std::unique_lock flow(lane.flow, std::defer_lock);
  // The lock is held until the function returns, so the next flow sees this one's finished result.
  // The wait is bounded; a trigger that runs out of time leaves the window, the payload and the
  // paste target untouched.
  if (!flow.try_lock_for(timing::kOpenFlowQueueTimeout)) {
    log::error("Dropped a trigger: the previous open is still capturing the selection");
    return make_error("Another open of the prompt window is still capturing the selection");
  }
  if (!trigger.active_known) {
    // Before any keystroke or window change: afterwards the focused window
    // would be ours.
    trigger.active = capture_focused_window(desktop);
    trigger.serial = ++lane.triggers;
  }
  const std::optional<PreviousWindow>& active = trigger.active;
  const std::optional<PromptContext>& context = trigger.context;
  bool copy = context ? context->use_selected_text : true;

  // Pressed in the prompt window itself: the window the text came from stays
  // the one to paste into.
  bool in_prompt_window = trigger.in_prompt_window;
  // active_known stays false after the lookup above, so this marks a command; a shortcut had its
  // answer in trigger_now. A failed call counts as not being the prompt window.
  if (!trigger.active_known && active && active->own) {
    std::uint64_t window = active->window;
    auto is_prompt = call_on_main<bool>(
        desktop.main_thread,
        [&desktop, window]() -> Result<bool> {
          return desktop.platform.prompt_window().is_window(window);
        },
        timing::kMainThreadCallTimeout);
    in_prompt_window = is_prompt && *is_prompt;
  }
  std::optional<TakenSelection> reused;
  if (copy) {
    std::lock_guard lock(lane.mutex);
    if (lane.last) {
      bool same_source = !active || lane.last->window.window == active->window;
      // If press 2 comes while flow 1 is capturing, flow 1 finishes with 2 stored, and 2 <= 2
      // reuses its text; press 3 after that must pass the time test. A command gets its serial
      // only once it holds the lane, so it always relies on the time test. If it waited there, its
      // time lies before finished_at and the negative difference passes.
      bool same_request = trigger.serial <= lane.last->finished_after_trigger ||
                          trigger.at - lane.last->finished_at < timing::kDoublePressWindow;
      if (in_prompt_window || (same_source && same_request)) reused = lane.last->taken;
    }
  }
  // The window the text came from stays the one to paste into when the
  // press came from the prompt window, or from no window while the focus
  // moved to it.
  if (!in_prompt_window && !(reused && !active)) {
    std::lock_guard lock(desktop.app->mutex);
    // A fresh capture with no active window clears the old paste target here.
    desktop.app->previous_window = active;
  }

  TakenSelection taken;
  bool shown = false;
  if (reused) {
    // The remembered copy has no give_back, so reusing it does not restore the clipboard a second
    // time.
    taken = std::move(*reused);
  } else if (desktop.platform.traits().selection_needs_focus) {
    // The selection is offered only to the focused client: ours, once shown.
    if (auto st = show_window(desktop); !st) return st;
    shown = true;
    auto fresh = take_selection_when_focused(desktop, copy);
    if (!fresh) return fresh.error();
    taken = std::move(*fresh);
  } else {
    auto fresh = take_selection(desktop, active, copy, trigger.primary);
    if (!fresh) return fresh.error();
    taken = std::move(*fresh);
  }

  OpenPromptPayload payload;
  payload.prompt_id = context ? context->prompt_id : std::string();
  payload.source = context ? "clipboard" : "manual";
  payload.content = taken.text;
  if (taken.method == CaptureMethod::Unreadable) payload.notice = kSelectionUnreadable;
  // Stored before the window is shown or the event sent, so a page still loading in a newly
  // created window can fetch the request even if it misses the event.
  desktop.pending->store(payload);

  // The page has the request before the user's clipboard goes back, so the
  // write never delays the window.
  Status shown_with_content = show_with_content(desktop, payload, shown);
  // Runs even when showing failed; that status is held back and returned at the end.
  if (taken.give_back) give_back_clipboard(desktop, *taken.give_back);

  {
    std::lock_guard lock(lane.mutex);
    lane.selection_cleared = taken.selection_cleared;
    // A reused result keeps its original finish time, so repeated presses cannot stretch the
    // double-press window. Without an active window there is no source to compare later presses
    // with, so nothing is remembered.
    if (!reused && active) {
      taken.give_back.reset();
      lane.last = CaptureLane::Last{*active, std::move(taken), lane.triggers.load(),
                                    std::chrono::steady_clock::now()};
    }
  }
  return shown_with_content;
}

}  // namespace quillo
