#pragma once
// The bridge's wire form: what a page posts and what it gets back. Pure
// functions, so the shapes can be tested without a page.

#include <cstddef>
#include <string>
#include <string_view>

#include "core/app/commands.hpp"
#include "core/common/json.hpp"
#include "core/common/result.hpp"

namespace quillo::shell {

// Bridge messages larger than this are refused unread.
inline constexpr std::size_t kMaxBridgeMessageBytes = 1024 * 1024;

// What a page is answered for a message refused before any command sees it.
namespace bridge_errors {
inline constexpr std::string_view kTooLarge = "Bridge message refused: larger than 1 MiB";
inline constexpr std::string_view kNotAMessage =
    "Bridge message refused: expected {cmd: string, args?: object}";
}  // namespace bridge_errors

// The bridge's answer to a call, as the page receives it.
std::string encode_reply(const CommandResult& result);

// Parses and checks one bridge message (size, shape). The error is the text
// the page receives.
struct BridgeCall {
  std::string command;
  Json args;
};
Result<BridgeCall> decode_bridge_message(std::string_view json_text);

}  // namespace quillo::shell
