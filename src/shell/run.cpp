#include "shell/run.hpp"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/common/app_info.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "shell/assets.hpp"
#include "shell/desktop_setup.hpp"
#include "shell/page_rendering.hpp"
#include "shell/setup.hpp"
#include "shell/shell.hpp"
#include "shell/window_theme.hpp"

namespace quillo {

namespace {

constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;
constexpr int kContextFailureStatus = 101;

struct ContextJob {
  Status status = make_error("the context thread did not run");
};

// Loads and checks the embedded pages on a thread of its own with a large
// stack, so that a deep bundle cannot overflow the main thread's.
Status build_context() {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return make_error("cannot initialise thread attributes");
  pthread_attr_setstacksize(&attr, kContextThreadStack);
  ContextJob job;
  pthread_t thread;
  int rc = pthread_create(
      &thread, &attr,
      [](void* arg) -> void* {
        pthread_setname_np(pthread_self(), "quillo-context");
        static_cast<ContextJob*>(arg)->status = shell::load_embedded_assets();
        return nullptr;
      },
      &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return make_error("cannot create the context thread: " + errno_text(rc));
  pthread_join(thread, nullptr);
  return job.status;
}

struct RunState {
  std::unique_ptr<shell::Shell> shell;
  int setup_failure = 0;
};

void on_activate(GtkApplication* app, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  if (state->shell) {
    // A second launch lands here: bring the running main window forward.
    if (auto* main = state->shell->window("main")) main->show_and_focus();
    return;
  }
  state->shell = std::make_unique<shell::Shell>(app);
  Status setup = state->shell->start_services();
  if (setup) {
    // Before the first window: its frame is drawn in the pages' theme at once.
    shell::follow_stored_theme(state->shell->store().directory() / "theme.json");
    state->shell->observe(std::string(shell::kThemeChangedEvent), [](const Json& payload) {
      if (auto theme = shell::theme_named_in(payload)) shell::follow_page_theme(*theme);
    });
    state->shell->create_window(shell::main_window_config());
    setup = shell::run_setup_hook(*state->shell);
  }
  if (!setup) {
    log::error("Failed to setup app: " + setup.error_message());
    state->setup_failure = 1;
    g_application_quit(G_APPLICATION(app));
  }
}

}  // namespace

int run(int argc, char** argv) {
  // A restart runs the new program with the environment this one started
  // with; GTK and WebKit change the process's own as they start.
  std::vector<std::string> start_environment;
  for (char** e = environ; e && *e; ++e) start_environment.emplace_back(*e);
  // After the copy: the restarted program looks at its machine again.
  shell::choose_page_renderer();

  Status context = build_context();
  if (!context) {
    log::error("Failed to build the application context: " + context.error_message());
    return kContextFailureStatus;
  }

  // Global shortcuts and input synthesis speak X11.
  gdk_set_allowed_backends("x11");
  std::string bundle_id(app_info::kBundleId);
  GtkApplication* app = gtk_application_new(bundle_id.c_str(), G_APPLICATION_DEFAULT_FLAGS);
  if (!app) {
    std::fputs("The application could not be built\n", stderr);
    std::abort();
  }
  // Hidden windows keep the application alive; only an exit request ends it.
  g_signal_connect(app, "startup",
                   G_CALLBACK(+[](GApplication* a, gpointer) { g_application_hold(a); }), nullptr);
  RunState state;
  g_signal_connect(app, "activate", G_CALLBACK(on_activate), &state);

  // The program takes no options: only the program name reaches GApplication.
  int app_argc = argc > 0 ? 1 : 0;
  int status = g_application_run(G_APPLICATION(app), app_argc, argv);

  std::optional<std::filesystem::path> restart;
  if (state.shell) {
    if (status == 0) status = state.setup_failure ? 1 : state.shell->exit_code();
    restart = state.shell->restart_program();
  }
  // No clean-up of our own runs at exit: windows, shortcuts and the tray go
  // with the process, and streams still running must not race the teardown
  // of what they use. Only the clipboard text we own is handed on first.
  if (state.shell) shell::hand_over_clipboard();
  std::fflush(stdout);
  std::fflush(stderr);
  if (restart) {
    // Drop the bus connection first, and with it the single-instance name,
    // so that the new process becomes the primary instance.
    if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app))) {
      g_dbus_connection_close_sync(bus, nullptr, nullptr);
    }
    // The program was checked when the restart was asked for (the running
    // version stays up when it cannot start); after an update it is the new
    // version, which /proc/self/exe no longer names.
    std::vector<char*> env;
    for (std::string& entry : start_environment) env.push_back(entry.data());
    env.push_back(nullptr);
    execve(restart->c_str(), argv, env.data());
    log::error("Failed to restart " + restart->string() + ": " + errno_text(errno));
    std::_Exit(1);
  }
  std::_Exit(status);
}

}  // namespace quillo
