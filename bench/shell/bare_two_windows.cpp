// Reference for the start-up and memory figures: the least a two-window
// WebKitGTK program does — two windows, two views, two small pages.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace {
constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><main><h1>Bare</h1><p>1.1.1</p></main></body></html>";

GtkWidget* make_window(const char* title, int width, int height, bool visible) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = webkit_web_view_new();
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                              TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show(view);
  if (visible) gtk_widget_show(window);
  return window;
}
}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  GtkWidget* main_window = make_window("Bare", 1200, 900, true);
  make_window("Bare Prompt", 700, 450, false);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
