#pragma once
// The autostart.* operations: launch at login (the main window only, by the
// permission family "autostart").

#include "core/app/commands.hpp"
#include "core/ports/autostart.hpp"

namespace quillo::autostart {

// `autostart` must outlive the table's use.
void register_autostart_commands(CommandTable& table, ports::Autostart& autostart);

}  // namespace quillo::autostart
