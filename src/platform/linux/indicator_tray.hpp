#pragma once
// The tray icon as a StatusNotifierItem, which X11 and Wayland desktops host alike.

#include <gtk/gtk.h>

#include <functional>
#include <map>
#include <string>

#include "core/ports/tray.hpp"

typedef struct _AppIndicator AppIndicator;

namespace quillo::linux_desktop {

// A StatusNotifierItem through libayatana-appindicator, its menu exported
// over D-Bus. Whether a left click opens the menu is the host's choice
// (most do); a middle click runs the "show" item, which is where the core's
// icon activation leads too.
class AppIndicatorTray final : public ports::Tray {
 public:
  ~AppIndicatorTray() override;
  Status create(const std::string& id, const std::string& icon_path, const ports::TrayMenu& menu,
                ports::TrayClickHandler on_click) override;
  bool exists(const std::string& id) const override;
  Status set_menu(const std::string& id, const ports::TrayMenu& menu) override;
  bool host_present() const override;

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

}  // namespace quillo::linux_desktop
