#pragma once
// The one place that says which families make up the application's command
// table. The shell builds its table here, and so does the dump that the
// client's command map is checked against, so the two cannot drift apart.

#include "core/app/commands.hpp"
#include "core/llm/service.hpp"
#include "core/ports/autostart.hpp"
#include "core/ports/secret_store.hpp"
#include "core/store/store_service.hpp"
#include "core/updater/updater.hpp"
#include "shell/commands/shell_operations.hpp"

namespace quillo::shell {

// What the commands act on; everything must outlive the table's use.
struct CommandSources {
  ShellOperations& shell;
  store::StoreService& store;
  llm::LlmService& llm;
  ports::SecretStore& secrets;
  ports::Autostart& autostart;
  updater::Updater& updater;
};

// Every family but the desktop's, which comes with the desktop platform
// (register_desktop_commands).
void register_application_commands(CommandTable& table, const CommandSources& sources);

}  // namespace quillo::shell
