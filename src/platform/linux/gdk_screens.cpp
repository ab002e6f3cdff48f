/*
 * Answers where the monitors and the pointer are by asking GDK's default display afresh on each
 * call. Nothing is cached, so a monitor plugged in or out shows up in the next answer. Without a
 * display both calls return an error.
 */
#include "platform/linux/gdk_screens.hpp"

#include <gdk/gdk.h>

namespace quillo::linux_desktop {

Result<std::vector<ports::Monitor>> GdkScreens::monitors() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  std::vector<ports::Monitor> out;
  int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    // A skipped monitor makes the list shorter than count, so an index into it need not be GDK's
    // monitor number.
    if (!monitor) continue;
    GdkRectangle frame, work;
    gdk_monitor_get_geometry(monitor, &frame);
    gdk_monitor_get_workarea(monitor, &work);
    out.push_back({{double(frame.x), double(frame.y), double(frame.width), double(frame.height)},
                   {double(work.x), double(work.y), double(work.width), double(work.height)}});
  }
  return out;
}

Result<ports::Point> GdkScreens::pointer() {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  GdkSeat* seat = gdk_display_get_default_seat(display);
  // A seat may have no pointer, and a display may have no seat; both end in the same error.
  GdkDevice* device = seat ? gdk_seat_get_pointer(seat) : nullptr;
  if (!device) return make_error("No pointer device");
  int x = 0, y = 0;
  gdk_device_get_position(device, nullptr, &x, &y);
  return ports::Point{double(x), double(y)};
}

}  // namespace quillo::linux_desktop
