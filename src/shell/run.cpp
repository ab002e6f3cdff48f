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

#include "core/app/events.hpp"
#include "core/common/app_info.hpp"
#include "core/common/log.hpp"
#include "core/common/text.hpp"
#include "shell/assets.hpp"
#include "shell/desktop_setup.hpp"
#include "shell/page_rendering.hpp"
#include "shell/setup.hpp"
#include "shell/shell.hpp"
#include "shell/window_theme.hpp"
#include "platform/session.hpp"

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
  // `--open-prompt` given to the first instance: run once the desktop is up.
  std::optional<std::optional<std::string>> open_after_setup;
};

// `quillo --open-prompt [--prompt ID]`: the open flow a shortcut runs, for
// desktops where the user binds the key to this command.
struct OpenRequest {
  std::optional<std::string> prompt_id;
};

Result<std::optional<OpenRequest>> parse_arguments(int argc, char** argv) {
  bool open = false;
  std::optional<std::string> prompt_id;
  for (int i = 1; i < argc; ++i) {
    std::string arg = argv[i];
    if (arg == "--open-prompt") {
      open = true;
    } else if (arg == "--prompt" && i + 1 < argc) {
      prompt_id = argv[++i];
    } else if (arg.rfind("--prompt=", 0) == 0) {
      prompt_id = arg.substr(9);
    } else if (arg == "--prompt") {
      return make_error("--prompt needs a prompt id");
    }
    // Anything else is left alone, as before these options existed.
  }
  if (prompt_id && !open) return make_error("--prompt goes with --open-prompt");
  if (!open) return std::optional<OpenRequest>();
  return std::optional<OpenRequest>(OpenRequest{prompt_id});
}

constexpr const char* kOpenPromptAction = "open-prompt";

void on_open_prompt_action(GSimpleAction*, GVariant* parameter, gpointer data) {
  auto* state = static_cast<RunState*>(data);
  std::string id = parameter ? g_variant_get_string(parameter, nullptr) : "";
  std::optional<std::string> prompt_id;
  if (!id.empty()) prompt_id = id;
  if (state->shell) shell::open_prompt_from_command(*state->shell, std::move(prompt_id));
}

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
    state->shell->observe(events::theme_changed().name, [](const Json& payload) {
      if (auto theme = shell::theme_named_in(payload)) shell::follow_page_theme(*theme);
    });
    state->shell->create_window(shell::main_window_config());
    setup = shell::run_setup_hook(*state->shell);
  }
  if (setup && state->open_after_setup) {
    shell::open_prompt_from_command(*state->shell, *std::exchange(state->open_after_setup, {}));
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

  auto arguments = parse_arguments(argc, argv);
  if (!arguments) {
    std::fprintf(stderr, "quillo: %s\nusage: quillo [--open-prompt [--prompt ID-OR-NAME]]\n",
                 arguments.error_message().c_str());
    return 2;
  }
  // The session's own display server: the desktop platform speaks it.
  auto session = platform::session_from_environment();
  if (!session) {
    log::error(session.error_message());
    return 2;
  }
  gdk_set_allowed_backends(platform::gdk_backend(*session));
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
  GSimpleAction* open_action = g_simple_action_new(kOpenPromptAction, G_VARIANT_TYPE_STRING);
  g_signal_connect(open_action, "activate", G_CALLBACK(on_open_prompt_action), &state);
  g_action_map_add_action(G_ACTION_MAP(app), G_ACTION(open_action));

  if (*arguments) {
    GError* error = nullptr;
    if (!g_application_register(G_APPLICATION(app), nullptr, &error)) {
      log::error(std::string("Failed to reach the running Quillo: ") +
                 (error ? error->message : "unknown error"));
      if (error) g_error_free(error);
      return 1;
    }
    if (g_application_get_is_remote(G_APPLICATION(app))) {
      // The running instance opens the prompt; this process only asks. The
      // launcher's activation token travels with the request, so the
      // desktop lets the running instance take the focus.
      std::string id = (*arguments)->prompt_id.value_or("");
      g_action_group_activate_action(G_ACTION_GROUP(app), kOpenPromptAction,
                                     g_variant_new_string(id.c_str()));
      if (GDBusConnection* bus = g_application_get_dbus_connection(G_APPLICATION(app)))
        g_dbus_connection_flush_sync(bus, nullptr, nullptr);
      return 0;
    }
    // Nobody runs yet: start, then open as asked.
    state.open_after_setup.emplace((*arguments)->prompt_id);
  }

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
