#pragma once
// The application shell: owns the GTK application, the web context serving
// the embedded pages, the windows, the command dispatcher and the event bus.
// Everything here runs on the main thread unless a method says otherwise.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "core/app/commands.hpp"
#include "core/app/permissions.hpp"
#include "core/app/state_registry.hpp"
#include "core/common/json.hpp"
#include "core/llm/service.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/store/store_service.hpp"
#include "core/ports/autostart.hpp"
#include "core/ports/secret_store.hpp"
#include "core/updater/updater.hpp"
#include "platform/linux/glib_main_thread.hpp"
#include "shell/commands/shell_operations.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

// Bridge messages larger than this are refused unread.
inline constexpr std::size_t kMaxBridgeMessageBytes = 1024 * 1024;

class Shell final : public ShellOperations {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  GtkApplication* app() const { return app_; }
  linux_desktop::GlibMainThread& main_thread() override { return *main_thread_; }
  WorkerPool& workers() { return *workers_; }
  StateRegistry& state() { return state_; }
  CommandTable& commands() { return commands_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }

  // Opens the data directory and starts the services behind the core's and
  // the shell's commands. An error ends start-up.
  Status start_services();
  store::StoreService& store() { return *store_; }

  WebWindow* window(std::string_view label) const override;
  WebWindow& create_window(WindowConfig config);

  // Emits an event to every window whose page listens for it, or to one
  // window. Callable from any thread.
  void emit(std::string event, Json payload,
            std::optional<std::string> target = std::nullopt) override;

  // Ends the event loop; run() then returns `code` or restarts the program.
  void request_exit(int code) override;
  // Ends the event loop so that run() executes `program` in place of this
  // process, with the arguments and environment this process started with.
  void request_restart(std::filesystem::path program) override;
  int exit_code() const { return exit_code_; }
  const std::optional<std::filesystem::path>& restart_program() const { return restart_program_; }
  updater::Updater& updater() override { return *updater_; }
  ports::Clipboard& clipboard() override { return *clipboard_; }

  // Called when the main window gains focus (the shortcut refresh).
  std::function<void()> on_main_focus;

 private:
  void handle_bridge(WebWindow& window, JSCValue* message, WebKitScriptMessageReply* reply);
  static void serve_scheme(WebKitURISchemeRequest* request, gpointer self);

  GtkApplication* app_;
  std::unique_ptr<linux_desktop::GlibMainThread> main_thread_;
  std::unique_ptr<WorkerPool> workers_;
  StateRegistry state_;
  CommandTable commands_;
  Permissions permissions_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<store::StoreService> store_;
  std::unique_ptr<llm::LlmService> llm_;
  std::unique_ptr<ports::SecretStore> secrets_;
  std::unique_ptr<ports::Autostart> autostart_;
  std::unique_ptr<updater::Updater> updater_;
  std::unique_ptr<ports::Clipboard> clipboard_;
  WebKitWebContext* context_ = nullptr;
  WebKitWebView* first_view_ = nullptr;  // the view whose web process the others share
  std::map<std::string, std::unique_ptr<WebWindow>, std::less<>> windows_;
  int exit_code_ = 0;
  std::optional<std::filesystem::path> restart_program_;
};

// The bridge's answer to a call, as the page receives it.
std::string encode_reply(const CommandResult& result);
// Parses and checks one bridge message (size, shape). The error is the text
// the page receives.
struct BridgeCall {
  std::string command;
  Json args;
};
Result<BridgeCall> decode_bridge_message(std::string_view json_text);

}  // namespace quillo::shell
