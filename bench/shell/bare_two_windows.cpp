// Reference for the start-up and memory figures: the least a two-window
// WebKitGTK program does — two windows, two views, two pages.
//
//   bench_bare_two_windows [--like-quillo] [--one-process] [PAGES_DIR]
//
// PAGES_DIR: the two views load its index.html and prompt.html from a custom
// scheme, served from memory as the program serves its own pages (without
// it, two small inline pages). --like-quillo configures the web context and
// the windows as the program does (an ephemeral profile behind a proxy that
// refuses every connection, the document-viewer cache model, a message
// handler per view, the screen's visual without OpenGL, the prompt window
// realized but hidden), so a comparison measures what the program adds, not
// a different configuration. --one-process relates the second view to the
// first, so both pages share one web process. The renderer is whatever
// WEBKIT_DISABLE_DMABUF_RENDERER says: the bench sets it alike for both.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

#include <gdk/gdkx.h>

namespace {
constexpr char kPage[] =
    "<!doctype html><html><head><meta charset=utf-8><title>bare</title></head>"
    "<body><main><h1>Bare</h1><p>1.1.1</p></main></body></html>";
constexpr char kScheme[] = "bare";

const char* g_pages_dir = nullptr;
bool g_like_quillo = false;
bool g_one_process = false;
WebKitWebView* g_first_view = nullptr;

const char* mime_for(const std::string& path) {
  auto ends = [&](const char* ext) {
    std::string e(ext);
    return path.size() >= e.size() && path.compare(path.size() - e.size(), e.size(), e) == 0;
  };
  if (ends(".html")) return "text/html";
  if (ends(".js")) return "text/javascript";
  if (ends(".css")) return "text/css";
  if (ends(".svg")) return "image/svg+xml";
  return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer) {
  std::string path = webkit_uri_scheme_request_get_path(request);
  char* file = g_build_filename(g_pages_dir, path.c_str(), nullptr);
  char* contents = nullptr;
  gsize size = 0;
  bool found =
      path.find("..") == std::string::npos && g_file_get_contents(file, &contents, &size, nullptr);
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

WebKitWebContext* make_context() {
  if (!g_like_quillo) return webkit_web_context_get_default();
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  const char* no_hosts[] = {nullptr};
  WebKitNetworkProxySettings* proxy =
      webkit_network_proxy_settings_new("http://127.0.0.1:9", no_hosts);
  webkit_website_data_manager_set_network_proxy_settings(data, WEBKIT_NETWORK_PROXY_MODE_CUSTOM,
                                                         proxy);
  webkit_network_proxy_settings_free(proxy);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  return context;
}

void use_screen_visual(GtkWidget* window) {
  const char* dmabuf = g_getenv("WEBKIT_DISABLE_DMABUF_RENDERER");
  if (!dmabuf || std::strcmp(dmabuf, "0") == 0) return;
  GdkScreen* screen = gtk_widget_get_screen(window);
  if (!GDK_IS_X11_SCREEN(screen)) return;
  Display* display = GDK_SCREEN_XDISPLAY(screen);
  VisualID id =
      XVisualIDFromVisual(DefaultVisual(display, gdk_x11_screen_get_screen_number(screen)));
  if (GdkVisual* visual = gdk_x11_screen_lookup_visual(screen, id)) {
    gtk_widget_set_visual(window, visual);
  }
}

GtkWidget* make_window(WebKitWebContext* context, const char* title, const char* page, int width,
                       int height, bool visible) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (g_like_quillo) use_screen_visual(window);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (g_like_quillo) {
    webkit_user_content_manager_register_script_message_handler_with_reply(content, "quillo",
                                                                           nullptr);
  }
  GtkWidget* view =
      g_one_process && g_first_view
          ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", g_first_view,
                                    "user-content-manager", content, nullptr))
          : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                    "user-content-manager", content, nullptr));
  g_object_unref(content);
  if (!g_first_view) g_first_view = WEBKIT_WEB_VIEW(view);
  webkit_settings_set_enable_developer_extras(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                              TRUE);
  if (g_like_quillo) gtk_widget_set_size_request(view, width, height);
  gtk_container_add(GTK_CONTAINER(window), view);
  if (g_pages_dir) {
    std::string uri = std::string(kScheme) + "://app/" + page;
    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), uri.c_str());
  } else {
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  }
  gtk_widget_show(view);
  if (visible) {
    gtk_widget_show(window);
  } else if (g_like_quillo) {
    gtk_widget_realize(window);
  }
  return window;
}
}  // namespace

int main(int argc, char** argv) {
  gdk_set_allowed_backends("x11");
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--like-quillo") == 0) {
      g_like_quillo = true;
    } else if (std::strcmp(argv[i], "--one-process") == 0) {
      g_one_process = true;
    } else {
      g_pages_dir = argv[i];
    }
  }
  WebKitWebContext* context = make_context();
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
