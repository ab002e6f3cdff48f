/*
 * Keeps a set of granted families for each window label and answers whether a pair is in it.
 * Access is refused unless granted: the dispatcher asks before it looks at a call's arguments, and
 * a label without an entry gets nothing.
 */
#include "core/app/permissions.hpp"

#include <utility>
#include <vector>

namespace quillo {

// Creates the window's entry on its first grant; repeating a grant changes nothing.
void Permissions::grant(std::string window, std::string family_name) {
  grants_[std::move(window)].insert(std::move(family_name));
}

bool Permissions::allows(std::string_view window, std::string_view family_name) const {
  auto it = grants_.find(window);
  return it != grants_.end() && it->second.contains(family_name);
}

// With these lists, allows("prompt", "opener") is false, and so is allows("main", "clipboard"). A
// command in a new family stays refused until that family is listed here.
Permissions Permissions::application_defaults() {
  Permissions p;
  // clang-format off
  const std::pair<std::string_view, std::vector<std::string_view>> grants[] = {
      {"main", {family::kCore, family::kApp, family::kEvent, family::kWindow, family::kKeyring,
                family::kStore, family::kOpener, family::kOs, family::kPermissions,
                family::kProcess, family::kUpdater, family::kAutostart}},
      {"prompt", {family::kCore, family::kEvent, family::kClipboard, family::kWindow,
                  family::kKeyring, family::kStore}},
  };
  // clang-format on
  for (const auto& [window, families] : grants) {
    for (std::string_view f : families) p.grant(std::string(window), std::string(f));
  }
  return p;
}

// Returns a copy, empty for an unknown window.
std::set<std::string, std::less<>> Permissions::families(std::string_view window) const {
  auto it = grants_.find(window);
  return it == grants_.end() ? std::set<std::string, std::less<>>{} : it->second;
}

std::set<std::string, std::less<>> Permissions::windows() const {
  std::set<std::string, std::less<>> out;
  for (const auto& [window, families] : grants_) out.insert(window);
  return out;
}

}  // namespace quillo
