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

namespace {

bool plain_word(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '_' || c == '.' || c == '/' || c == '-';
    if (!plain) return false;
  }
  return true;
}

std::string shell_word(const std::string& text) {
  if (plain_word(text)) return text;
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Prompt ids are made by the pages (UUIDs); anything else is refused rather
// than written into a command line.
bool valid_prompt_id(const std::string& id) {
  if (id.empty() || id.size() > 64) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-';
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string open_prompt_command_line(const std::string& program,
                                     const std::optional<std::string>& prompt_id) {
  std::string line = shell_word(program.empty() ? "quillo" : program) + " --open-prompt";
  if (prompt_id) line += " --prompt " + shell_word(*prompt_id);
  return line;
}

Status add_desktop_shortcut(DesktopServices& desktop, const std::string& shortcut,
                            const std::optional<std::string>& prompt_id,
                            const std::string& label) {
  if (!desktop.custom_shortcuts) {
    return make_error("This desktop's shortcuts cannot be set from Quillo");
  }
  auto accelerator = parse_accelerator(shortcut);
  if (!accelerator) return accelerator.error();
  if (prompt_id && !valid_prompt_id(*prompt_id)) {
    return make_error("Invalid prompt id: " + *prompt_id);
  }
  ports::CustomShortcut entry{
      .id = prompt_id ? "prompt-" + *prompt_id : std::string("open-prompt"),
      .name = label.empty() ? std::string("Quillo") : "Quillo: " + label,
      .command = open_prompt_command_line(desktop.program_path, prompt_id),
      .accelerator = *accelerator,
  };
  return desktop.custom_shortcuts->set(entry);
}

}  // namespace quillo::shortcuts
