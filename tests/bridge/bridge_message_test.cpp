// Messages from the pages, as the bridge decodes them before any command
// sees them.
#include <gtest/gtest.h>

#include "core/common/json_input.hpp"
#include "shell/bridge/codec.hpp"

namespace quillo::shell {
namespace {

// How many arrays are nested at the front of `value`, counted without
// recursion so that a failure cannot crash the test itself.
std::size_t array_depth(const Json& value) {
  std::size_t depth = 0;
  const Json* v = &value;
  while (v->is_array()) {
    ++depth;
    if (v->empty()) break;
    v = &v->front();
  }
  return depth;
}

TEST(BridgeMessage, NestingPastTheLimitIsRefusedLikeAnyMalformedMessage) {
  struct Case {
    std::size_t depth;  // of the whole message, its outer object counting as one
    bool accepted;
  };
  const Case cases[] = {{kMaxJsonDepth, true}, {kMaxJsonDepth + 1, false}, {100000, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    // The message and its "args" are two of the levels.
    std::size_t arrays = c.depth - 2;
    std::string text = R"({"cmd":"store.set","args":{"value":)" + std::string(arrays, '[') +
                       std::string(arrays, ']') + "}}";
    auto call = decode_bridge_message(text);
    if (c.accepted) {
      ASSERT_TRUE(call) << call.error_message();
      EXPECT_EQ(call->command, "store.set");
      EXPECT_EQ(array_depth(call->args["value"]), arrays);
    } else {
      ASSERT_FALSE(call);
      EXPECT_EQ(call.error_message(),
                "Bridge message refused: expected {cmd: string, args?: object}");
    }
  }
}

}  // namespace
}  // namespace quillo::shell
