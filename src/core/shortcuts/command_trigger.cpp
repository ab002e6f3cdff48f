#include "core/shortcuts/command_trigger.hpp"

#include "core/common/log.hpp"
#include "core/desktop/desktop.hpp"
#include "core/shortcuts/shortcuts.hpp"

namespace quillo::shortcuts {

std::optional<PromptContext> command_context(const std::optional<std::string>& prompt_id,
                                             const std::optional<Json>& prompts) {
  if (!prompt_id) return std::nullopt;
  PromptContext context{*prompt_id, true};
  if (!prompts || !prompts->is_array()) return context;
  for (const Json& prompt : *prompts) {
    if (!prompt.is_object()) continue;
    auto id = prompt.find("id");
    if (id == prompt.end() || !id->is_string() || id->get<std::string>() != *prompt_id) continue;
    auto use = prompt.find("useSelectedText");
    if (use != prompt.end() && use->is_boolean()) context.use_selected_text = use->get<bool>();
    break;
  }
  return context;
}

void open_prompt_from_command(DesktopServices& desktop, std::optional<std::string> prompt_id) {
  std::weak_ptr<DesktopServices> weak = desktop.self;
  desktop.workers.spawn([weak, prompt_id = std::move(prompt_id)] {
    auto self = weak.lock();
    if (!self) return;
    std::optional<Json> prompts;
    if (prompt_id) {
      auto read = self->store.read_key(kPromptsStore, "prompts");
      if (read) {
        prompts = std::move(*read);
      } else {
        log::error("Failed to load prompts store: " + read.error_message());
      }
    }
    if (auto st = open_prompt_window(*self, command_context(prompt_id, prompts)); !st) {
      log::error("Failed to open the prompt window: " + st.error_message());
    }
  });
}

}  // namespace quillo::shortcuts
