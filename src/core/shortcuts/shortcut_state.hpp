#pragma once
// The shortcuts this process believes registered. Registered in the state
// registry at start-up; each field has its own lock, never held together.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace quillo::shortcuts {

struct PromptShortcutInfo {
  std::string shortcut;  // accelerator text
  bool use_selected_text = true;
  bool operator==(const PromptShortcutInfo&) const = default;
};

struct ShortcutState {
  // Set only after a successful registration.
  std::mutex global_mutex;
  std::optional<std::string> global_shortcut;

  // One entry per prompt id; an entry whose accelerator failed to parse or
  // register is kept too, so the next refresh or edit can retry it.
  std::mutex prompts_mutex;
  std::map<std::string, PromptShortcutInfo> prompt_shortcuts;
};

}  // namespace quillo::shortcuts
