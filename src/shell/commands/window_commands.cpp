#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

// Showing, focusing, moving and resizing are the core's business and not
// offered to pages.
void register_window_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  const CommandFamily window(t, family::kWindow);
  // An operation on the calling window, on the main thread.
  auto on_window = [&window, &shell](std::string name, std::vector<ArgDef> args, Shape result,
                                     WindowHandler fn) {
    window.add({.name = std::move(name),
                .kind = CommandKind::Main,
                .args = std::move(args),
                .result = std::move(result)},
               on_calling_window(shell, std::move(fn)));
  };
  window.add({.name = "window.label", .kind = CommandKind::Sync, .result = shape::string()},
             [](const Invocation& inv) -> CommandResult { return Json(inv.window); });
  on_window("window.hide", {}, shape::null(), [](WebWindow& w, const Invocation&) -> CommandResult {
    w.hide();
    return Json(nullptr);
  });
  on_window("window.close", {}, shape::null(),
            [](WebWindow& w, const Invocation&) -> CommandResult {
              w.request_close();
              return Json(nullptr);
            });
  on_window("window.is_visible", {}, shape::boolean(),
            [](WebWindow& w, const Invocation&) -> CommandResult { return Json(w.is_visible()); });
  on_window("window.intercept_close", {{"enabled", Boolean}}, shape::null(),
            [](WebWindow& w, const Invocation& inv) -> CommandResult {
              w.set_intercept_close(inv.arg("enabled")->get<bool>());
              return Json(nullptr);
            });
  on_window("window.start_dragging", {}, shape::null(),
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
              if (gdk) gdk_window_get_device_position(gdk, pointer, nullptr, nullptr, &buttons);
              if (!(buttons & GDK_BUTTON1_MASK)) return Json(nullptr);
              int x = 0, y = 0;
              gdk_device_get_position(pointer, nullptr, &x, &y);
              gtk_window_begin_move_drag(w.gtk_window(), 1, x, y, GDK_CURRENT_TIME);
              return Json(nullptr);
            });
}

}  // namespace quillo::shell
