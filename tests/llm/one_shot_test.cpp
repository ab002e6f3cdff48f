// One-shot generation end to end through the command path.

#include <gtest/gtest.h>

#include <future>

#include "core/llm/service.hpp"
#include "support/scripted_http_server.hpp"
#include "llm/test_support.hpp"

namespace quillo::llm {
namespace {

using namespace std::chrono_literals;
using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;
using testing::CommandHarness;
using testing::config_for;

TEST(OneShot, ReturnsTheAnswerWithUsage) {
  // The reasoning element comes first and must add nothing, and the two text parts must join into
  // "Fixed text." without a separator. The counts stand in another order than in the result, so
  // they have to be matched by name.
  const std::string answer =
      R"({"id":"resp_1","output":[{"type":"reasoning","summary":[]},{"type":"message","content":[{"type":"output_text","text":"Fixed "},{"type":"output_text","text":"text."}]}],)"
      R"("usage":{"input_tokens":20,"output_tokens":4,"total_tokens":24}})";
  // The pause gives the duration a lower bound to check: at least 100 ms pass before the answer is
  // sent.
  ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
    s.pause(100ms).reply(200, answer, {"Content-Type: application/json"});
  });
  CommandHarness harness(config_for(server.base_url()));
  auto result = harness.generate("teh text");
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ((*result)["text"], "Fixed text.");
  EXPECT_EQ((*result)["stats"]["tokens"], Json({{"total", 24}, {"input", 20}, {"output", 4}}));
  EXPECT_GE((*result)["stats"]["duration"].get<std::uint64_t>(), 100u);

  auto requests = server.requests();
  // An ASSERT, because the lines below index the first request.
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/v1/responses");
  EXPECT_EQ(requests[0].header("Authorization"), "Bearer sk-test-key-0123");
  // An empty template sends the text alone; the gpt-5 family gets its options.
  EXPECT_EQ(requests[0].body,
            dump_compact(to_json(create_request_body("gpt-5-mini", "teh text", false))));
  EXPECT_EQ(harness.service().requests().size(), 0u);  // one-shots are never registered
}

// A 2xx answer that parses is a success even when it holds no text. A 2xx body that does not parse
// is an error with the parser's reason, and another status is an error that quotes the status and
// the body unchanged.
TEST(OneShot, OutcomesByResponse) {
  struct Case {
    const char* name;
    int status;
    std::string body;
    bool ok;
    std::string expected;      // the text, or the error
    bool prefix_only = false;  // the error goes on with the parser's description
  };
  // In "caf\xC3" the byte C3 opens a two-byte character that the closing quote cuts off, so it is
  // replaced by U+FFFD, the bytes EF BF BD, and the rest of the answer survives. The 600 nested
  // arrays are well-formed JSON, refused for their depth alone.
  const std::vector<Case> cases = {
      {"no text members is an empty answer", 200, R"({"id":"resp_2"})", true, ""},
      {"answer with invalid bytes", 200, "{\"output_text\":[\"caf\xC3\"]}", true,
       "caf\xEF\xBF\xBD"},
      {"not JSON", 200, "<html>oops</html>", false, "Failed to parse response: ", true},
      {"empty 2xx body", 200, "", false, "Failed to parse response: ", true},
      {"nested past the limit", 200,
       R"({"output_text":)" + std::string(600, '[') + std::string(600, ']') + "}", false,
       "Failed to parse response: nested too deeply"},
      {"error status", 401, R"({"error":{"message":"Incorrect API key provided."}})", false,
       R"(API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided."}})"},
      {"error status, empty body", 502, "", false, "API error (502 Bad Gateway): "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server(
        [&](const ReceivedRequest&, Script& s) { s.reply(c.status, c.body); });
    CommandHarness harness(config_for(server.base_url()));
    auto result = harness.generate();
    if (c.ok) {
      ASSERT_TRUE(result.ok()) << result.error_message();
      // Key order is part of the answer's contract: "text", then "stats".
      EXPECT_EQ(result->dump(), Json({{"text", c.expected}, {"stats", (*result)["stats"]}}).dump());
      // An answer without usage reports zero counts and does not leave the member out.
      EXPECT_EQ((*result)["stats"]["tokens"], Json({{"total", 0}, {"input", 0}, {"output", 0}}));
    } else {
      ASSERT_FALSE(result.ok());
      if (c.prefix_only) {
        // Searching backwards from position 0 can match only at the very start, so this is a
        // "begins with" test. The size check after it makes sure that a description really follows
        // the prefix.
        EXPECT_EQ(result.error_message().rfind(c.expected, 0), 0u) << result.error_message();
        EXPECT_GT(result.error_message().size(), c.expected.size());
      } else {
        EXPECT_EQ(result.error_message(), c.expected);
      }
    }
  }
}

TEST(OneShot, ConnectionRefused) {
  CommandHarness harness(
      config_for("http://127.0.0.1:" + std::to_string(quillo::testing::unused_port())));
  auto result = harness.generate();
  ASSERT_FALSE(result.ok());
  // Only the prefix is compared, since the rest describes a connection failure in words that can
  // differ between systems.
  EXPECT_EQ(result.error_message().rfind("Request failed: ", 0), 0u) << result.error_message();
}

TEST(OneShot, WaitingRequestsHoldNoWorker) {
  // The handler captures this pointer by reference and reads it when a request arrives. It is
  // empty until the server exists, so it has to be assigned before the harness sends anything.
  std::shared_ptr<quillo::testing::Gate> gate;
  ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
    s.wait(gate).reply(200, R"({"output_text":["late"]})");
  });
  gate = server.gate();
  CommandHarness harness(config_for(server.base_url()));

  // Twice as many stalled one-shots as there are workers.
  const std::size_t stalled = 2 * timing::kWorkerThreads;
  std::vector<std::future<CommandResult>> waiting;
  for (std::size_t i = 0; i < stalled; ++i) {
    // generate() blocks its caller, so each call needs a thread of its own. Without
    // std::launch::async the call might be deferred until get(), and the server would not see it
    // in time.
    waiting.push_back(std::async(std::launch::async, [&] { return harness.generate(); }));
  }
  // Wait until the server holds all of them.
  for (int i = 0; i < 500 && server.requests().size() < stalled; ++i) {
    // At most 500 turns of 10 ms, about 5 s; the assertion below decides whether all requests
    // arrived.
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_EQ(server.requests().size(), stalled);
  // Other commands are still served meanwhile.
  EXPECT_EQ(harness.cancel("x").error_message(), "Request not found");

  // The gate has to open before the futures are read, because each get() waits for an answer that
  // the server is holding back.
  gate->open();
  for (auto& f : waiting) {
    auto result = f.get();
    ASSERT_TRUE(result.ok()) << result.error_message();
    EXPECT_EQ((*result)["text"], "late");
  }
  // Once they are answered, the next one goes through.
  EXPECT_TRUE(harness.generate().ok());
}

TEST(OneShot, AsyncFormAnswersWithoutHoldingTheCaller) {
  ScriptedHttpServer server(
      [](const ReceivedRequest&, Script& s) { s.reply(200, R"({"output_text":["a","b"]})"); });
  LlmService service(config_for(server.base_url()));
  std::promise<Result<GeneratedText>> promise;
  auto future = promise.get_future();
  // The callback hands its result over through the promise, so the test can wait for it from its
  // own thread.
  service.generate_async(GenerationArgs{"sk-test-key-0123", "gpt-4.1", "T", "x"},
                         [&](Result<GeneratedText> r) { promise.set_value(std::move(r)); });
  // The wait has a limit, so a callback that never comes fails the test and does not hang it.
  ASSERT_EQ(future.wait_for(testing::kTestWait), std::future_status::ready);
  auto result = future.get();
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_EQ(result->text, "a\nb");
}

}  // namespace
}  // namespace quillo::llm
