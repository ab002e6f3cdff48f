#pragma once
// How a command joins the table. Every family of operations, the core's and
// the shell's, adds its commands through a CommandFamily: what a page sees
// of the command (name, thread, arguments, answer) and the handler that
// runs it. The command-table dump prints the same facts for the pages'
// parity test, so nothing a page relies on is stated anywhere else.

#include <string>
#include <string_view>
#include <vector>

#include "core/app/commands.hpp"

namespace quillo {

struct CommandSignature {
  std::string name;
  CommandKind kind = CommandKind::Async;
  std::vector<ArgDef> args = {};
  Shape result = shape::null();
};

class CommandFamily {
 public:
  CommandFamily(CommandTable& table, std::string_view family) : table_(table), family_(family) {}

  void add(CommandSignature signature, CommandHandler handler) const;
  // For a command that answers later, through the reply it is handed.
  void add_deferred(CommandSignature signature, DeferredHandler handler) const;

 private:
  CommandTable& table_;
  std::string family_;
};

}  // namespace quillo
