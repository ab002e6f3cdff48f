#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

// Showing, focusing, moving and resizing are the core's business and not
// offered to pages.
void register_window_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  t.add(shell_op(family::kWindow, "window.label", CommandKind::Sync, {},
                 [](const Invocation& inv) -> CommandResult { return Json(inv.window); }));
  t.add(window_op(shell, family::kWindow, "window.hide", {},
                  [](WebWindow& w, const Invocation&) -> CommandResult {
                    w.hide();
                    return Json(nullptr);
                  }));
  t.add(window_op(shell, family::kWindow, "window.close", {},
                  [](WebWindow& w, const Invocation&) -> CommandResult {
                    w.request_close();
                    return Json(nullptr);
                  }));
  t.add(window_op(
      shell, family::kWindow, "window.is_visible", {},
      [](WebWindow& w, const Invocation&) -> CommandResult { return Json(w.is_visible()); }));
  t.add(window_op(shell, family::kWindow, "window.intercept_close", {{"enabled", Boolean}},
                  [](WebWindow& w, const Invocation& inv) -> CommandResult {
                    w.set_intercept_close(inv.arg("enabled")->get<bool>());
                    return Json(nullptr);
                  }));
  t.add(window_op(shell, family::kWindow, "window.start_dragging", {},
                  [](WebWindow& w, const Invocation&) -> CommandResult {
                    GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
                    if (!pointer) return make_error("No pointer to drag with");
                    // The page asks on a press, and the request crosses two
                    // processes: a click already let go by now would hand the
                    // window manager a move that no release ever ends, and the
                    // window would follow the pointer until the next click.
                    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(w.gtk_window()));
                    GdkModifierType buttons{};
                    if (gdk)
                      gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &buttons);
                    if (!(buttons & GDK_BUTTON1_MASK)) return Json(nullptr);
                    int x = 0, y = 0;
                    gdk_device_get_position(pointer, nullptr, &x, &y);
                    gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
                    return Json(nullptr);
                  }));
}

}  // namespace quillo::shell
