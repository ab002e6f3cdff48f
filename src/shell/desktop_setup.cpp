/*
 * Builds the desktop integration on a running shell and connects the two. start_desktop makes the
 * platform and the tray image, builds the services from them, and gives the whole bundle to the
 * shell before it registers commands, starts the shortcuts and sets the window hooks. The tray and
 * then the prompt window come last, and a step that reports an error ends the start there.
 * Afterwards, requests to open a prompt find the services through the bundle the shell keeps.
 */
#include "shell/desktop_setup.hpp"

#include <filesystem>
#include <fstream>

#include "core/accessibility/accessibility.hpp"
#include "core/app/permissions.hpp"
#include "core/common/app_info.hpp"
#include "core/desktop/desktop.hpp"
#include "core/shortcuts/command_trigger.hpp"
#include "shell/assets.hpp"
#include "shell/desktop_ports.hpp"
#include "shell/setup.hpp"
#include "shell/shell.hpp"
#include "platform/session.hpp"

namespace quillo::shell {

// Everything the desktop services refer to, kept alive for the whole run
// by the shell.
struct ShellDesktop {
  explicit ShellDesktop(Shell& shell) : events(shell), store(shell) {}
  std::unique_ptr<ports::DesktopPlatform> platform;
  ShellEventSink events;
  ShellStoreReader store;
  std::unique_ptr<ports::CustomShortcuts> custom_shortcuts;
  // As the last member it is released first, before the platform, ports and shortcuts it was built
  // on.
  std::shared_ptr<DesktopServices> services;
};

namespace {

// The indicator takes its image from a file; the image itself is built into
// the executable, so it is written out once per start.
Result<std::string> extract_tray_icon() {
  GBytes* bytes = lookup_resource("icons/tray.png");
  if (!bytes) return make_error("resource icons/tray.png is missing");
  const char* runtime = g_get_user_runtime_dir();
  std::filesystem::path dir = std::filesystem::path(runtime) / std::string(app_info::kBundleId);
  std::error_code ec;
  // The error code is not tested: without the directory the file below cannot be opened, and the
  // stream check at the end reports that.
  std::filesystem::create_directories(dir, ec);
  std::filesystem::path file = dir / "tray.png";
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out.write(data, static_cast<std::streamsize>(size));
  // Closing writes out what is still buffered and records a failure in the stream, so the check
  // has to come after it.
  out.close();
  // The data pointer belongs to these bytes, so they are released only once the image is written.
  g_bytes_unref(bytes);
  if (!out) return make_error("cannot write the tray image to " + file.string());
  return file.string();
}

}  // namespace

Status start_desktop(Shell& shell) {
  auto desktop = std::make_shared<ShellDesktop>(shell);
  auto platform = platform::make_desktop_platform(
      [&shell](const ports::PromptWindowSettings& settings) -> Result<GtkWindow*> {
        // A label finds exactly one window in the shell, so a prompt window under a label already
        // in use is refused.
        if (shell.window(settings.label))
          return make_error("Window already exists: " + settings.label);
        return shell.create_window(prompt_window_config(settings)).gtk_window();
      });
  if (!platform) return platform.error();
  desktop->platform = std::move(platform).value();
  auto icon = extract_tray_icon();
  if (!icon) return icon.error();

  const std::string desktop_name = quillo::platform::desktop_name();
  desktop->custom_shortcuts = quillo::platform::make_custom_shortcuts(desktop_name);
  desktop->services = make_desktop_services(DesktopEnvironment{
      .main_thread = shell.main_thread(),
      .workers = shell.workers(),
      .platform = *desktop->platform,
      .events = desktop->events,
      .store = desktop->store,
      .tray_icon_path = *icon,
      .show_main_window =
          [&shell] {
            if (WebWindow* w = shell.window("main")) w->show_and_focus();
          },
      .exit_application = [&shell](int code) { shell.request_exit(code); },
      .desktop_name = desktop_name,
      .program_path = quillo::platform::program_path(),
      .custom_shortcuts = desktop->custom_shortcuts.get(),
  });
  // From here the shell keeps the bundle, so a failure in a later step does not destroy the
  // platform and ports under commands and hooks that already hold the services.
  shell.keep_desktop(desktop);
  register_desktop_commands(shell.commands(), desktop->services);

  start_shortcuts(desktop->services);
  // The hooks hold their own share of the services, not of the bundle.
  shell.on_main_focus = [services = desktop->services] { on_main_window_focused(services); };
  shell.on_window_left = [services = desktop->services](const std::string& label) {
    on_window_left(services, label);
  };
  if (Status tray = start_tray(desktop->services); !tray) return tray;
  return start_prompt_window(desktop->services);
}

void open_prompt_from_command(Shell& shell, std::optional<std::string> prompt_id) {
  ShellDesktop* desktop = shell.desktop();
  // With no desktop to serve it the request is dropped, and the caller is not told.
  if (!desktop || !desktop->services) return;
  shortcuts::open_prompt_from_command(*desktop->services, std::move(prompt_id));
}

void hand_over_clipboard() { platform::hand_over_clipboard(); }

}  // namespace quillo::shell
