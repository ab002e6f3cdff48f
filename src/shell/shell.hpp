#pragma once
// The application shell: owns the GTK application, the pages' web context,
// the windows, the command dispatcher with the bridge in front of it, the
// services behind the commands, and the events to the pages.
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
#include "core/common/json.hpp"
#include "core/llm/service.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/store/store_service.hpp"
#include "core/ports/autostart.hpp"
#include "core/ports/secret_store.hpp"
#include "core/updater/updater.hpp"
#include "platform/linux/glib_main_thread.hpp"
#include "shell/bridge/page_bridge.hpp"
#include "shell/commands/shell_operations.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

struct ShellDesktop;

class Shell final : public ShellOperations {
 public:
  explicit Shell(GtkApplication* app);
  ~Shell();
  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  GtkApplication* app() const { return app_; }
  linux_desktop::GlibMainThread& main_thread() override { return *main_thread_; }
  WorkerPool& workers() { return *workers_; }
  CommandTable& commands() { return commands_; }
  const Dispatcher& dispatcher() const { return *dispatcher_; }

  // Opens the data directory and starts the services behind the core's and
  // the shell's commands. An error ends start-up.
  Status start_services();
  store::StoreService& store() { return *store_; }

  WebWindow* window(std::string_view label) const override;
  WebWindow& create_window(WindowConfig config);

  // Runs `observer` with the payload of every `event` emitted, on the main
  // thread before the pages get it: for native parts that follow a page's
  // choice. Register before the first emit; observers stay for the shell's life.
  void observe(std::string event, std::function<void(const Json& payload)> observer);

  // Emits an event to every window whose page listens for it, or to one
  // window, after the native observers. Callable from any thread.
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

  // Keeps the desktop integration alive until the shell goes.
  void keep_desktop(std::shared_ptr<ShellDesktop> desktop) { desktop_ = std::move(desktop); }
  // What keep_desktop was given; nullptr before the desktop started.
  ShellDesktop* desktop() const { return desktop_.get(); }

  // Called when the main window gains focus (the shortcut refresh).
  std::function<void()> on_main_focus;
  // A window was hidden, lost the focus or replaces its document (main thread).
  std::function<void(const std::string& label)> on_window_left;

 private:
  GtkApplication* app_;
  std::unique_ptr<linux_desktop::GlibMainThread> main_thread_;
  std::unique_ptr<WorkerPool> workers_;
  // The desktop integration (platform, services) for the whole run; it goes
  // after the commands whose handlers refer to it.
  std::shared_ptr<ShellDesktop> desktop_;
  CommandTable commands_;
  Permissions permissions_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::unique_ptr<PageBridge> bridge_;
  std::multimap<std::string, std::function<void(const Json&)>, std::less<>> observers_;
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

}  // namespace quillo::shell
