#include <gio/gio.h>

#include "core/app/permissions.hpp"
#include "shell/commands/families.hpp"
#include "shell/web_window.hpp"

namespace quillo::shell {

// Web, mail and telephone addresses only, so that a page cannot make the
// desktop run a local file or an arbitrary handler.
void register_opener_commands(CommandTable& t) {
  using enum ArgType;
  const CommandFamily opener(t, family::kOpener);
  opener.add({.name = "opener.open_url", .kind = CommandKind::Main, .args = {{"url", String}}},
             [](const Invocation& inv) -> CommandResult {
               std::string url = inv.string_arg("url");
               if (!is_external_link_scheme(url)) {
                 return make_error("Refusing to open a non-web address: " + url);
               }
               GError* error = nullptr;
               if (!g_app_info_launch_default_for_uri(url.c_str(), nullptr, &error)) {
                 std::string message = error ? error->message : "unknown error";
                 g_clear_error(&error);
                 return make_error("Failed to open " + url + ": " + message);
               }
               return Json(nullptr);
             });
}

}  // namespace quillo::shell
