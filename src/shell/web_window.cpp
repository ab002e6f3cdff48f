#include "shell/web_window.hpp"

#include "core/app/events.hpp"
#include "core/common/json.hpp"
#include "core/common/log.hpp"
#include "core/common/timing.hpp"
#include "shell/assets.hpp"
#include "shell/page_rendering.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

namespace quillo::shell {

bool is_external_link_scheme(std::string_view uri) {
  for (std::string_view scheme : {"http:", "https:", "mailto:", "tel:"}) {
    if (uri.size() > scheme.size() &&
        g_ascii_strncasecmp(uri.data(), scheme.data(), scheme.size()) == 0) {
      return true;
    }
  }
  return false;
}

namespace {

void open_externally(const char* uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
    log::error(std::string("Failed to open link: ") + (error ? error->message : "unknown error"));
    g_clear_error(&error);
  }
}

// A click that the page wants in a new browsing context, or that the user
// asked for one with Control or Shift, goes to the default browser. Alt and
// Super clicks are left alone, as the platform reserves them.
bool should_open_externally(WebKitNavigationAction* action, bool new_window) {
  if (webkit_navigation_action_get_navigation_type(action) != WEBKIT_NAVIGATION_TYPE_LINK_CLICKED) {
    return false;
  }
  if (webkit_navigation_action_get_mouse_button(action) != 1) return false;
  guint mods = webkit_navigation_action_get_modifiers(action);
  if (mods & (GDK_MOD1_MASK | GDK_SUPER_MASK | GDK_META_MASK)) return false;
  bool modified = (mods & (GDK_CONTROL_MASK | GDK_SHIFT_MASK)) != 0;
  if (!new_window && !modified) return false;
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  return uri && is_external_link_scheme(uri);
}

}  // namespace

WebWindow::WebWindow(WindowConfig config, WebKitWebContext* context, WebWindowHost host,
                     WebKitWebView* related)
    : config_(std::move(config)), host_(std::move(host)) {
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  g_object_ref_sink(window_);
  use_screen_visual_without_gl(window_);
  gtk_window_set_default_size(window_, config_.width, config_.height);
  gtk_window_set_resizable(window_, config_.resizable);
  gtk_window_set_deletable(window_, config_.closable);
  if (config_.centered) gtk_window_set_position(window_, GTK_WIN_POS_CENTER);
  if (config_.frame == WindowFrame::Frameless) {
    // No frame at all, so the window's area on the server is the page's
    // size exactly; window managers that honour the Motif hints GTK sets
    // draw nothing around it either.
    gtk_window_set_decorated(window_, FALSE);
  } else if (config_.frame == WindowFrame::ButtonsOnly) {
    // The page draws its own heading; the header bar keeps the window
    // buttons and shows no title text. It still carries the title: GTK hands
    // the title bar's title to the window, and window lists, task switchers
    // and screen readers read it from there. An empty custom title widget
    // takes the place of the title label.
    GtkWidget* bar = gtk_header_bar_new();
    gtk_header_bar_set_title(GTK_HEADER_BAR(bar), config_.title.c_str());
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(bar),
                                    gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0));
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(bar), config_.closable);
    gtk_header_bar_set_decoration_layout(GTK_HEADER_BAR(bar),
                                         config_.resizable ? ":minimize,maximize,close" : ":close");
    gtk_widget_show(bar);
    gtk_window_set_titlebar(window_, bar);
  }
  gtk_window_set_title(window_, config_.title.c_str());

  content_ = webkit_user_content_manager_new();
  webkit_user_content_manager_register_script_message_handler_with_reply(content_, "quillo",
                                                                         nullptr);
  g_signal_connect(content_, "script-message-with-reply-received::quillo",
                   G_CALLBACK(on_script_message), this);

  // A related view shares its web process but keeps its own content manager,
  // so each window's bridge handler still knows which window called.
  view_ = WEBKIT_WEB_VIEW(related ? g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                 "user-content-manager", content_, nullptr)
                                  : g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                 "user-content-manager", content_, nullptr));
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_allow_file_access_from_file_urls(settings, FALSE);
  webkit_settings_set_allow_universal_access_from_file_urls(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Remote inspection is for the end-to-end tests and developers; WebKit
  // enables its inspector server only when that variable is set.
  webkit_settings_set_enable_developer_extras(settings,
                                              g_getenv("WEBKIT_INSPECTOR_HTTP_SERVER") != nullptr ||
                                                  g_getenv("WEBKIT_INSPECTOR_SERVER") != nullptr);

  g_signal_connect(view_, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view_, "create", G_CALLBACK(on_create), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(on_delete), this);
  g_signal_connect(window_, "focus-in-event", G_CALLBACK(on_focus_in), this);
  g_signal_connect(window_, "focus-out-event", G_CALLBACK(on_focus_out), this);
  g_signal_connect(window_, "hide", G_CALLBACK(on_hidden), this);

  // Sizes are the page's area: on the window they would include the header
  // bar and the frame, and the page would get less than asked for.
  if (!config_.resizable) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), config_.width, config_.height);
  } else if (config_.min_width > 0 || config_.min_height > 0) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), config_.min_width > 0 ? config_.min_width : -1,
                                config_.min_height > 0 ? config_.min_height : -1);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  gtk_widget_show(GTK_WIDGET(view_));

  load_page();
  if (config_.visible) show_and_focus();
}

WebWindow::~WebWindow() {
  if (reload_timer_) g_source_remove(reload_timer_);
  if (flush_source_) g_source_remove(flush_source_);
  g_signal_handlers_disconnect_by_data(content_, this);
  g_signal_handlers_disconnect_by_data(view_, this);
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(window_);
  g_object_unref(content_);
}

void WebWindow::show_and_focus() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_deiconify(window_);
  // A real timestamp: window managers refuse focus requests stamped "now"
  // from an application that is not in front (focus-stealing prevention).
  GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
  if (gdk && GDK_IS_X11_WINDOW(gdk)) {
    gtk_window_present_with_time(window_, gdk_x11_get_server_time(gdk));
  } else {
    gtk_window_present(window_);
  }
}

void WebWindow::load_page() {
  std::string uri = std::string(kOrigin) + "/" + config_.page;
  webkit_web_view_load_uri(view_, uri.c_str());
}

void WebWindow::hide() { gtk_widget_hide(GTK_WIDGET(window_)); }

bool WebWindow::is_visible() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

void WebWindow::request_close() {
  if (intercept_close_) {
    const std::string& name = events::close_requested().name;
    deliver("event", name, Json{{"event", name}, {"payload", nullptr}}.dump());
    return;
  }
  hide();
}

void WebWindow::deliver(std::string_view kind, std::string_view key, std::string_view json) {
  outbox_.push_back({std::string(kind), std::string(key), std::string(json)});
  // Default priority, like the posts that deliver: the flush runs once the
  // deliveries already due in this turn have joined the outbox.
  if (!flush_source_) flush_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_flush, this, nullptr);
}

gboolean WebWindow::on_flush(gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->flush_source_ = 0;
  w->flush();
  return G_SOURCE_REMOVE;
}

void WebWindow::flush() {
  if (outbox_.empty()) return;
  // At most this much in one call; the rest follows in the next turn.
  constexpr std::size_t kBatchBytes = std::size_t{4} << 20;
  // One string argument, the batch as JSON text ([[kind, key, json], ...]):
  // the function call takes no arrays.
  std::string batch = "[";
  std::size_t taken = 0;
  for (; taken < outbox_.size() && (taken == 0 || batch.size() < kBatchBytes); ++taken) {
    const Delivery& d = outbox_[taken];
    if (taken) batch += ',';
    batch +=
        Json::array({d.kind, d.key, d.json}).dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  batch += ']';
  outbox_.erase(outbox_.begin(), outbox_.begin() + static_cast<std::ptrdiff_t>(taken));
  if (!outbox_.empty() && !flush_source_) {
    flush_source_ = g_idle_add_full(G_PRIORITY_DEFAULT, on_flush, this, nullptr);
  }

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&builder, "{sv}", "batch",
                        g_variant_new_take_string(g_strndup(batch.data(), batch.size())));
  // The messages travel as a function argument, never spliced into script
  // text, so no payload can change what runs in the page. One failing
  // handler does not keep the rest from their messages; its error is thrown
  // again on its own, where the page reports uncaught errors.
  static constexpr char kBody[] =
      "const q = window.__QUILLO__;"
      "if (q && typeof q.deliver === 'function') {"
      "  for (const [kind, key, json] of JSON.parse(batch)) {"
      "    try { q.deliver(kind, key, json); }"
      "    catch (e) { setTimeout(() => { throw e; }); }"
      "  }"
      "}";
  webkit_web_view_call_async_javascript_function(view_, kBody, -1, g_variant_builder_end(&builder),
                                                 nullptr, nullptr, nullptr, nullptr, nullptr);
}

void WebWindow::reset_document_state() {
  ++generation_;
  outbox_.clear();  // meant for the document that is going
  listened_.clear();
  intercept_close_ = false;
  left();
}

void WebWindow::left() {
  if (host_.on_left) host_.on_left(*this);
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->request_close();
  return TRUE;  // never destroyed by the user
}

gboolean WebWindow::on_focus_in(GtkWidget*, GdkEvent*, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  if (w->host_.on_focus_in) w->host_.on_focus_in(*w);
  return FALSE;
}

gboolean WebWindow::on_focus_out(GtkWidget*, GdkEvent*, gpointer self) {
  static_cast<WebWindow*>(self)->left();
  return FALSE;
}

void WebWindow::on_hidden(GtkWidget*, gpointer self) { static_cast<WebWindow*>(self)->left(); }

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
      auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(nav);
      const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
      if (!new_window && uri && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
        return TRUE;
      }
      if (should_open_externally(action, new_window)) open_externally(uri);
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
      auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
      const char* uri =
          webkit_uri_response_get_uri(webkit_response_policy_decision_get_response(response));
      if (uri && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    default: webkit_policy_decision_ignore(decision); return TRUE;
  }
}

GtkWidget* WebWindow::on_create(WebKitWebView*, WebKitNavigationAction*, gpointer) {
  return nullptr;  // no page may open a window of its own
}

gboolean WebWindow::on_script_message(WebKitUserContentManager*, JSCValue* value,
                                      WebKitScriptMessageReply* reply, gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->host_.on_bridge(*w, value, reply);
  return TRUE;
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  if (event == WEBKIT_LOAD_STARTED) static_cast<WebWindow*>(self)->reset_document_state();
}

namespace {

const char* termination_text(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "exceeded its memory limit";
    default: return "was ended";
  }
}

}  // namespace

// The view shows nothing from here on until a new document loads. The old
// document's listeners, channels and close interception go with it at once,
// so nothing is delivered into the dead page; the reload starts a new
// document generation, and the page registers what it needs again. A payload
// the prompt window has not taken yet stays in the core for the new document.
void WebWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                          gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->reset_document_state();
  // Ended on the program's own request (only ever at shutdown): nothing to bring back.
  if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API) return;
  std::string line = "Failed to keep the page of window \"" + w->label() + "\": its web process " +
                     termination_text(reason);
  if (w->reload_timer_) {
    log::error(line + "; a reload is already due");
    return;
  }
  auto now = std::chrono::steady_clock::now();
  while (!w->reloads_.empty() && now - w->reloads_.front() >= timing::kPageReloadPeriod) {
    w->reloads_.pop_front();
  }
  if (w->reloads_.size() < static_cast<std::size_t>(timing::kPageReloadLimit)) {
    log::error(line + "; reloading it");
    w->reloads_.push_back(now);
    w->load_page();
    return;
  }
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(w->reloads_.front() +
                                                           timing::kPageReloadPeriod - now);
  log::error(line + "; reloading it in " +
             std::to_string(std::chrono::ceil<std::chrono::seconds>(wait).count()) +
             " seconds (reloaded " + std::to_string(w->reloads_.size()) +
             " times within the last " +
             std::to_string(std::chrono::seconds(timing::kPageReloadPeriod).count()) + " seconds)");
  w->reload_timer_ = g_timeout_add(static_cast<guint>(wait.count()), &WebWindow::on_reload_due, w);
}

gboolean WebWindow::on_reload_due(gpointer self) {
  auto* w = static_cast<WebWindow*>(self);
  w->reload_timer_ = 0;
  w->reloads_.push_back(std::chrono::steady_clock::now());
  w->load_page();
  return G_SOURCE_REMOVE;
}

gboolean WebWindow::on_context_menu(WebKitWebView*, WebKitContextMenu* menu, GdkEvent*,
                                    WebKitHitTestResult* hit, gpointer) {
  // Text fields keep cut, copy and paste; navigation entries (reload, back,
  // open link) would let the page leave the application or lose its state.
  if (!webkit_hit_test_result_context_is_editable(hit) &&
      !webkit_hit_test_result_context_is_selection(hit)) {
    return TRUE;
  }
  GList* items = g_list_copy(webkit_context_menu_get_items(menu));
  for (GList* it = items; it; it = it->next) {
    auto* item = WEBKIT_CONTEXT_MENU_ITEM(it->data);
    switch (webkit_context_menu_item_get_stock_action(item)) {
      case WEBKIT_CONTEXT_MENU_ACTION_CUT:
      case WEBKIT_CONTEXT_MENU_ACTION_COPY:
      case WEBKIT_CONTEXT_MENU_ACTION_PASTE:
      case WEBKIT_CONTEXT_MENU_ACTION_SELECT_ALL:
      case WEBKIT_CONTEXT_MENU_ACTION_DELETE:
      case WEBKIT_CONTEXT_MENU_ACTION_SPELLING_GUESS:
      case WEBKIT_CONTEXT_MENU_ACTION_IGNORE_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_LEARN_SPELLING:
      case WEBKIT_CONTEXT_MENU_ACTION_NO_GUESSES_FOUND:
      case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: break;
      default: webkit_context_menu_remove(menu, item);
    }
  }
  g_list_free(items);
  return FALSE;
}

}  // namespace quillo::shell
