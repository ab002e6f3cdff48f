#pragma once
// A top-level GTK window holding one WebKit view with the application's page.
// The view may reach the native side only through the bridge, and may show
// only the application's own pages.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <string_view>

namespace quillo::shell {

struct WindowConfig {
  std::string label;
  std::string page;  // below the site root, e.g. "index.html"
  std::string title;
  int width = 800;
  int height = 600;
  int min_width = 0;  // 0: no minimum beyond the natural one
  int min_height = 0;
  bool resizable = true;
  bool closable = true;  // has window buttons (close, and minimise/maximise when resizable)
  bool visible = true;
  bool centered = true;
  bool title_shown = true;
};

class WebWindow;

// What the window needs from the application around it.
struct WebWindowHost {
  // A message from the page's bridge; answer through `reply` exactly once.
  std::function<void(WebWindow&, JSCValue* message, WebKitScriptMessageReply* reply)> on_bridge;
  std::function<void(WebWindow&)> on_focus_in;
};

class WebWindow {
 public:
  // `related`: a view whose web process this window's page shares (null: a
  // process of its own).
  WebWindow(WindowConfig config, WebKitWebContext* context, WebWindowHost host,
            WebKitWebView* related = nullptr);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return config_.label; }
  const WindowConfig& config() const { return config_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* view() const { return view_; }

  void show_and_focus();  // show, un-minimise, raise and focus
  void hide();
  bool is_visible() const;
  // The close button, the close keystroke and a page's close request all come
  // here: the window hides, or, when the page intercepts, the page decides.
  void request_close();

  // Pushes a message into the page (see the bridge's wire protocol).
  void deliver(std::string_view kind, std::string_view key, std::string_view json);

  bool listens(std::string_view event) const { return listened_.contains(std::string(event)); }
  void listen(std::string event) { listened_.insert(std::move(event)); }
  void unlisten(const std::string& event) { listened_.erase(event); }
  void set_intercept_close(bool on) { intercept_close_ = on; }
  // Counts document loads, so that messages meant for an earlier document
  // (a channel of a page since reloaded) are not handed to its successor.
  std::uint64_t document_generation() const { return generation_; }

  // Called when the view starts loading a new document: its listeners and
  // channels are gone with the old one.
  void reset_document_state();

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType,
                                   gpointer self);
  static GtkWidget* on_create(WebKitWebView*, WebKitNavigationAction*, gpointer self);
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue*, WebKitScriptMessageReply*,
                                    gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason,
                                        gpointer self);
  static gboolean on_reload_due(gpointer self);
  void load_page();
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer self);

  WindowConfig config_;
  WebWindowHost host_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::set<std::string> listened_;
  bool intercept_close_ = false;
  std::uint64_t generation_ = 0;
  // When the page was reloaded after its web process ended, oldest first,
  // within the last timing::kPageReloadPeriod.
  std::deque<std::chrono::steady_clock::time_point> reloads_;
  guint reload_timer_ = 0;  // a reload put off by the limit
};

// Link interception: whether a navigation to `uri` should be handed to the
// system's default handler (web, mail and telephone addresses only).
bool is_external_link_scheme(std::string_view uri);

}  // namespace quillo::shell
