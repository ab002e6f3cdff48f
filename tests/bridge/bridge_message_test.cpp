// Messages from the pages, as the bridge decodes them before any command
// sees them.
#include <gtest/gtest.h>

#include "core/app/command_results.hpp"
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

// An answer a handler already holds as JSON text goes out as that text, its
// keys in the order written; in this process it reads back as the value.
TEST(BridgeReply, AnAnswerHeldAsTextIsSentAsItIs) {
  const std::string text = R"({"z":1,"a":[true,null,"\u00e9"]})";
  EXPECT_EQ(encode_reply(json_text_answer(text)), R"({"ok":true,"value":)" + text + "}");
  EXPECT_EQ(answer_value(json_text_answer(text)), Json::parse(text));
  EXPECT_EQ(encode_reply(Json{{"z", 1}}), R"({"ok":true,"value":{"z":1}})");
  EXPECT_FALSE(json_text_of(Json::binary({1, 2})));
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
