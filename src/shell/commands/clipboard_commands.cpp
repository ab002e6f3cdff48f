#include <functional>
#include <optional>
#include <string>

#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"
#include "core/common/timing.hpp"
#include "core/runtime/main_call.hpp"
#include "shell/commands/families.hpp"

namespace quillo::shell {

void register_clipboard_commands(CommandTable& t, ShellOperations& shell) {
  using enum ArgType;
  const CommandFamily clipboard(t, family::kClipboard);
  // Through the port, which marks the text for a clipboard manager to keep
  // but does not hand it over: that runs a nested main loop until the
  // manager answers (seconds, or never), so it happens once, at exit.
  clipboard.add(
      {.name = "clipboard.write_text", .kind = CommandKind::Main, .args = {{"text", String}}},
      [s = &shell](const Invocation& inv) -> CommandResult {
        return to_command_result(s->clipboard().write_text(inv.string_arg("text")));
      });
  // Asked on the main thread, waited for on a worker: the owner of the
  // clipboard answers, and a nested main loop would let other calls run in
  // the middle of this one.
  clipboard.add(
      {.name = "clipboard.read_text", .result = shape::or_null(shape::string())},
      [s = &shell](const Invocation&) -> CommandResult {
        using Text = std::optional<std::string>;
        auto text = call_on_main_async<Text>(
            s->main_thread(),
            [s](std::function<void(Result<Text>)> done) {
              // No text (an empty clipboard, an image) is no error to the page.
              s->clipboard().request_text([done = std::move(done)](Result<std::string> read) {
                done(read ? Text(std::move(read).value()) : Text());
              });
            },
            timing::kPageClipboardReadTimeout);
        if (!text) {
          if (text.error_message() == main_call_errors::kNotRunning) {
            return make_error("Failed to read the clipboard: the application is shutting down");
          }
          if (text.error_message() == main_call_errors::kTimedOut) {
            return make_error(
                "Failed to read the clipboard: the application that owns it does not answer");
          }
          return text.error();
        }
        if (!*text) return Json(nullptr);
        return Json(**text);
      });
}

}  // namespace quillo::shell
