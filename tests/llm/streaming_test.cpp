// Streaming generation end to end: the real table and dispatcher, the real
// HTTP client, and a scripted server on loopback.

#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <thread>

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
using testing::completed_event;
using testing::config_for;
using testing::delta_event;
using testing::RecordingChannel;

const std::vector<std::string> kSseHeaders = {"Content-Type: text/event-stream"};

// Builds the expected message as parsed JSON: token("A") is
// {"event":"Token","data":{"delta":"A"}}. An inner brace list that starts with a string is read as
// a key and its value.
Json token(std::string_view delta) { return {{"event", "Token"}, {"data", {{"delta", delta}}}}; }
Json error_message(std::string_view text) {
  return {{"event", "Error"}, {"data", {{"error", text}}}};
}

// The final "Complete", with the duration checked apart (it varies).
void expect_complete(const Json& message, std::string_view text, TokenStats tokens = {}) {
  // value() falls back to an empty string when "event" is missing, so a malformed message shows up
  // as a failed comparison with its dump.
  ASSERT_EQ(message.value("event", ""), "Complete") << message.dump();
  EXPECT_EQ(message["data"]["text"], text);
  EXPECT_EQ(message["data"]["stats"]["tokens"],
            Json({{"total", tokens.total}, {"input", tokens.input}, {"output", tokens.output}}));
  EXPECT_TRUE(message["data"]["stats"]["duration"].is_number_unsigned());
}

// Waits for the stream's end, then checks the end is final: exactly one
// final message, last, and the request gone from the registry.
void await_end(CommandHarness& harness, const RecordingChannel& channel, const std::string& id) {
  // A failed ASSERT leaves this helper only; the calling test goes on with its own checks.
  ASSERT_TRUE(channel.wait_for_final()) << "no final message";
  EXPECT_EQ(channel.final_count(), 1u);
  EXPECT_TRUE(testing::is_final(channel.last()));
  // Cancel serves as the probe: a finished id must be refused just as an unknown one is. It runs
  // right after the final message is seen, so the request has to be out of the registry by then.
  auto again = harness.cancel(id);
  ASSERT_FALSE(again.ok());
  EXPECT_EQ(again.error_message(), "Request not found");
}

TEST(Streaming, SendsTheExactRequestAndStreamsTokensWithUsage) {
  ScriptedHttpServer server([](const ReceivedRequest&, Script& s) {
    // The completion event brings the usage and [DONE] ends the stream. Both count as an end, yet
    // together they may produce just one "Complete".
    s.head(200, kSseHeaders)
        .chunk(delta_event("Hello"))
        .chunk(delta_event(", world"))
        .chunk(completed_event(12, 9, 3))
        .chunk("data: [DONE]\n")
        .end_chunks();
  });
  CommandHarness harness(config_for(server.base_url() + "/"));  // a trailing slash is fine
  auto channel = std::make_shared<RecordingChannel>();
  const std::string key = "sk-proj-Ab12 with blanks ";  // sent exactly as given
  std::string id = harness.start_stream(channel, "Teh text", key);
  ASSERT_EQ(id.size(), 36u);
  await_end(harness, *channel, id);

  auto messages = channel->messages();
  // Two tokens and one "Complete". The size is asserted first because the messages are indexed
  // below.
  ASSERT_EQ(messages.size(), 3u);
  EXPECT_EQ(messages[0], token("Hello"));
  EXPECT_EQ(messages[1], token(", world"));
  expect_complete(messages[2], "Hello, world", {12, 9, 3});

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const ReceivedRequest& r = requests[0];
  EXPECT_EQ(r.method, "POST");
  // The base address was given with a trailing slash, so this also shows that joining it to the
  // path leaves no double slash.
  EXPECT_EQ(r.target, "/v1/responses");
  // The raw header lines are searched so that the blank at the end of the key counts too.
  EXPECT_NE(std::find(r.header_lines.begin(), r.header_lines.end(), "Authorization: Bearer " + key),
            r.header_lines.end());
  EXPECT_EQ(r.header("Content-Type"), "application/json");
  // With an Expect header the client could hold the body back until the server gives a go-ahead,
  // which would delay the request.
  EXPECT_FALSE(r.has_header("Expect"));
  EXPECT_EQ(r.body, dump_compact(to_json(create_request_body(
                        "gpt-4.1", compose_input("Fix the grammar.", "Teh text"), true))));
  EXPECT_EQ(harness.service().requests().size(), 0u);
}

// How a body ends decides what the window is told: only the end marker or
// the completion event make the text an answer; any other end is an error,
// with the tokens already sent left as they were.
enum class Ending { Chunked, Close };
// Reported when the body stops without [DONE] or a completion event, even if the HTTP transfer
// itself ended properly.
constexpr std::string_view kEndedEarly =
    "Stream error: the answer ended early, before the server completed it";

// Pieces written with a pause between them, so the client reads them apart.
struct EndCase {
  const char* name;
  // Sent one by one, as HTTP chunks or as plain bytes depending on `ending`.
  std::vector<std::string> chunks;
  Ending ending;
  // The deltas the channel must have received, checked for failed streams as well.
  std::vector<std::string> tokens;
  std::string text;  // of the "Complete"; unused when `error` is set
  // Left at zero in the cases where no completion reports counts.
  TokenStats usage;
  std::string error;  // the "Error" text expected instead of "Complete"
};

TEST(Streaming, ChunkBoundariesLineEndingsAndStreamEnds) {
  const std::string nihon = delta_event("日本");  // 本 is E6 9C AC
  // Both characters begin with E6, so two bytes are searched for to find the second one. The
  // offset is that of its E6, and adding 1 cuts between E6 and 9C, which leaves neither chunk
  // valid UTF-8 by itself.
  const std::size_t split_utf8 = nihon.find("\xE6\x9C") + 1;
  const std::string hello = delta_event("Hello");
  const std::string done = completed_event(0, 0, 0);
  // The server's notice that the text is done. It is not the completion event, so a stream that
  // closes after it still counts as ended early.
  const std::string text_done =
      R"(data: {"type":"response.output_text.done","text":"A"})" "\n";
  const auto C = Ending::Chunked;
  const auto X = Ending::Close;
  // Lines are put together across chunks before they are read, and an event needs no blank line
  // after it: the CRLF case leaves it out after "B". Once [DONE] is read, "B" in the same chunk
  // and "C" in the next are ignored, so the text stays "A". Usage follows the latest completion:
  // {10, 7, 3} followed by one without counts ends as zeros. A last line without its line feed is
  // dropped, not guessed at.
  const std::vector<EndCase> cases = {
      {"line split across chunks", {hello.substr(0, 30), hello.substr(30), done}, C, {"Hello"},
       "Hello", {}, ""},
      {"UTF-8 character split across chunks",
       {nihon.substr(0, split_utf8), nihon.substr(split_utf8), done}, C, {"日本"}, "日本", {}, ""},
      {"CRLF line endings",
       {"data: {\"type\":\"response.output_text.delta\",\"delta\":\"A\"}\r\n\r\n",
        "data: {\"type\":\"response.output_text.delta\",\"delta\":\"B\"}\r\n", done},
       C, {"A", "B"}, "AB", {}, ""},
      {"[DONE] in the middle of a chunk ends at once",
       {delta_event("A") + "data: [DONE]\n" + delta_event("B"), delta_event("C")}, C, {"A"}, "A",
       {}, ""},
      {"unterminated last line is dropped", {delta_event("A"), done, delta_event("B").substr(0, 40)},
       C, {"A"}, "A", {}, ""},
      {"usage from the completion", {delta_event("x"), completed_event(10, 7, 3)}, C, {"x"}, "x",
       {10, 7, 3}, ""},
      {"a later completion without usage clears it",
       {completed_event(10, 7, 3), "data: {\"type\":\"response.completed\",\"response\":{}}\n"}, C,
       {}, "", {}, ""},
      {"completion, then the connection closes without [DONE]", {delta_event("A"), done}, X, {"A"},
       "A", {}, ""},
      {"closed after a delta", {delta_event("A")}, X, {"A"}, "", {}, std::string(kEndedEarly)},
      {"closed after the head only", {}, X, {}, "", {}, std::string(kEndedEarly)},
      {"closed after the text's own end, before the completion",
       {delta_event("A"), text_done}, X, {"A"}, "", {}, std::string(kEndedEarly)},
      {"a whole chunked body without the completion", {delta_event("A")}, C, {"A"}, "", {},
       std::string(kEndedEarly)},
      {"not an event stream", {"<html>hello</html>\n"}, C, {}, "", {}, std::string(kEndedEarly)},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
      if (c.ending == Ending::Chunked) {
        s.head(200, kSseHeaders);
        for (const auto& chunk : c.chunks) s.pause(20ms).chunk(chunk);
        // Ends the body properly as far as HTTP goes. The case without a completion event shows
        // that this is not enough to make the text an answer.
        s.end_chunks();
      } else {
        // No length and no chunks: the body ends where the connection does.
        s.head(200, kSseHeaders, quillo::testing::Framing::UntilClose);
        for (const auto& chunk : c.chunks) s.pause(20ms).send(chunk);
      }
    });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    // Checked before the outcome is looked at, because tokens already sent stay sent when the
    // stream fails later.
    EXPECT_EQ(channel->tokens(), c.tokens);
    if (c.error.empty()) {
      expect_complete(channel->last(), c.text, c.usage);
    } else {
      EXPECT_EQ(channel->last(), error_message(c.error));
    }
  }
}

TEST(Streaming, ErrorStatusBecomesOneErrorMessageWithTheBody) {
  const std::string key = "sk-live-0123456789abcdef";
  struct Case {
    int status;
    std::string body;
    std::string expected;
  };
  // The body is quoted as it came, whether JSON, plain text or empty. 599 has no standard reason
  // phrase, so the number stands alone in the brackets. In the last case the body contains the key
  // used for the request, and just that part is replaced.
  const std::vector<Case> cases = {
      {401, R"({"error":{"message":"Incorrect API key provided."}})",
       R"(API error (401 Unauthorized): {"error":{"message":"Incorrect API key provided."}})"},
      {429, "slow down", "API error (429 Too Many Requests): slow down"},
      {500, "", "API error (500 Internal Server Error): "},
      {599, "odd", "API error (599): odd"},
      // A server that echoes the key does not get it shown to the user.
      {401, "bad key " + key, "API error (401 Unauthorized): bad key [redacted]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    ScriptedHttpServer server(
        [&](const ReceivedRequest&, Script& s) { s.reply(c.status, c.body); });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel, "input", key);
    await_end(harness, *channel, id);
    // The whole list is compared, so a stray token or a second message would fail the test too.
    EXPECT_EQ(channel->messages(), std::vector<Json>{error_message(c.expected)});
  }
}

// The prefix tells how far the request got: "Request failed" before a response head, "API error"
// for an error status, "Stream error" once a successful stream has begun.
TEST(Streaming, FailuresBeforeAndDuringTheBody) {
  // Reads the last message; call it after await_end, when that message is the final one.
  auto first_error = [](const RecordingChannel& channel) {
    return channel.last()["data"]["error"].get<std::string>();
  };
  {
    SCOPED_TRACE("connection refused");
    CommandHarness harness(
        config_for("http://127.0.0.1:" + std::to_string(quillo::testing::unused_port())));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    ASSERT_EQ(id.size(), 36u);  // the id comes back even though the request fails
    await_end(harness, *channel, id);
    ASSERT_EQ(channel->messages().size(), 1u);
    EXPECT_EQ(first_error(*channel).rfind("Request failed: ", 0), 0u) << first_error(*channel);
  }
  {
    SCOPED_TRACE("connection drops in the middle of the body");
    ScriptedHttpServer server([](const ReceivedRequest&, Script& s) {
      // Chunk sizes are hexadecimal, so 40 announces 64 bytes, but only the 7 of "partial" follow.
      // The connection then ends inside a chunk, which is a transfer error and not an early but
      // orderly end.
      s.head(200, kSseHeaders).chunk(delta_event("A")).send("40\r\npartial");
    });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    EXPECT_EQ(channel->tokens(), std::vector<std::string>{"A"});
    EXPECT_EQ(first_error(*channel).rfind("Stream error: ", 0), 0u) << first_error(*channel);
  }
  {
    SCOPED_TRACE("error body cut short");
    // Again 64 bytes are announced, and 13 are sent. The status is already known and is kept,
    // while the incomplete body gives way to "Unknown error".
    ScriptedHttpServer server(
        [](const ReceivedRequest&, Script& s) { s.head(503).send("40\r\nhalf an error"); });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    EXPECT_EQ(
        channel->messages(),
        std::vector<Json>{error_message("API error (503 Service Unavailable): Unknown error")});
  }
  {
    SCOPED_TRACE("a line that never ends");
    ScriptedHttpServer server([](const ReceivedRequest&, Script& s) {
      s.head(200, kSseHeaders).chunk(delta_event("A")).chunk("data: ");
      const std::string mib(1024 * 1024, 'x');
      // 17 pieces of 1 MiB without a line feed make one line that passes the 16 MiB limit before
      // its end arrives. This keeps a client from buffering such a line without bound.
      for (int i = 0; i < 17; ++i) s.chunk(mib);
      s.chunk("\n").end_chunks();
    });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    EXPECT_EQ(channel->tokens(), std::vector<std::string>{"A"});
    EXPECT_EQ(first_error(*channel), "Stream error: an event line is longer than 16 MiB");
  }
  {
    SCOPED_TRACE("a key that would add header lines");
    ScriptedHttpServer server([](const ReceivedRequest&, Script& s) { s.reply(200, ""); });
    CommandHarness harness(config_for(server.base_url()));
    auto channel = std::make_shared<RecordingChannel>();
    // Copied into a header unchanged, the CR LF in this key would end the Authorization line and
    // begin another header.
    std::string id = harness.start_stream(channel, "input", "sk-abc\r\nX-Injected: 1");
    await_end(harness, *channel, id);
    EXPECT_EQ(first_error(*channel),
              "Request failed: the API key contains a line break or a NUL character");
    // The key is refused before a request reaches the server. The error names the problem without
    // repeating the key.
    EXPECT_TRUE(server.requests().empty());
  }
  {
    SCOPED_TRACE("a base address of another scheme");
    // The address is set directly in the configuration here, but the message names the environment
    // variable, which is where a user can change it.
    CommandHarness harness(config_for("file:///etc/passwd"));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    EXPECT_EQ(first_error(*channel),
              "Request failed: QUILLO_OPENAI_BASE_URL must begin with https:// or http://");
  }
}

// A server may think for minutes before its next byte; a cancel must not
// wait for it. The limit stays at its real value here, so only the cancel
// itself can end these streams within the test's wait.
TEST(Streaming, CancelOfAStalledStreamEndsItsTransferAtOnce) {
  struct Case {
    const char* name;
    bool token_first;  // the server sends the head and one token, then stalls
  };
  const Case cases[] = {
      {"stalled after a token", true},
      {"stalled before the head", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled from the server once it exists. The handler captures it by reference, so it has to be
    // set before the stream starts.
    std::shared_ptr<quillo::testing::Gate> closed;
    ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
      if (c.token_first) s.head(200, kSseHeaders).chunk(delta_event("A"));
      // Keeps the connection open without sending anything until the client closes it. The wait on
      // `closed` at the end of the loop then shows that the cancel really ended the transfer and
      // did not just report it.
      s.await_close(closed);
    });
    closed = server.gate();
    CommandHarness harness(config_for(server.base_url(), timing::kLlmInactivityLimit));
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    if (c.token_first) {
      // The token must have reached the channel before the cancel, or the case would not test a
      // stream stopped in its body.
      ASSERT_TRUE(channel->wait_for(1));
    } else {
      // No message reaches the channel before the head, so the server is asked instead whether the
      // request has arrived, for up to about 5 s.
      for (int i = 0; i < 500 && server.requests().empty(); ++i) std::this_thread::sleep_for(10ms);
      ASSERT_EQ(server.requests().size(), 1u);
    }
    ASSERT_TRUE(harness.cancel(id).ok());
    await_end(harness, *channel, id);
    // A cancelled stream still gets its one final message, so the receiver is not left waiting.
    EXPECT_EQ(channel->last(), error_message("Request cancelled"));
    EXPECT_EQ(channel->tokens().size(), c.token_first ? 1u : 0u);
    EXPECT_TRUE(closed->wait()) << "the server never saw the connection closed";
  }
}

TEST(Streaming, CancelOfAnUnknownIdIsRefused) {
  CommandHarness harness(config_for("http://127.0.0.1:1"));
  // The last id has the right form for a version 4 id, so it is refused because no such request
  // exists and not because of its shape.
  for (const char* id : {"", "not-an-id", "3f2b8c1e-0000-4000-8000-000000000000"}) {
    auto result = harness.cancel(id);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error_message(), "Request not found");
  }
}

// One table for both kinds of generation: the limit is the request's own
// setting, shortened here through the service's configuration.
TEST(Generation, AStalledServerHitsTheInactivityLimit) {
  struct Case {
    const char* name;
    bool stream;
    bool send_head;
    std::string expected_error;
  };
  // The limit is the same but the wording follows the phase. Before the head both kinds say
  // "Request failed"; in the body a stream says "Stream error", while a one-shot reports the stall
  // as a response it could not parse.
  const Case cases[] = {
      {"stream stalled after a token", true, true, "Stream error: no data received for 300 ms"},
      {"stream stalled before the head", true, false,
       "Request failed: no data received for 300 ms"},
      {"one-shot stalled before the head", false, false,
       "Request failed: no data received for 300 ms"},
      {"one-shot stalled in the body", false, true,
       "Failed to parse response: no data received for 300 ms"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<quillo::testing::Gate> never;
    ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
      if (c.send_head && c.stream) s.head(200, kSseHeaders).chunk(delta_event("A"));
      if (c.send_head && !c.stream) s.head(200).chunk("{\"output_text\":");
      // This gate is not opened in the test, so the 300 ms limit is what ends the request.
      s.wait(never);
    });
    never = server.gate();
    CommandHarness harness(config_for(server.base_url(), 300ms));
    // A one-shot has no channel or id, so its error comes back as the call's own result.
    if (!c.stream) {
      auto result = harness.generate();
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error_message(), c.expected_error);
      continue;
    }
    auto channel = std::make_shared<RecordingChannel>();
    std::string id = harness.start_stream(channel);
    await_end(harness, *channel, id);
    EXPECT_EQ(channel->last(), error_message(c.expected_error));
    EXPECT_EQ(channel->tokens().size(), c.send_head ? 1u : 0u);
  }
}

TEST(Streaming, ConcurrentStreamsKeepTheirOwnIdsAndMessages) {
  constexpr int kStreams = 24;
  // Each answer echoes the request's input, so a message that reached the
  // wrong channel shows.
  ScriptedHttpServer server([](const ReceivedRequest& r, Script& s) {
    // The input in the body is the composed one, template and joiner included, which is why the
    // expected tokens below begin with the template.
    std::string input = Json::parse(r.body)["input"];
    s.head(200, kSseHeaders);
    // The short pauses let the answers of the 24 streams overlap, which gives messages a chance to
    // be mixed up.
    for (int i = 0; i < 3; ++i) s.pause(5ms).chunk(delta_event(input + "/" + std::to_string(i)));
    s.chunk("data: [DONE]\n").end_chunks();
  });
  CommandHarness harness(config_for(server.base_url()));
  std::vector<std::shared_ptr<RecordingChannel>> channels;
  std::vector<std::string> ids;
  for (int i = 0; i < kStreams; ++i) {
    channels.push_back(std::make_shared<RecordingChannel>());
    ids.push_back(harness.start_stream(channels.back(), "text" + std::to_string(i)));
  }
  EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), std::size_t{kStreams});
  // Waiting for the streams one after another loses nothing, since each channel records its own
  // messages in the meantime.
  for (int i = 0; i < kStreams; ++i) {
    SCOPED_TRACE(i);
    await_end(harness, *channels[i], ids[i]);
    // For stream 3 this is "Fix the grammar. \n\ntext3", and its tokens are that string followed
    // by "/0", "/1" and "/2".
    std::string input = "Fix the grammar. \n\ntext" + std::to_string(i);
    EXPECT_EQ(channels[i]->tokens(),
              (std::vector<std::string>{input + "/0", input + "/1", input + "/2"}));
    // The usage is left at zero because these answers end with [DONE] and carry no completion
    // event.
    expect_complete(channels[i]->last(), input + "/0" + input + "/1" + input + "/2");
  }
  EXPECT_EQ(harness.service().requests().size(), 0u);
}

TEST(Streaming, StalledStreamsDoNotHoldWorkers) {
  // Far more stalled streams than the pool has workers; other commands must
  // still be answered while they wait.
  std::shared_ptr<quillo::testing::Gate> gate;
  ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
    s.head(200, kSseHeaders).chunk(delta_event("A")).wait(gate).end_chunks();
  });
  gate = server.gate();
  CommandHarness harness(config_for(server.base_url()));
  std::vector<std::shared_ptr<RecordingChannel>> channels;
  std::vector<std::string> ids;
  // Each start has to return its id while the earlier streams are still stalled. If a stream kept
  // its worker, the pool would run out after the first quarter of them.
  for (std::size_t i = 0; i < 4 * timing::kWorkerThreads; ++i) {
    channels.push_back(std::make_shared<RecordingChannel>());
    ids.push_back(harness.start_stream(channels.back()));
    ASSERT_EQ(ids.back().size(), 36u);
  }
  // One token on each channel proves that the streams are open and stalled, not still waiting to
  // be sent.
  for (auto& channel : channels) ASSERT_TRUE(channel->wait_for(1));
  // Unlike one-shots, streams stay registered while they run, so that they can be cancelled.
  EXPECT_EQ(harness.service().requests().size(), ids.size());
  auto other = harness.cancel("unknown");
  EXPECT_EQ(other.error_message(), "Request not found");
  gate->open();
  // The bodies end here without [DONE] or a completion, so the final messages are errors.
  // await_end accepts either kind, as this test is about the workers and the registry.
  for (std::size_t i = 0; i < ids.size(); ++i) await_end(harness, *channels[i], ids[i]);
  EXPECT_EQ(harness.service().requests().size(), 0u);
}

TEST(Streaming, DurationRunsFromTheCommandsStart) {
  ScriptedHttpServer server([](const ReceivedRequest&, Script& s) {
    // The pause comes before the head, so a clock started at the head or at the first token would
    // miss these 150 ms.
    s.pause(150ms).head(200, kSseHeaders).chunk(delta_event("A")).chunk(completed_event(1, 1, 0)).end_chunks();
  });
  CommandHarness harness(config_for(server.base_url()));
  auto channel = std::make_shared<RecordingChannel>();
  std::string id = harness.start_stream(channel);
  await_end(harness, *channel, id);
  // Only a lower bound is checked, since a busy machine may take longer.
  EXPECT_GE(channel->last()["data"]["stats"]["duration"].get<std::uint64_t>(), 150u);
}

TEST(Streaming, ArgumentsAreCheckedByTheCommandInterface) {
  CommandHarness harness(config_for("http://127.0.0.1:1"));
  // The channel is missing as well, but the error names promptTemplate alone.
  auto missing = harness.call("stream_llm", {{"apiKey", "k"}, {"model", "m"}, {"text", "t"}});
  EXPECT_EQ(missing.error_message(), "Command stream_llm missing required argument promptTemplate");
  auto no_channel = harness.call(
      "stream_llm",
      {{"apiKey", "k"}, {"model", "m"}, {"promptTemplate", ""}, {"text", "t"}, {"onMessage", 5}});
  // An empty promptTemplate counts as given, so what fails here is the number passed as the
  // channel.
  EXPECT_FALSE(no_channel.ok());
  auto wrong = harness.call("cancel_llm", {{"requestId", 7}});
  EXPECT_EQ(wrong.error_message(),
            "Command cancel_llm: invalid argument requestId: expected a string, got integer");
  // A call refused for its arguments must leave no entry behind in the registry.
  EXPECT_EQ(harness.service().requests().size(), 0u);
}

// The environment belongs to the whole process, so the steps have to run in this order, and the
// variable is removed again at the end to keep it from reaching other tests.
TEST(Config, BaseAddressComesFromTheEnvironment) {
  ::unsetenv("QUILLO_OPENAI_BASE_URL");
  EXPECT_EQ(LlmConfig::from_environment().base_url, "https://api.openai.com");
  ::setenv("QUILLO_OPENAI_BASE_URL", "", 1);
  // A variable that is set but empty counts as not set, so the default address applies.
  EXPECT_EQ(LlmConfig::from_environment().base_url, "https://api.openai.com");
  ::setenv("QUILLO_OPENAI_BASE_URL", "http://127.0.0.1:8080/proxy", 1);
  // A path in the address is kept, which allows a proxy that does not sit at the root.
  EXPECT_EQ(LlmConfig::from_environment().base_url, "http://127.0.0.1:8080/proxy");
  ::unsetenv("QUILLO_OPENAI_BASE_URL");
  // Ten minutes without data; the stall tests pass a shorter limit through their configuration.
  EXPECT_EQ(LlmConfig::from_environment().inactivity_limit, std::chrono::seconds(600));
}

}  // namespace
}  // namespace quillo::llm
