#pragma once
// The "updater" family: the windows' way to the update facility.

#include "core/app/commands.hpp"
#include "core/updater/updater.hpp"

namespace quillo::shell {

// updater.check {allowDowngrades?, headers?} → null or the found update;
// updater.download_and_install {onEvent} → null, with progress events on
// the channel.
void register_updater_commands(CommandTable& table, updater::Updater& updater);

}  // namespace quillo::shell
