/*
 * Turns environment variables and GDK's default display into the choices the shell needs at
 * start-up and exit. The first choice is made from the environment, early enough to name GDK's
 * backend; the platform itself is built later from the display GDK really opened, so it depends on
 * GTK being initialised. The desktop's lower-case name is a separate answer, and it decides
 * whether custom shortcuts are offered.
 */
#include "platform/session.hpp"

#include <gdk/gdkwayland.h>

#include <cstdlib>
#include <string>

#include "platform/linux/gnome_custom_shortcuts.hpp"
#include "platform/linux/gtk_clipboard.hpp"
#include "platform/wayland/desktop_platform.hpp"
#include "platform/x11/desktop_platform.hpp"  // last: X11 headers, see xlib.hpp

namespace quillo::platform {

// An empty variable counts as unset in both checks. With QUILLO_SESSION="" and
// WAYLAND_DISPLAY="wayland-0" the result is Wayland; with both empty it is X11.
Result<Session> session_from_environment() {
  const char* forced = std::getenv("QUILLO_SESSION");
  if (forced && *forced) {
    std::string value(forced);
    if (value == "x11") return Session::X11;
    if (value == "wayland") return Session::Wayland;
    return make_error("QUILLO_SESSION must be \"x11\" or \"wayland\", not \"" + value + "\"");
  }
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  return wayland && *wayland ? Session::Wayland : Session::X11;
}

const char* gdk_backend(Session session) { return session == Session::Wayland ? "wayland" : "x11"; }

std::string desktop_name() {
  const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
  // Splitting an empty string gives an empty vector, so an unset variable skips the loop and
  // yields an empty name.
  gchar** names = g_strsplit(desktops ? desktops : "", ":", -1);
  std::string chosen;
  // A distribution may name itself first ("ubuntu:GNOME"): the desktop
  // whose settings the pages can describe wins over the first name.
  for (gchar** n = names; *n; ++n) {
    gchar* lower = g_ascii_strdown(*n, -1);
    std::string name(lower);
    g_free(lower);
    // The first entry is only the fallback: "ubuntu:GNOME" sets "ubuntu", then "gnome" replaces it
    // and ends the loop, while "Foo:Bar" stays "foo".
    if (n == names) chosen = name;
    if (name == "gnome" || name == "kde" || name == "sway" || name == "hyprland") {
      chosen = name;
      break;
    }
  }
  g_strfreev(names);
  return chosen;
}

// The comparison is exact, so the name must already be in lower case, as desktop_name() returns
// it.
std::unique_ptr<ports::CustomShortcuts> make_custom_shortcuts(const std::string& desktop) {
  if (desktop != "gnome") return nullptr;
  return linux_desktop::GnomeCustomShortcuts::find();
}

std::string program_path() {
  // The link names the binary even when it was started through a relative
  // path or a symlink; failing that, the name a PATH lookup finds.
  gchar* resolved = g_file_read_link("/proc/self/exe", nullptr);
  if (!resolved) return "quillo";
  std::string path(resolved);
  g_free(resolved);
  return path;
}

Result<std::unique_ptr<ports::DesktopPlatform>> make_desktop_platform(
    PromptWindowFactory prompt_window_factory) {
  GdkDisplay* display = gdk_display_get_default();
  if (!display) return make_error("No display");
  // The type of the open display decides here, not the environment, so the platform matches the
  // backend GTK is running on.
  if (GDK_IS_X11_DISPLAY(display)) {
    auto made = x11::make_desktop_platform(std::move(prompt_window_factory));
    if (!made) return made.error();
    return std::unique_ptr<ports::DesktopPlatform>(std::move(made).value());
  }
  if (GDK_IS_WAYLAND_DISPLAY(display)) {
    auto made = wayland::make_desktop_platform(std::move(prompt_window_factory));
    if (!made) return made.error();
    return std::unique_ptr<ports::DesktopPlatform>(std::move(made).value());
  }
  return make_error(
      "This desktop session is not supported: Quillo needs an X11 or Wayland display");
}

void hand_over_clipboard() { linux_desktop::GtkTextClipboard::store_for_exit(); }

}  // namespace quillo::platform
