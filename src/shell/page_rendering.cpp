/*
 * Decides how WebKit paints the pages and fits the windows' visual to that. The environment
 * variable is the only shared state: choose_page_renderer may set it, pages_painted_without_gl
 * reads it back, and use_screen_visual_without_gl changes a window only when the answer is yes.
 */
#include "shell/page_rendering.hpp"

#include <cstdlib>
#include <string>
#include <system_error>

#include "core/common/log.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::shell {

bool lacks_gpu_render_node(const std::filesystem::path& dri_dir) {
  std::error_code error;
  // A directory that cannot be opened, such as a missing /dev/dri, gives an end iterator and so
  // counts as having no render node.
  std::filesystem::directory_iterator it(dri_dir, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().starts_with("renderD")) return false;
  }
  return true;
}

void choose_page_renderer(const std::filesystem::path& dri_dir) {
  // A value already set wins, even "0", and the directory is not looked at.
  if (std::getenv(kDisableDmabufRendererVariable)) return;
  if (!lacks_gpu_render_node(dri_dir)) return;
  setenv(kDisableDmabufRendererVariable, "1", 0);
  log::info("No GPU render node in " + dri_dir.string() +
            "; pages are painted through shared memory");
}

bool pages_painted_without_gl() {
  const char* value = std::getenv(kDisableDmabufRendererVariable);
  return value && std::string(value) != "0";
}

void use_screen_visual_without_gl(GtkWindow* window) {
  if (!pages_painted_without_gl()) return;  // GDK's OpenGL context needs its visual
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  // On another backend, such as Wayland, there is no X visual to take.
  if (!screen || !GDK_IS_X11_SCREEN(screen)) return;
  Display* display = GDK_SCREEN_XDISPLAY(screen);
  VisualID id =
      XVisualIDFromVisual(DefaultVisual(display, gdk_x11_screen_get_screen_number(screen)));
  if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, id)) {
    gtk_widget_set_visual(GTK_WIDGET(window), visual);
  }
}

}  // namespace quillo::shell
