#pragma once
// The shortcuts this process believes registered: one per desktop services
// bundle, filled at start-up; each field has its own lock, never held together.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillo::shortcuts {

struct PromptShortcutInfo {
  std::string shortcut;  // accelerator text
  bool use_selected_text = true;
  // Whether this entry's accelerator is registered for this prompt. Two
  // prompts may name the same accelerator; only the one holding it may
  // unregister it, or editing the loser would silently disable the winner.
  bool registered = false;
  bool operator==(const PromptShortcutInfo&) const = default;
};

struct ShortcutState {
  // Serialises whole refreshes (taken before either field lock), so two
  // overlapping refreshes do not fight over the same grabs.
  std::mutex refresh_mutex;

  // Set only after a successful registration.
  std::mutex global_mutex;
  std::optional<std::string> global_shortcut;

  // One entry per prompt id; an entry whose accelerator failed to parse or
  // register is kept too, so the next refresh or edit can retry it.
  std::mutex prompts_mutex;
  std::map<std::string, PromptShortcutInfo> prompt_shortcuts;
};

}  // namespace quillo::shortcuts
