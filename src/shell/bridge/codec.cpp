/*
 * Writes a command's result as the reply text for a page, and turns a page's message text into a
 * BridgeCall after checking its size and shape.
 */
#include "shell/bridge/codec.hpp"

#include "core/app/command_results.hpp"
#include "core/common/json_input.hpp"

namespace quillo::shell {

std::string encode_reply(const CommandResult& result) {
  if (!result.ok()) {
    Json reply = {{"ok", false}, {"error", result.error_message()}};
    // With the replace handler, invalid UTF-8 becomes U+FFFD; the default handler would throw.
    return reply.dump(-1, ' ', false, Json::error_handler_t::replace);
  }
  // Written around the value rather than built as one object: a reply can be
  // a whole store file, and copying it into an envelope costs as much again.
  if (auto text = json_text_of(result.value())) {
    std::string reply;
    // The opening part has 19 characters and the closing brace is one more, so 20 extra bytes hold
    // the whole envelope without a second allocation.
    reply.reserve(text->size() + 20);
    return reply.append(R"({"ok":true,"value":)").append(*text).append("}");
  }
  return R"({"ok":true,"value":)" +
         result.value().dump(-1, ' ', false, Json::error_handler_t::replace) + "}";
}

Result<BridgeCall> decode_bridge_message(std::string_view json_text) {
  if (json_text.size() > kMaxBridgeMessageBytes) {
    return make_error(std::string(bridge_errors::kTooLarge));
  }
  JsonInput parsed = parse_json_input(json_text);
  const auto refused = [] { return make_error(std::string(bridge_errors::kNotAMessage)); };
  if (!parsed.ok() || !parsed.value.is_object()) return refused();
  Json& message = parsed.value;
  for (const auto& [key, value] : message.items()) {
    // A misspelt key such as "arg" is refused, so the command does not run with its arguments
    // silently lost.
    if (key != "cmd" && key != "args") return refused();
  }
  auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string() || cmd->get_ref<const std::string&>().empty()) {
    return refused();
  }
  // Missing args and an explicit null both reach the command as null.
  BridgeCall call{cmd->get<std::string>(), Json(nullptr)};
  if (auto args = message.find("args"); args != message.end()) {
    if (!args->is_object() && !args->is_null()) return refused();
    call.args = *args;
  }
  return call;
}

}  // namespace quillo::shell
