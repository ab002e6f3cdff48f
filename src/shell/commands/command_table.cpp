/*
 * Fills one command table by calling the register function of each command family in turn, passing
 * along the source that family works on, if it needs one.
 */
#include "shell/commands/command_table.hpp"

#include "core/autostart/autostart_commands.hpp"
#include "core/keyring/keyring_commands.hpp"
#include "core/llm/commands.hpp"
#include "core/store/store_commands.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

void register_application_commands(CommandTable& table, const CommandSources& sources) {
  register_app_commands(table);
  register_event_commands(table, sources.shell);
  register_window_commands(table, sources.shell);
  // The clipboard handlers keep a pointer to the shell operations, so that object must outlive the
  // commands in the table.
  register_clipboard_commands(table, sources.shell);
  register_opener_commands(table);
  register_process_commands(table, sources.shell);
  store::register_store_commands(table, sources.store);
  llm::register_llm_commands(table, sources.llm);
  keyring::register_keyring_commands(table, sources.secrets);
  autostart::register_autostart_commands(table, sources.autostart);
  register_updater_commands(table, sources.updater);
}

}  // namespace quillo::shell
