#pragma once
// The desktop pieces served through GTK on X11: monitors and pointer, the
// clipboard, the status icon, and the prompt window host.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

#include "core/ports/prompt_window_host.hpp"
#include "core/ports/clipboard.hpp"
#include "core/ports/screens.hpp"
#include "core/ports/tray.hpp"
#include "platform/x11/xlib.hpp"  // last: see there

typedef struct _AppIndicator AppIndicator;

namespace quillo::x11 {

// GdkMonitor geometry and work area, in GDK's application pixels (the units
// gtk_window_move takes), and the seat's pointer.
class GdkScreens final : public ports::Screens {
 public:
  Result<std::vector<ports::Monitor>> monitors() override;
  Result<ports::Point> pointer() override;
};

// The CLIPBOARD selection, plain text.
class GtkTextClipboard final : public ports::Clipboard {
 public:
  void request_text(ports::TextCallback done) override;
  // Also marks the text storable, so a clipboard manager takes it over
  // when this process exits.
  Status write_text(const std::string& text) override;
  // Hands our text to the clipboard manager now; call before exiting.
  // Returns at once when there is no clipboard manager.
  static void store_for_exit();
};

// A StatusNotifierItem through libayatana-appindicator, its menu exported
// over D-Bus. Whether a left click opens the menu is the host's choice
// (most do); a middle click runs the "show" item, which is where the core's
// icon activation leads too.
class AppIndicatorTray final : public ports::Tray {
 public:
  ~AppIndicatorTray() override;
  Status create(const std::string& id, const std::string& icon_path, const ports::TrayMenu& menu,
                ports::TrayClickHandler on_click, std::function<void()> on_activate) override;
  bool exists(const std::string& id) const override;
  Status set_menu(const std::string& id, const ports::TrayMenu& menu) override;

  // The D-Bus id the indicator registers under (tests look for it).
  static std::string indicator_id(const std::string& id);

 private:
  struct Icon {
    AppIndicator* indicator = nullptr;
    GtkWidget* menu = nullptr;
    ports::TrayClickHandler on_click;
  };
  GtkWidget* build_item(Icon& icon, const ports::TrayMenuItem& item, const std::string& key);
  void update_menu(Icon& icon, GtkMenuShell* shell, const ports::TrayMenu& model);
  void follow_show_item(Icon& icon);
  static void forget(Icon& icon, GtkWidget* widget);
  std::map<std::string, Icon> icons_;
};

// The prompt window host over a GtkWindow. The shell supplies the factory
// that builds the window with its content (the web view); the host applies
// the fixed settings and carries out the core's styling, placement and
// show/focus steps.
class GtkPromptWindowHost final : public ports::PromptWindowHost {
 public:
  using Factory = std::function<Result<GtkWindow*>(const ports::PromptWindowSettings& settings)>;
  explicit GtkPromptWindowHost(Factory factory) : factory_(std::move(factory)) {}
  ~GtkPromptWindowHost() override;

  bool exists() override { return window_ != nullptr; }
  Status create(const ports::PromptWindowSettings& settings) override;
  Status apply_floating_style() override;
  Result<ports::WindowSize> frame_size() override;
  Status move_to(int x, int y) override;
  Status show() override;
  Status focus() override;
  Status hide() override;

  GtkWindow* window() const { return window_; }

 private:
  void remember_decorations();
  void request_frame_extents();
  bool read_frame_extents();
  Factory factory_;
  GtkWindow* window_ = nullptr;
  // The window manager's frame around the content, learnt while mapped:
  // a hidden window has no frame to measure.
  int frame_extra_width_ = 0;
  int frame_extra_height_ = 0;
};

}  // namespace quillo::x11
