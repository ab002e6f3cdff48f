#pragma once
// Keeps the system-wide registrations of the global shortcut and the
// per-prompt shortcuts in step with "global-shortcut.json" and
// "prompts.json", and turns a shortcut release into an open of the prompt
// window.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/common/json.hpp"
#include "core/common/result.hpp"
#include "core/shortcuts/shortcut_state.hpp"

namespace quillo {
struct DesktopServices;
}

namespace quillo::shortcuts {

inline constexpr const char* kGlobalShortcutStore = "global-shortcut.json";
inline constexpr const char* kPromptsStore = "prompts.json";

// Prompt shortcuts in file order; a later element with the same id replaces
// the earlier one.
using PromptShortcutList = std::vector<std::pair<std::string, PromptShortcutInfo>>;

// The rules for reading the files, without the files.
std::optional<std::string> global_shortcut_from_value(const std::optional<Json>& value);
PromptShortcutList prompt_shortcuts_from_value(const std::optional<Json>& value);

// Read the store files; a file that cannot be opened is printed and read as
// no shortcuts.
std::optional<std::string> load_global_shortcut(DesktopServices& desktop);
PromptShortcutList load_prompt_shortcuts(DesktopServices& desktop);

// Main thread (start-up): registers everything the files hold.
void register_startup_shortcuts(DesktopServices& desktop);

// Worker thread: unregisters everything believed registered and registers
// again what the files hold. Never fails: single failures are printed.
Status refresh_all_shortcuts(DesktopServices& desktop);

// The commands (worker thread).
Status register_global_shortcut(DesktopServices& desktop, const std::string& shortcut);
Status unregister_global_shortcut(DesktopServices& desktop);
Status register_prompt_shortcut(DesktopServices& desktop, const std::string& prompt_id,
                                const std::string& shortcut, bool use_selected_text);
Status unregister_prompt_shortcut(DesktopServices& desktop, const std::string& prompt_id);

}  // namespace quillo::shortcuts
