#pragma once
// The status icon with its menu. The core builds the menu model; the
// platform renders it and reports clicks by item id.

#include <functional>
#include <string>
#include <vector>

#include "core/common/result.hpp"

namespace quillo::ports {

struct TrayMenuItem {
  enum class Kind { Item, Separator, Submenu };
  Kind kind = Kind::Item;
  std::string id;    // reported on click; empty for separators and submenus
  std::string text;  // shown literally: no mnemonic, no accelerator
  bool enabled = true;
  std::vector<TrayMenuItem> children;  // Submenu only

  bool operator==(const TrayMenuItem&) const = default;
};
using TrayMenu = std::vector<TrayMenuItem>;

using TrayClickHandler = std::function<void(const std::string& item_id)>;

// Every method runs on the main thread only.
class Tray {
 public:
  virtual ~Tray() = default;
  // Creates the icon `id` showing the image file `icon_path`. Fails when the
  // image cannot be read or the icon cannot be created. `on_click` runs on
  // the main thread with the id of the clicked menu item. Hosts open the
  // menu on a click; a middle click chooses the item "show" when the menu
  // has one, so activating the icon needs no handler of its own.
  virtual Status create(const std::string& id, const std::string& icon_path, const TrayMenu& menu,
                        TrayClickHandler on_click) = 0;
  virtual bool exists(const std::string& id) const = 0;
  // Replaces the whole menu of icon `id`; on failure the old menu stays.
  virtual Status set_menu(const std::string& id, const TrayMenu& menu) = 0;
  // Whether the session shows tray icons at all (a host is running: GNOME
  // shows none without an extension). Any thread; asks the session, bounded.
  virtual bool host_present() const = 0;
};

}  // namespace quillo::ports
