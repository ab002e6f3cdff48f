#include "core/shortcuts/command_trigger.hpp"

#include "core/common/log.hpp"
#include "core/desktop/services.hpp"
#include "core/shortcuts/shortcuts.hpp"

namespace quillo::shortcuts {

std::optional<PromptContext> command_context(const std::optional<std::string>& prompt,
                                             const std::optional<Json>& prompts) {
  if (!prompt) return std::nullopt;
  PromptContext context{*prompt, true};
  if (!prompts || !prompts->is_array()) return context;
  auto text_of = [](const Json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  // The id first; a name only when no id matches, so an id never loses to
  // a prompt named like it.
  const Json* found = nullptr;
  for (const char* key : {"id", "name"}) {
    for (const Json& entry : *prompts) {
      if (entry.is_object() && text_of(entry, key) == *prompt) {
        found = &entry;
        break;
      }
    }
    if (found) break;
  }
  if (!found) return context;
  if (auto id = text_of(*found, "id")) context.prompt_id = *id;
  auto use = found->find("useSelectedText");
  if (use != found->end() && use->is_boolean()) context.use_selected_text = use->get<bool>();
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
