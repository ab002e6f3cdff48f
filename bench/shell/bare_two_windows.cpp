// Reference for the start-up and memory figures: the least a two-window
// WebKitGTK program does — two windows, two views, two small pages.
//
// Given a directory, the two views load its index.html and prompt.html from
// a custom scheme instead, served from memory as the program serves its own
// pages: the least a program does that streams the same page bundle.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string>

namespace {
constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><main><h1>Bare</h1><p>1.1.1</p></main></body></html>";
constexpr char kScheme[] = "bare";

const char* g_pages_dir = nullptr;

const char* mime_for(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(g_pages_dir, path.c_str(), nullptr);
  char* contents = nullptr;
  gsize size = 0;
  bool found = path.find("..") == std::string::npos &&
               g_file_get_contents(file, &contents, &size, nullptr);
  g_free(file);
  if (!found) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", path.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  GBytes* bytes = g_bytes_new_take(contents, size);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(size), mime_for(path));
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

GtkWidget* make_window(WebKitWebContext* context, const char* title, const char* page, int width,
                       int height, bool visible) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                              TRUE);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (g_pages_dir) {
    std::string uri = std::string(kScheme) + "://app/" + page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  }
  gtk_widget_show(view);
  if (visible) gtk_widget_show(window);
  return window;
}
}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  if (argc > 1) g_pages_dir = argv[1];
  WebKitWebContext* context = webkit_web_context_get_default();
  if (g_pages_dir) {
    webkit_web_context_register_uri_scheme(context, kScheme, serve, nullptr, nullptr);
    webkit_security_manager_register_uri_scheme_as_secure(
        webkit_web_context_get_security_manager(context), kScheme);
  }
  GtkWidget* main_window = make_window(context, "Bare", "index.html", 1200, 900, true);
  make_window(context, "Bare Prompt", "prompt.html", 700, 450, false);
  g_signal_connect(main_window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  gtk_main();
  return 0;
}
