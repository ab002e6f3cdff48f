/*
 * Puts the X11 desktop together. make_desktop_platform opens the two X connections first and
 * returns the first error, so the constructor receives only opened ones and merely hands them to
 * the parts.
 */
#include "platform/x11/desktop_platform.hpp"

namespace quillo::x11 {

// The parts take *connection_, the member, since the parameter is already moved from; this relies
// on connection_ being declared before them.
X11DesktopPlatform::X11DesktopPlatform(std::unique_ptr<Connection> connection,
                                       std::unique_ptr<X11Selections> selections,
                                       GtkPromptWindowHost::Factory prompt_window_factory)
    : connection_(std::move(connection)),
      selections_(std::move(selections)),
      hotkeys_(*connection_),
      active_window_(*connection_),
      prompt_window_(std::move(prompt_window_factory)) {}

Result<std::unique_ptr<X11DesktopPlatform>> make_desktop_platform(
    GtkPromptWindowHost::Factory prompt_window_factory) {
  auto connection = Connection::open("");
  if (!connection) return connection.error();
  (*connection)->attach_to_main_loop();
  auto selections = X11Selections::open();
  if (!selections) return selections.error();
  return std::make_unique<X11DesktopPlatform>(std::move(connection).value(),
                                              std::move(selections).value(),
                                              std::move(prompt_window_factory));
}

}  // namespace quillo::x11
