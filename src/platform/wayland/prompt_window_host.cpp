#include "platform/wayland/prompt_window_host.hpp"

#include <gdk/gdkwayland.h>
#include <gtk-layer-shell.h>

#include "platform/wayland/gtk_session.hpp"

namespace quillo::wayland {

namespace {

// The compositor's own list first: gtk-layer-shell's check warns on the
// terminal wherever the protocol is missing (GNOME), which is no fault here.
bool layer_shell_offered() {
  GdkDisplay* display = gdk_display_get_default();
  return display && GDK_IS_WAYLAND_DISPLAY(display) &&
         gdk_wayland_display_query_registry(display, "zwlr_layer_shell_v1") &&
         gtk_layer_is_supported();
}

}  // namespace

WaylandPromptWindowHost::~WaylandPromptWindowHost() {
  if (window_)
    g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
}

bool WaylandPromptWindowHost::is_window(std::uint64_t window) {
  return window_ && window != 0 && window_id(window_) == window;
}

Status WaylandPromptWindowHost::create(const ports::PromptWindowSettings& settings) {
  if (window_) return make_error("The prompt window already exists");
  auto built = factory_(settings);
  if (!built) return built.error();
  window_ = *built;
  if (!window_) return make_error("The prompt window could not be built");
  g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  gtk_window_set_title(window_, settings.title.c_str());
  gtk_window_set_default_size(window_, settings.width, settings.height);
  gtk_widget_set_size_request(GTK_WIDGET(window_), settings.width, settings.height);
  gtk_window_set_resizable(window_, settings.resizable ? TRUE : FALSE);
  gtk_window_set_deletable(window_, FALSE);
  // Layer-shell needs the window before it is realized. With no edge
  // anchored the compositor centres the surface on the output; the
  // exclusive keyboard mode gives it the focus while it shows, and the
  // compositor hands the focus back when it hides.
  if (!gtk_widget_get_realized(GTK_WIDGET(window_)) && layer_shell_offered()) {
    gtk_layer_init_for_window(window_);
    gtk_layer_set_namespace(window_, "quillo-prompt");
    gtk_layer_set_layer(window_, GTK_LAYER_SHELL_LAYER_OVERLAY);
    gtk_layer_set_keyboard_mode(window_, GTK_LAYER_SHELL_KEYBOARD_MODE_EXCLUSIVE);
    layered_ = true;
  } else {
    gtk_window_set_type_hint(window_, GDK_WINDOW_TYPE_HINT_DIALOG);
    gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  }
  gtk_widget_realize(GTK_WIDGET(window_));
  if (settings.visible) gtk_widget_show(GTK_WIDGET(window_));
  return ok_status();
}

Status WaylandPromptWindowHost::apply_floating_style() {
  if (!window_) return make_error("The prompt window does not exist");
  if (layered_) return ok_status();  // an overlay is above everything already
  // Hints the compositor may honour for a normal window; none is promised.
  gtk_window_set_skip_taskbar_hint(window_, TRUE);
  gtk_window_set_skip_pager_hint(window_, TRUE);
  gtk_window_set_keep_above(window_, TRUE);
  gtk_window_set_resizable(window_, FALSE);
  return ok_status();
}

Result<ports::WindowSize> WaylandPromptWindowHost::frame_size() {
  if (!window_) return make_error("The prompt window does not exist");
  int width = 0, height = 0;
  gtk_window_get_size(window_, &width, &height);
  return ports::WindowSize{double(width), double(height)};
}

Status WaylandPromptWindowHost::move_to(int, int) {
  return make_error("The compositor places windows on Wayland");
}

Status WaylandPromptWindowHost::show() {
  if (!window_) return make_error("The prompt window does not exist");
  gtk_widget_show(GTK_WIDGET(window_));
  return ok_status();
}

Status WaylandPromptWindowHost::focus() {
  if (!window_) return make_error("The prompt window does not exist");
  // A layer surface in the exclusive mode has the focus by being shown; a
  // normal window asks the compositor, which may only mark it urgent.
  if (!layered_) gtk_window_present(window_);
  return ok_status();
}

Status WaylandPromptWindowHost::hide() {
  if (!window_) return make_error("The prompt window does not exist");
  gtk_widget_hide(GTK_WIDGET(window_));
  return ok_status();
}

}  // namespace quillo::wayland
