#include "shell/shell.hpp"

#include <utility>

#include "core/common/log.hpp"
#include "core/llm/base_url.hpp"
#include "core/store/paths.hpp"
#include "core/ports/secret_store.hpp"
#include "core/common/timing.hpp"
#include "shell/commands/command_table.hpp"
#include "shell/scheme_server.hpp"
#include "platform/linux/gtk_clipboard.hpp"

namespace quillo::shell {

Shell::Shell(GtkApplication* app)
    : app_(app),
      main_thread_(std::make_unique<linux_desktop::GlibMainThread>()),
      workers_(std::make_unique<WorkerPool>(timing::kWorkerThreads)),
      permissions_(Permissions::application_defaults()),
      clipboard_(std::make_unique<linux_desktop::GtkTextClipboard>()) {
  dispatcher_ = std::make_unique<Dispatcher>(commands_, permissions_, *workers_, *main_thread_);

  context_ = make_page_context();
  bridge_ = std::make_unique<PageBridge>(*dispatcher_, *main_thread_,
                                         [this](std::string_view label) { return window(label); });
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
    bridge_->handle(w, message, reply);
  };
  host.on_focus_in = [this](WebWindow& w) {
    if (w.label() == "main" && on_main_focus) on_main_focus();
  };
  host.on_left = [this](WebWindow& w) {
    if (on_window_left) on_window_left(w.label());
  };
  std::string label = config.label;
  // Every page after the first shares the first one's web process: the
  // pages are ours and trusted alike, and a second process costs tens of
  // megabytes for nothing. A crash then takes both pages, and both reload.
  WebKitWebView* related = windows_.empty() ? nullptr : first_view_;
  auto window = std::make_unique<WebWindow>(std::move(config), context_, std::move(host), related);
  if (!first_view_) first_view_ = window->view();
  gtk_application_add_window(app_, window->gtk_window());
  auto& ref = *window;
  windows_[label] = std::move(window);
  return ref;
}

void Shell::observe(std::string event, std::function<void(const Json& payload)> observer) {
  observers_.emplace(std::move(event), std::move(observer));
}

void Shell::emit(std::string event, Json payload, std::optional<std::string> target) {
  Json envelope = {{"event", event}, {"payload", payload}};
  std::string text = envelope.dump(-1, ' ', false, Json::error_handler_t::replace);
  main_thread_->post([this, event = std::move(event), payload = std::move(payload),
                      text = std::move(text), target = std::move(target)] {
    auto [first, last] = observers_.equal_range(event);
    for (auto it = first; it != last; ++it) it->second(payload);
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

}  // namespace quillo::shell
