/*
 * Exposes text generation to the pages in two forms, plus a cancel. The streaming command answers
 * with what the service returns from its call, while the one-shot passes its reply on and returns
 * at once. Both read the same four arguments through one helper. The handlers hold the service by
 * reference, so it must outlive the command table.
 */
#include "core/llm/commands.hpp"

#include "core/app/command_family.hpp"
#include "core/app/command_results.hpp"
#include "core/app/permissions.hpp"

namespace quillo::llm {

namespace {

std::vector<ArgDef> generation_args() {
  return {{"apiKey", ArgType::String},
          {"model", ArgType::String},
          {"promptTemplate", ArgType::String},
          {"text", ArgType::String}};
}

// The struct is filled by position, so this order must follow its fields; the names must match
// generation_args().
GenerationArgs read_generation_args(const Invocation& inv) {
  return GenerationArgs{inv.string_arg("apiKey"), inv.string_arg("model"),
                        inv.string_arg("promptTemplate"), inv.string_arg("text")};
}

}  // namespace

void register_llm_commands(CommandTable& table, LlmService& service) {
  const CommandFamily core(table, family::kCore);
  std::vector<ArgDef> stream_args = generation_args();
  stream_args.push_back({"onMessage", ArgType::Channel});
  core.add({.name = "stream_llm", .args = std::move(stream_args), .result = shape::string()},
           [&service](const Invocation& inv) -> CommandResult {
             // Checked before the service is called, so no generation starts without a channel to
             // receive its messages.
             auto channel = inv.channel("onMessage");
             if (!channel)
               return make_error("Command stream_llm: the message channel is unavailable");
             // There is no error branch: whatever string the service returns becomes the command's
             // result.
             return Json(service.stream(read_generation_args(inv), std::move(channel)));
           });

  // Answered from the I/O thread when the transfer ends: a waiting one-shot
  // holds no worker, however many there are and however slow the server.
  core.add_deferred(
      {.name = "generate_llm", .args = generation_args(), .result = shape::named("GeneratedText")},
      [&service](const Invocation& inv, Reply reply) {
        // The arguments are read out before the handler returns, and the callback owns the reply,
        // so nothing in it depends on `inv` later. Either branch replies once, with the error or
        // the generated text.
        service.generate_async(read_generation_args(inv),
                               [reply = std::move(reply)](Result<GeneratedText> response) {
                                 if (!response) {
                                   reply(response.error());
                                 } else {
                                   reply(Json(to_json(*response)));
                                 }
                               });
      });

  // Passes on only the request's id; finding the matching request is left to the service.
  core.add({.name = "cancel_llm", .args = {{"requestId", ArgType::String}}},
           [&service](const Invocation& inv) -> CommandResult {
             return to_command_result(service.cancel(inv.string_arg("requestId")));
           });
}

}  // namespace quillo::llm
