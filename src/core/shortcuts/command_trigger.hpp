#pragma once
// The open flow started by a command instead of a key press: a key the
// user bound in the desktop's own settings to `quillo --open-prompt
// [--prompt ID]`, forwarded to the running instance.

#include <optional>
#include <string>

#include "core/common/json.hpp"
#include "core/prompt_window/prompt_window.hpp"

namespace quillo {

struct DesktopServices;

namespace shortcuts {

// The context a press of that prompt's shortcut carries. `prompt` names a
// stored prompt by its id, or else by its name; the context has the
// prompt's id and its "useSelectedText" (true when absent). A prompt not in
// `prompts` (the stored list) keeps the text given as its id: the page
// judges it. Without a prompt: none, as the universal shortcut.
std::optional<PromptContext> command_context(const std::optional<std::string>& prompt,
                                             const std::optional<Json>& prompts);

// Any thread. Reads the prompt list and runs the open flow on a worker, as
// the shortcut's release does; errors are printed.
void open_prompt_from_command(DesktopServices& desktop, std::optional<std::string> prompt_id);

// The command line a key bound in the desktop runs: `program --open-prompt
// [--prompt ID]`, each word quoted as a shell would need it (desktops split
// the line as a shell does).
std::string open_prompt_command_line(const std::string& program,
                                     const std::optional<std::string>& prompt_id);

// Main thread. Binds `shortcut` in the desktop's own custom shortcuts to the
// command that opens the prompt window (with the prompt whose id is given;
// `label` names it in the desktop's list). The command is made here, never
// taken from a page: the desktop runs it.
Status add_desktop_shortcut(DesktopServices& desktop, const std::string& shortcut,
                            const std::optional<std::string>& prompt_id,
                            const std::string& label);

}  // namespace shortcuts
}  // namespace quillo
