#include "core/app/permissions.hpp"

namespace quillo {

void Permissions::grant(std::string window, std::string family_name) {
  grants_[std::move(window)].insert(std::move(family_name));
}

bool Permissions::allows(std::string_view window, std::string_view family_name) const {
  auto it = grants_.find(window);
  return it != grants_.end() && it->second.contains(family_name);
}

Permissions Permissions::application_defaults() {
  Permissions p;
  for (std::string_view window : {"main", "prompt"}) {
    for (std::string_view f :
         {family::kCore, family::kApp, family::kEvent, family::kClipboard, family::kWindow,
          family::kKeyring, family::kStore, family::kOpener, family::kOs, family::kPermissions,
          family::kProcess, family::kUpdater}) {
      p.grant(std::string(window), std::string(f));
    }
  }
  p.grant("main", std::string(family::kAutostart));
  return p;
}

}  // namespace quillo
