/*
 * Registers the commands that tell a page about the application and the system it runs on. Their
 * handlers ignore the invocation and answer with a string, either a constant or a value read from
 * uname.
 */
#include <sys/utsname.h>

#include "core/app/permissions.hpp"
#include "core/common/app_info.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

namespace {

Json constant(std::string_view text) { return Json(std::string(text)); }

Json os_value(bool arch) {
  utsname info{};
  // A failed uname yields the string "unknown", not an error, so the declared string result still
  // holds. The release is the kernel's, not the distribution's.
  if (uname(&info) != 0) return Json("unknown");
  return Json(std::string(arch ? info.machine : info.release));
}

// A constant of this build or system: answered at once, as a string.
CommandSignature text_constant(std::string name) {
  // Fields not named here keep their defaults, so these commands declare no arguments.
  return {.name = std::move(name), .kind = CommandKind::Sync, .result = shape::string()};
}

}  // namespace

void register_app_commands(CommandTable& t) {
  const CommandFamily app(t, family::kApp);
  app.add(text_constant("app.name"),
          [](const Invocation&) -> CommandResult { return constant(app_info::kProductName); });
  app.add(text_constant("app.version"),
          [](const Invocation&) -> CommandResult { return constant(app_info::version()); });
  app.add(text_constant("app.identifier"),
          [](const Invocation&) -> CommandResult { return constant(app_info::kBundleId); });

  // The family given here is what os.add registers under, separate from the application's own
  // above.
  const CommandFamily os(t, family::kOs);
  os.add(text_constant("os.type"),
         [](const Invocation&) -> CommandResult { return constant("linux"); });
  os.add(text_constant("os.platform"),
         [](const Invocation&) -> CommandResult { return constant("linux"); });
  os.add(text_constant("os.arch"),
         [](const Invocation&) -> CommandResult { return os_value(true); });
  os.add(text_constant("os.version"),
         [](const Invocation&) -> CommandResult { return os_value(false); });
}

}  // namespace quillo::shell
