#include <gtk/gtk.h>

#include <condition_variable>
#include <mutex>
#include <optional>

#include "core/app/permissions.hpp"
#include "core/common/timing.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

void register_clipboard_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  t.add(shell_op(family::kClipboard, "clipboard.write_text", CommandKind::Main, {{"text", String}},
                 [](const Invocation& inv) -> CommandResult {
                   GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
                   const std::string& text = inv.arg("text")->get_ref<const std::string&>();
                   gtk_clipboard_set_text(clipboard, text.data(), static_cast<gint>(text.size()));
                   // Hand the text to a clipboard manager, if any, so it outlives us.
                   gtk_clipboard_store(clipboard);
                   return Json(nullptr);
                 }));
  // Asked on the main thread, waited for on a worker: the owner of the
  // clipboard answers, and a nested main loop would let other calls run in
  // the middle of this one.
  t.add(shell_op(family::kClipboard, "clipboard.read_text", CommandKind::Async, {},
                 [s = &shell](const Invocation&) -> CommandResult {
                   struct Pending {
                     std::mutex mutex;
                     std::condition_variable done_cv;
                     bool done = false;
                     std::optional<std::string> text;
                   };
                   auto pending = std::make_shared<Pending>();
                   bool posted = s->main_thread().post([pending] {
                     gtk_clipboard_request_text(
                         gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
                         +[](GtkClipboard*, const gchar* text, gpointer data) {
                           auto* p = static_cast<std::shared_ptr<Pending>*>(data);
                           {
                             std::lock_guard lock((*p)->mutex);
                             if (text) (*p)->text = text;
                             (*p)->done = true;
                           }
                           (*p)->done_cv.notify_all();
                           delete p;
                         },
                         new std::shared_ptr<Pending>(pending));
                   });
                   if (!posted) {
                     return make_error(
                         "Failed to read the clipboard: the application is shutting down");
                   }
                   std::unique_lock lock(pending->mutex);
                   if (!pending->done_cv.wait_for(lock, timing::kPageClipboardReadTimeout,
                                                  [&] { return pending->done; })) {
                     return make_error(
                         "Failed to read the clipboard: the application that owns it does not "
                         "answer");
                   }
                   if (!pending->text) return Json(nullptr);
                   return Json(*pending->text);
                 }));
}

}  // namespace quillo::shell
