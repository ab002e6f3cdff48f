// The shell's own operations that the documents call directly, named
// "family.operation"; the family is the unit of per-window permission.

#include <sys/utsname.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/common/app_info.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "shell/shell.hpp"

namespace quillo::shell {

namespace {

// Builds one table entry. The family arrives as a view and is copied into a string of its own, so
// the entry does not depend on the caller's storage; the other parts are moved in.
CommandDef op(std::string_view family_name, std::string name, CommandKind kind,
               std::vector<ArgDef> args, CommandHandler handler) {
  return CommandDef{std::move(name), std::string(family_name), kind, std::move(args),
                     std::move(handler)};
}

Json constant(std::string_view text) { return Json(std::string(text)); }


// Asks the kernel through uname: true gives the machine name, such as "x86_64", false the kernel
// release, such as "6.8.0", which is not the distribution's version. A failed call yields the
// string "unknown" rather than an error, so callers need no failure path.
Json os_value(bool arch) {
  utsname info{};
  if (uname(&info) != 0) return Json("unknown");
  return Json(std::string(arch ? info.machine : info.release));
}

}  // namespace

// Fills the shell's own command table. Many handlers capture this shell, so they must not run once
// it is gone. Handlers that touch a window or GTK directly are registered as Main; the Async ones
// reach the main thread only through its queue.
void Shell::register_shell_commands() {
  using enum ArgType;
  auto& t = commands_;
  // An operation on the calling window itself, run on the main thread.
  using WindowHandler = std::function<CommandResult(WebWindow&, const Invocation&)>;
  auto window_op = [this](std::string_view family_name, std::string name, std::vector<ArgDef> args,
                          WindowHandler fn) {
    return op(family_name, std::move(name), CommandKind::Main, std::move(args),
              [this, fn = std::move(fn)](const Invocation& inv) -> CommandResult {
                // Looked up by label at every call instead of captured at registration: commands
                // are registered once for whichever window calls, and a window may no longer exist
                // when its call runs.
                WebWindow* w = window(inv.window);
                if (!w) return make_error("Window not found: " + inv.window);
                return fn(*w, inv);
              });
  };

  // Application information.
  t.add(op(family::kApp, "app.name", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return constant(app_info::kProductName); }));
  t.add(op(family::kApp, "app.version", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return constant(app_info::version()); }));
  t.add(op(family::kApp, "app.identifier", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return constant(app_info::kBundleId); }));

  // Operating-system information.
  t.add(op(family::kOs, "os.type", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return constant("linux"); }));
  t.add(op(family::kOs, "os.platform", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return constant("linux"); }));
  t.add(op(family::kOs, "os.arch", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return os_value(true); }));
  t.add(op(family::kOs, "os.version", CommandKind::Sync, {},
           [](const Invocation&) -> CommandResult { return os_value(false); }));

  // Events.
  t.add(window_op(family::kEvent, "event.listen", {{"event", String}},
                    [](WebWindow& w, const Invocation& inv) -> CommandResult {
                      // emit() skips a window that does not listen for the event, so a page
                      // receives nothing under this name until this call has run.
                      w.listen(inv.string_arg("event"));
                      return Json(nullptr);
                    }));
  t.add(window_op(family::kEvent, "event.unlisten", {{"event", String}},
                    [](WebWindow& w, const Invocation& inv) -> CommandResult {
                      w.unlisten(inv.string_arg("event"));
                      return Json(nullptr);
                    }));
  t.add(op(family::kEvent, "event.emit", CommandKind::Async,
           {{"event", String}, {"payload", Any, false}},
           [this](const Invocation& inv) -> CommandResult {
             const Json* payload = inv.arg("payload");
             // emit() only queues the delivery on the main thread, which is why a worker may call
             // it. The null reply therefore means accepted, not that a page has received the
             // event. A missing payload is sent as null.
             emit(inv.string_arg("event"), payload ? *payload : Json(nullptr));
             return Json(nullptr);
           }));
  t.add(op(family::kEvent, "event.emit_to", CommandKind::Async,
           {{"target", String}, {"event", String}, {"payload", Any, false}},
           [this](const Invocation& inv) -> CommandResult {
             const Json* payload = inv.arg("payload");
             // The target is compared with the window labels at delivery time. A label that
             // matches no window, or a window that does not listen, gets nothing, and the caller
             // still sees success.
             emit(inv.string_arg("event"), payload ? *payload : Json(nullptr),
                  inv.string_arg("target"));
             return Json(nullptr);
           }));

  // The calling window itself. Showing, focusing, moving and resizing are
  // the core's business and not offered to pages.
  t.add(op(family::kWindow, "window.label", CommandKind::Sync, {},
           [](const Invocation& inv) -> CommandResult { return Json(inv.window); }));
  t.add(window_op(family::kWindow, "window.hide", {},
                    [](WebWindow& w, const Invocation&) -> CommandResult {
                      w.hide();
                      return Json(nullptr);
                    }));
  t.add(window_op(family::kWindow, "window.close", {},
                    [](WebWindow& w, const Invocation&) -> CommandResult {
                      w.request_close();
                      return Json(nullptr);
                    }));
  t.add(window_op(family::kWindow, "window.is_visible", {},
                    [](WebWindow& w, const Invocation&) -> CommandResult {
                      return Json(w.is_visible());
                    }));
  t.add(window_op(family::kWindow, "window.intercept_close", {{"enabled", Boolean}},
                    [](WebWindow& w, const Invocation& inv) -> CommandResult {
                      // The pointer is used without a test and get<bool>() throws on another type,
                      // so `enabled` must be present and a boolean before this handler runs.
                      // Making the argument optional would need a null check here.
                      w.set_intercept_close(inv.arg("enabled")->get<bool>());
                      return Json(nullptr);
                    }));
  t.add(window_op(family::kWindow, "window.start_dragging", {},
                    [](WebWindow& w, const Invocation&) -> CommandResult {
                      // The call comes from page script and carries no GDK event, so the pointer's
                      // position is read from the default seat at this moment. A display without a
                      // seat or pointer ends in an error reply.
                      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                      if (!pointer) return make_error("No pointer to drag with");
                      int x = 0, y = 0;
                      gdk_device_get_position(pointer, nullptr, &x, &y);
                      // Takes root-window coordinates, which is what gdk_device_get_position
                      // returned; 1 is the primary mouse button. The window manager carries out
                      // the move, so the reply does not wait for the drag to end.
                      gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
                      return Json(nullptr);
                    }));

  // Clipboard (plain text).
  t.add(op(family::kClipboard, "clipboard.write_text", CommandKind::Main, {{"text", String}},
           [](const Invocation& inv) -> CommandResult {
             GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
             const std::string& text = inv.arg("text")->get_ref<const std::string&>();
             // The length is in UTF-8 bytes, not characters: "é" counts as 2. GTK copies the text,
             // so the reference into the call's arguments need not outlive this handler.
             gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
             // Hand the text to a clipboard manager, if any, so it outlives us.
             gtk_clipboard_store(clipboard);
             return Json(nullptr);
           }));
  // Asked on the main thread, waited for on a worker: the owner of the
  // clipboard answers, and a nested main loop would let other calls run in
  // the middle of this one.
  t.add(op(family::kClipboard, "clipboard.read_text", CommandKind::Async, {},
           [this](const Invocation&) -> CommandResult {
             // Shared by the waiting worker and the main-thread callback. Either may finish first,
             // since the worker gives up after a timeout, so both hold it through a shared_ptr and
             // the last one frees it.
             struct Pending {
               std::mutex mutex;
               std::condition_variable done_cv;
               bool done = false;
               std::optional<std::string> text;
             };
             auto pending = std::make_shared<Pending>();
             bool posted = main_thread_->post([pending] {
               // Returns at once; GTK runs the callback from the main loop when the owner answers.
               // The callback is a plain C function without captures, so it receives its share of
               // the state as a heap-allocated shared_ptr, which it must delete.
               gtk_clipboard_request_text(
                   gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                   +[](GtkClipboard*, const gchar* text, gpointer data) {
                     auto* p = static_cast<std::shared_ptr<Pending>*>(data);
                     {
                       std::lock_guard lock((*p)->mutex);
                       // Null means the clipboard holds no text, and `text` then stays empty while
                       // `done` is still set. The string belongs to GTK and is valid only during
                       // the callback, hence the copy.
                       if (text) (*p)->text = text;
                       (*p)->done = true;
                     }
                     (*p)->done_cv.notify_all();
                     // If the worker has already timed out, this drops the last reference and
                     // destroys the mutex, so the lock above must be released before this point.
                     delete p;
                   },
                   new std::shared_ptr<Pending>(pending));
             });
             // A closed queue never runs the task, so waiting would only use up the whole timeout.
             if (!posted) {
               return make_error("Failed to read the clipboard: the application is shutting down");
             }
             std::unique_lock lock(pending->mutex);
             // The predicate covers an answer that came before the wait began as well as spurious
             // wake-ups. The timeout also frees the worker if the main loop stops after the task
             // was queued.
             if (!pending->done_cv.wait_for(lock, timing::kPageClipboardReadTimeout,
                                            [&] { return pending->done; })) {
               return make_error(
                   "Failed to read the clipboard: the application that owns it does not answer");
             }
             // Null tells the page that there is no text to read, as distinct from an empty
             // string.
             if (!pending->text) return Json(nullptr);
             return Json(*pending->text);
           }));

  // Opener: web, mail and telephone addresses only, so that a page cannot
  // make the desktop run a local file or an arbitrary handler.
  t.add(op(family::kOpener, "opener.open_url", CommandKind::Main, {{"url", String}},
           [](const Invocation& inv) -> CommandResult {
             std::string url = inv.string_arg("url");
             // Must come before the launch below, which hands the address to whatever handler the
             // desktop has registered for its scheme.
             if (!is_external_link_scheme(url)) {
               return make_error("Refusing to open a non-web address: " + url);
             }
             GError* error = nullptr;
             if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
               std::string message = error ? error->message : "unknown error";
               g_clear_error(&error);
               return make_error("Failed to open " + url + ": " + message);
             }
             return Json(nullptr);
           }));

  // Process control.
  t.add(op(family::kProcess, "process.exit", CommandKind::Main, {{"code", Integer, false, true}},
           [this](const Invocation& inv) -> CommandResult {
             const Json* code = inv.arg("code");
             // Without a code the exit status is 0. Quitting takes effect when control returns to
             // the main loop, so this handler still completes and returns its result.
             request_exit(code ? static_cast<int>(code->get<std::int64_t>()) : 0);
             return Json(nullptr);
           }));
  // Runs what is installed now (after an update, the new version), and
  // refuses before anything stops when that cannot be started.
  t.add(op(family::kProcess, "process.restart", CommandKind::Main, {},
           [this](const Invocation&) -> CommandResult {
             auto program = updater().restart_program();
             if (!program) return make_error("Failed to restart: " + program.error_message());
             // Stores the path and then exits with code 0; the new program starts only after the
             // event loop has ended. The queue is closed from here on, so the failure check has to
             // come first.
             request_restart(std::move(program).value());
             return Json(nullptr);
           }));
}

}  // namespace quillo::shell
