#include "shell/shell.hpp"

#include <libsoup/soup.h>

#include <utility>

#include "core/common/json_input.hpp"
#include "core/common/log.hpp"
#include "core/llm/base_url.hpp"
#include "core/store/paths.hpp"
#include "core/ports/secret_store.hpp"
#include "core/common/timing.hpp"
#include "shell/assets.hpp"
#include "shell/commands/command_table.hpp"
#include "shell/thread_scheduling.hpp"
#include "shell/window_theme.hpp"
#include "platform/linux/gtk_clipboard.hpp"

namespace quillo::shell {

namespace {

// Messages of one channel, in order, to the document that created it.
class WindowChannel final : public Channel {
 public:
  WindowChannel(Shell& shell, std::string window, std::uint64_t generation, std::int64_t id)
      : shell_(shell), window_(std::move(window)), generation_(generation), id_(id) {}

  void send(const Json& message) override {
    std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    shell_.main_thread().post([&shell = shell_, window = window_, generation = generation_,
                               key = std::to_string(id_), text = std::move(text)] {
      WebWindow* w = shell.window(window);
      if (w && w->document_generation() == generation) w->deliver("channel", key, text);
    });
  }

 private:
  Shell& shell_;
  std::string window_;
  std::uint64_t generation_;
  std::int64_t id_;
};

}  // namespace

std::string encode_reply(const CommandResult& result) {
  if (!result.ok()) {
    Json reply = {{"ok", false}, {"error", result.error_message()}};
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Written around the value rather than built as one object: a reply can be
  // a whole store file, and copying it into an envelope costs as much again.
  return R"({"ok":true,"value":)" +
         result.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

Result<BridgeCall> decode_bridge_message(std::string_view json_text) {
  if (json_text.size() > kMaxBridgeMessageBytes) {
    return make_error("Bridge message refused: larger than 1 MiB");
  }
  JsonInput parsed = parse_json_input(json_text);
  const char* kShape = "Bridge message refused: expected {cmd: string, args?: object}";
  if (!parsed.ok() || !parsed.value.is_object()) return make_error(kShape);
  Json& message = parsed.value;
  for (const auto& [key, value] : message.items()) {
    if (key != "cmd" && key != "args") return make_error(kShape);
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return make_error(kShape);
  }
  BridgeCall call{cmd->get<std::string>(), Json(nullptr)};
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object() && !args->is_null()) return make_error(kShape);
    call.args = *args;
  }
  return call;
}

Shell::Shell(GtkApplication* app)
    : app_(app),
      main_thread_(std::make_unique<linux_desktop::GlibMainThread>()),
      workers_(std::make_unique<WorkerPool>(timing::kWorkerThreads)),
      permissions_(Permissions::application_defaults()),
      clipboard_(std::make_unique<linux_desktop::GtkTextClipboard>()) {
  dispatcher_ = std::make_unique<Dispatcher>(commands_, permissions_, *workers_, *main_thread_);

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
  context_ = webkit_web_context_new_with_website_data_manager(data);
  g_object_unref(data);
  webkit_web_context_set_cache_model(context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  std::string scheme(kScheme);
  webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &Shell::serve_scheme, this,
                                         nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
  webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
}

Shell::~Shell() {
  main_thread_->close();
  llm_.reset();      // ends open requests, which frees workers waiting on them
  workers_.reset();  // joins running tasks before the state they use goes
  store_.reset();
  windows_.clear();
  g_clear_object(&context_);
}

Status Shell::start_services() {
  auto data_dir = store::default_data_dir();
  if (!data_dir) return data_dir.error();
  store_ = std::make_unique<store::StoreService>(*data_dir);
  auto llm_config = llm::LlmConfig::from_environment();
  // Read for every request, so the address set in the window applies at once.
  llm_config.stored_base_url = [stores = store_.get()]() -> Result<std::optional<std::string>> {
    Status loaded = stores->load(llm::kSettingsFile, Json::object());
    if (!loaded) return loaded.error();
    auto value = stores->get(llm::kSettingsFile, llm::kBaseUrlSetting);
    if (!value) return value.error();
    if (!value->has_value() || !(*value)->is_string()) return std::optional<std::string>{};
    return std::optional<std::string>{(*value)->get<std::string>()};
  };
  llm_ = std::make_unique<llm::LlmService>(std::move(llm_config));
  secrets_ = ports::make_system_secret_store();
  autostart_ = ports::make_system_autostart();
  std::error_code ec;
  auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return make_error("Cannot find the running program: " + ec.message());
  updater_ = std::make_unique<updater::Updater>(updater::UpdaterSettings::from_build(self));
  register_application_commands(commands_,
                                {*this, *store_, *llm_, *secrets_, *autostart_, *updater_});
  return ok_status();
}

WebWindow* Shell::window(std::string_view label) const {
  auto it = windows_.find(label);
  return it == windows_.end() ? nullptr : it->second.get();
}

WebWindow& Shell::create_window(WindowConfig config) {
  WebWindowHost host;
  host.on_bridge = [this](WebWindow& w, JSCValue* message, WebKitScriptMessageReply* reply) {
    handle_bridge(w, message, reply);
  };
  host.on_focus_in = [this](WebWindow& w) {
    if (w.label() == "main" && on_main_focus) on_main_focus();
  };
  std::string label = config.label;
  // Every page after the first shares the first one's web process: the
  // pages are ours and trusted alike, and a second process costs tens of
  // megabytes for nothing. A crash then takes both pages, and both reload.
  WebKitWebView* related = windows_.empty() ? nullptr : first_view_;
  auto window =
      std::make_unique<WebWindow>(std::move(config), context_, std::move(host), related);
  if (!first_view_) first_view_ = window->view();
  gtk_application_add_window(app_, window->gtk_window());
  auto& ref = *window;
  windows_[label] = std::move(window);
  return ref;
}

void Shell::emit(std::string event, Json payload, std::optional<std::string> target) {
  // The windows' frames follow the pages' theme (window_theme.hpp).
  std::optional<std::string> theme =
      event == kThemeChangedEvent ? theme_named_in(payload) : std::nullopt;
  Json envelope = {{"event", event}, {"payload", std::move(payload)}};
  std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  main_thread_->post([this, event = std::move(event), text = std::move(text),
                      target = std::move(target), theme = std::move(theme)] {
    if (theme) follow_page_theme(*theme);
    for (auto& [label, w] : windows_) {
      if (target && *target != label) continue;
      if (w->listens(event)) w->deliver("event", event, text);
    }
  });
}

void Shell::request_exit(int code) {
  exit_code_ = code;
  main_thread_->close();
  g_application_quit(G_APPLICATION(app_));
}

void Shell::request_restart(std::filesystem::path program) {
  restart_program_ = std::move(program);
  request_exit(0);
}

namespace {
// Answers one bridge call in the page. Main thread. The reply travels as its
// JSON text, which the page parses itself: a JavaScript value crosses between
// the processes converted value by value, which costs more the larger it is
// and hands the other side its objects with the keys reordered.
void return_reply(JSCContext* js, WebKitScriptMessageReply* reply, const CommandResult& result) {
  std::string text = encode_reply(result);
  JSCValue* value = jsc_value_new_string(js, text.c_str());
  webkit_script_message_reply_return_value(reply, value);
  g_object_unref(value);
}
}  // namespace

void Shell::handle_bridge(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply) {
  JSCContext* js = jsc_value_get_context(message);

  // Only the application's own pages may reach the native side.
  const char* uri = webkit_web_view_get_uri(window.view());
  if (!uri || !is_app_uri(uri)) {
    return_reply(js, reply, make_error("Bridge message refused: not an application page"));
    return;
  }
  // The page posts the message's JSON text (see return_reply for why), so
  // the keys of its objects reach the core in the page's order.
  char* json_text = jsc_value_is_string(message) ? jsc_value_to_string(message) : nullptr;
  auto decoded = json_text ? decode_bridge_message(json_text)
                           : Result<BridgeCall>(make_error(
                                 "Bridge message refused: expected {cmd: string, args?: object}"));
  g_free(json_text);
  if (!decoded) {
    return_reply(js, reply, decoded.error());
    return;
  }

  Call call;
  call.window = window.label();
  call.command = std::move(decoded->command);
  call.args = std::move(decoded->args);
  call.make_channel = [this, label = window.label(),
                       generation = window.document_generation()](std::int64_t id) {
    return std::make_shared<WindowChannel>(*this, label, generation, id);
  };

  g_object_ref(js);
  webkit_script_message_reply_ref(reply);
  auto release = [js, reply] {
    webkit_script_message_reply_unref(reply);
    g_object_unref(js);
  };
  dispatcher_->dispatch(std::move(call), [this, js, reply, release](CommandResult result) {
    auto deliver = [js, reply, release, result = std::move(result)] {
      return_reply(js, reply, result);
      release();
    };
    if (main_thread_->is_current()) {
      deliver();
    } else if (!main_thread_->post(deliver)) {
      release();  // shutting down: the page goes with the process
    }
  });
}

void Shell::serve_scheme(WebKitURISchemeRequest* request, gpointer) {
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

}  // namespace quillo::shell
