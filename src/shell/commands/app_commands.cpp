#include <sys/utsname.h>

#include "core/app/permissions.hpp"
#include "core/common/app_info.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

namespace {

Json constant(std::string_view text) { return Json(std::string(text)); }

Json os_value(bool arch) {
  utsname info{};
  if (uname(&info) != 0) return Json("unknown");
  return Json(std::string(arch ? info.machine : info.release));
}

}  // namespace

void register_app_commands(CommandTable& t) {
  t.add(shell_op(
      family::kApp, "app.name", CommandKind::Sync, {},
      [](const Invocation&) -> CommandResult { return constant(app_info::kProductName); }));
  t.add(shell_op(family::kApp, "app.version", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return constant(app_info::version()); }));
  t.add(shell_op(family::kApp, "app.identifier", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return constant(app_info::kBundleId); }));

  t.add(shell_op(family::kOs, "os.type", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return constant("linux"); }));
  t.add(shell_op(family::kOs, "os.platform", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return constant("linux"); }));
  t.add(shell_op(family::kOs, "os.arch", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return os_value(true); }));
  t.add(shell_op(family::kOs, "os.version", CommandKind::Sync, {},
                 [](const Invocation&) -> CommandResult { return os_value(false); }));
}

}  // namespace quillo::shell
