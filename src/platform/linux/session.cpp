#include "platform/session.hpp"

#include "platform/linux/gtk_clipboard.hpp"
#include "platform/x11/desktop_platform.hpp"  // last: X11 headers, see xlib.hpp

namespace quillo::platform {

Result<std::unique_ptr<ports::DesktopPlatform>> make_desktop_platform(
    PromptWindowFactory prompt_window_factory) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  if (GDK_IS_X11_DISPLAY(display)) {
    auto made = x11::make_desktop_platform(std::move(prompt_window_factory));
    if (!made) return made.error();
    return std::unique_ptr<ports::DesktopPlatform>(std::move(made).value());
  }
  return make_error("This desktop session is not supported: Quillo needs an X11 display");
}

void hand_over_clipboard() { linux_desktop::GtkTextClipboard::store_for_exit(); }

}  // namespace quillo::platform
