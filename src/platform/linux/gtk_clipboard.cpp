/*
 * Reads and writes plain text in the CLIPBOARD and PRIMARY selections through GTK. Reads are
 * asynchronous and share one helper, which hands the text or an error to the callback; writes
 * return a status at once. Each entry point checks for a display first.
 */
#include "platform/linux/gtk_clipboard.hpp"

#include <gtk/gtk.h>

#include <memory>

namespace quillo::linux_desktop {

namespace {
GtkClipboard* clipboard(GdkAtom selection = GDK_SELECTION_CLIPBOARD) {
  return gtk_clipboard_get_for_display(gdk_display_get_default(), selection);
}

void request_text_of(GdkAtom selection, ports::TextCallback done) {
  if (!gdk_display_get_default()) {
    // Here the callback runs before the function returns, so callers must be ready for an
    // immediate answer.
    done(make_error("No display"));
    return;
  }
  // The request outlives this call, so the callback moves to the heap; the handler takes ownership
  // and frees it after running it.
  auto* pending = new ports::TextCallback(std::move(done));
  gtk_clipboard_request_text(
      clipboard(selection),
      [](GtkClipboard*, const gchar* text, gpointer data) {
        std::unique_ptr<ports::TextCallback> callback(static_cast<ports::TextCallback*>(data));
        // Null means no text could be had; an empty string still counts as text.
        if (text) {
          (*callback)(std::string(text));
        } else {
          (*callback)(make_error("The clipboard holds no text"));
        }
      },
      pending);
}
}  // namespace

void GtkTextClipboard::request_text(ports::TextCallback done) {
  request_text_of(GDK_SELECTION_CLIPBOARD, std::move(done));
}

void request_primary_text(ports::TextCallback done) {
  request_text_of(GDK_SELECTION_PRIMARY, std::move(done));
}

Status write_primary_text(const std::string& text) {
  if (!gdk_display_get_default()) return make_error("No display");
  gtk_clipboard_set_text(clipboard(GDK_SELECTION_PRIMARY), text.data(),
                         static_cast<gint>(text.size()));
  return ok_status();
}

Status GtkTextClipboard::write_text(const std::string& text) {
  if (!gdk_display_get_default()) return make_error("No display");
  GtkClipboard* cb = clipboard();
  gtk_clipboard_set_text(cb, text.data(), static_cast<gint>(text.size()));
  // A null target list with count 0 marks every format offered as storable, which store_for_exit()
  // relies on.
  gtk_clipboard_set_can_store(cb, nullptr, 0);
  return ok_status();
}

void GtkTextClipboard::store_for_exit() {
  if (gdk_display_get_default()) gtk_clipboard_store(clipboard());
}

}  // namespace quillo::linux_desktop
