#include "shell/scheme_server.hpp"

#include <libsoup/soup.h>

#include <string>
#include <utility>

#include "core/common/log.hpp"
#include "shell/assets.hpp"
#include "shell/thread_scheduling.hpp"

namespace quillo::shell {

namespace {

void serve_scheme(WebKitURISchemeRequest* request, gpointer) {
  // WebKit reads the asset here in 8 KiB pieces that its real-time message
  // threads free: those threads must not outrank this one (thread_scheduling.hpp).
  // A new web process brings new threads, so this runs for every request.
  if (auto moved = leave_real_time_scheduling(); !moved) {
    static bool reported = false;
    if (!std::exchange(reported, true)) log::error("Page threads: " + moved.error_message());
  }
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  const char* path = webkit_uri_scheme_request_get_path(request);
  GBytes* bytes = (uri && is_app_uri(uri) && path) ? lookup_page_asset(path) : nullptr;
  if (!bytes) {
    GError* error = g_error_new(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "Not found: %s", uri ? uri : "");
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
    return;
  }
  gsize size = g_bytes_get_size(bytes);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
  std::string mime = mime_type_for(path);
  webkit_uri_scheme_response_set_content_type(response, mime.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  std::string csp(kContentSecurityPolicy);
  // The headers set here replace the response's own, content type included;
  // with nosniff a stylesheet or script without it is refused.
  soup_message_headers_set_content_type(headers, mime.c_str(), nullptr);
  soup_message_headers_append(headers, "Content-Security-Policy", csp.c_str());
  soup_message_headers_append(headers, "X-Content-Type-Options", "nosniff");
  soup_message_headers_append(headers, "Access-Control-Allow-Origin", "quillo://app");
  webkit_uri_scheme_response_set_http_headers(response, headers);  // takes ownership
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

}  // namespace

WebKitWebContext* make_page_context() {
  // Pages never need the network: an ephemeral profile keeps nothing on disk,
  // and a proxy that refuses every connection backs up the pages' own
  // content security policy against remote loads.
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
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context, scheme.c_str(), &serve_scheme, nullptr, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  return context;
}

}  // namespace quillo::shell
