/*
 * Passes the desktop logic's events and store reads on to the shell's own event bus and store.
 */
#include "shell/desktop_ports.hpp"

#include "shell/shell.hpp"

namespace quillo::shell {

Status ShellEventSink::emit(const EventDef& event, const Json& payload) {
  shell_.emit(event.name, payload);
  return ok_status();
}

Result<std::optional<Json>> ShellStoreReader::read_key(std::string_view file,
                                                       std::string_view key) {
  // The file is loaded before the key is looked up, and a failed load is returned as the error.
  Status loaded = shell_.store().load(file, Json::object());
  if (!loaded) return loaded.error();
  return shell_.store().get(file, key);
}

}  // namespace quillo::shell
