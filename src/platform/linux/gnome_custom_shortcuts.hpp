#pragma once
// GNOME's custom shortcuts (Settings → Keyboard → Custom Shortcuts), kept
// in its settings daemon's GSettings: a list of paths, one relocatable
// schema of name, key and command per path. GNOME reads them on change, so
// a key added here works at once. Ours live under paths of our own, so the
// user's other shortcuts are never touched.

#include <gio/gio.h>

#include <memory>
#include <string>

#include "core/ports/custom_shortcuts.hpp"

namespace quillo::linux_desktop {

class GnomeCustomShortcuts final : public ports::CustomShortcuts {
 public:
  // nullptr where GNOME's settings schemas are not installed.
  static std::unique_ptr<GnomeCustomShortcuts> find();
  // `backend`: where the settings live; null for the session's own (dconf).
  explicit GnomeCustomShortcuts(GSettingsSchemaSource* source, GSettingsBackend* backend = nullptr);
  ~GnomeCustomShortcuts() override;
  GnomeCustomShortcuts(const GnomeCustomShortcuts&) = delete;
  GnomeCustomShortcuts& operator=(const GnomeCustomShortcuts&) = delete;

  Status set(const ports::CustomShortcut& shortcut) override;

  // The key as GNOME writes it ("<Control><Shift>k"); empty for a key it
  // cannot name.
  static std::string binding_text(const shortcuts::Accelerator& accelerator);
  // Where the shortcut with this id lives.
  static std::string path_of(const std::string& id);

 private:
  GSettingsSchemaSource* source_;
  GSettingsBackend* backend_;
};

}  // namespace quillo::linux_desktop
