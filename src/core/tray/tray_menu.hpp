#pragma once
// The tray: its prompt entries, the menu built from them, and what a click
// does.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/ports/tray.hpp"

namespace quillo {

struct DesktopServices;

inline constexpr const char* kTrayId = "main";
inline constexpr const char* kTrayIconResource = "icons/tray.png";

// Wire keys "id", "name", "useSelectedText".
struct PromptMenuItem {
  std::string id;
  std::string name;
  bool use_selected_text = true;
  bool operator==(const PromptMenuItem&) const = default;
};

// One per desktop services bundle: filled at start-up, replaced as a whole
// by update_tray_prompts, read by the click handler.
struct TrayPrompts {
  std::mutex mutex;
  std::vector<PromptMenuItem> items;
};

// The "prompts" value of "prompts.json": elements without a string "id" and
// a string "name" are skipped; a missing or non-boolean "useSelectedText"
// reads as true. Anything but an array gives no entries.
std::vector<PromptMenuItem> tray_items_from_prompts(const std::optional<Json>& prompts);

// The `prompts` argument of update_tray_prompts. Strict: an element that is
// not an object with a string "id" and "name" (and, when present, a boolean
// "useSelectedText") fails the call with a text naming the element.
Result<std::vector<PromptMenuItem>> tray_items_from_argument(const Json& prompts);

// A menu entry wider than a screen is no use: names longer than this many
// characters are cut and end in an ellipsis.
inline constexpr std::size_t kTrayLabelMaxCharacters = 60;
std::string tray_label(std::string_view name);

ports::TrayMenu build_tray_menu(const std::vector<PromptMenuItem>& items);

// Main thread. Reads "prompts.json" into the tray prompt list and creates
// the icon. An error ends start-up.
Status create_tray(DesktopServices& desktop);

// Main thread: "show", "quit", "prompt_<id>"; anything else does nothing.
void handle_tray_click(DesktopServices& desktop, std::string_view item_id);

// The command (worker thread).
Status update_tray_prompts(DesktopServices& desktop, std::vector<PromptMenuItem> items);

}  // namespace quillo
