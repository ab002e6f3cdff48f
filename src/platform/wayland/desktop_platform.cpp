#include "platform/wayland/desktop_platform.hpp"

#include <gdk/gdkwayland.h>

namespace quillo::wayland {

Result<std::unique_ptr<WaylandDesktopPlatform>> make_desktop_platform(
    WaylandPromptWindowHost::Factory prompt_window_factory) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display || !GDK_IS_WAYLAND_DISPLAY(display))
    return make_error("The Wayland desktop needs GTK on a Wayland display");
  return std::make_unique<WaylandDesktopPlatform>(std::move(prompt_window_factory));
}

}  // namespace quillo::wayland
