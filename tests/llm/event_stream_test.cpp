/*
 * Tests how the bytes of a streamed answer become text deltas, a final status and token counts.
 * Small helpers feed pieces into one decoder or stream and collect what comes out, so the same
 * input can be cut at different places. Tables pin the rules for single lines and for invalid
 * UTF-8. A recorded stream then has to give identical results for each way of cutting it in two,
 * and byte by byte. The last test covers the limit on a line that has not ended.
 */
#include "core/llm/event_stream.hpp"

#include <gtest/gtest.h>

#include "core/llm/text.hpp"

namespace quillo::llm {
namespace {

// The UTF-8 bytes of U+FFFD, the replacement character.
constexpr std::string_view kFFFD = "\xEF\xBF\xBD";

// One decoder sees all the pieces, so a character begun in one can end in the next. finish() comes
// last because only then is it known that a character left open will not be completed, and it
// turns into a replacement.
std::string decode_pieces(const std::vector<std::string>& pieces) {
  Utf8Decoder decoder;
  std::string out;
  for (const auto& p : pieces) decoder.decode(p, out);
  decoder.finish(out);
  return out;
}

// The table also fixes how many replacements appear. A sequence that starts correctly and breaks
// off gives one: E2 82 followed by "A" becomes one replacement and "A". Bytes that can never
// belong together give one each: C0 AF gives two, and the surrogate ED A0 80 gives three, because
// A0 may not follow ED. The byte that breaks a sequence is not swallowed but read afresh, as with
// C3 A9 after E6 97.
TEST(Utf8Decoder, SplitCharactersComeOutWholeAndInvalidBytesBecomeReplacements) {
  const std::string fffd(kFFFD);
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::string expected;
  };
  // Split literals end a byte escape or a raw string before the next part.
  // clang-format off
  const std::vector<Case> cases = {
      {"two-byte split", {"caf\xC3", "\xA9!"}, "caf\xC3\xA9!"},
      {"four-byte split 1|3", {"\xF0", "\x9F\x8E\x89"}, "\xF0\x9F\x8E\x89"},
      {"four-byte split 3|1", {"\xF0\x9F\x8E", "\x89"}, "\xF0\x9F\x8E\x89"},
      {"four-byte over three pieces", {"\xF0\x9F", "\x8E", "\x89x"}, "\xF0\x9F\x8E\x89x"},
      {"lone continuation", {"a\x80" "b"}, "a" + fffd + "b"},
      {"overlong", {"\xC0\xAF"}, fffd + fffd},
      {"surrogate", {"\xED\xA0\x80"}, fffd + fffd + fffd},
      {"above U+10FFFF", {"\xF4\x90\x80\x80"}, fffd + fffd + fffd + fffd},
      {"truncated then ASCII", {"\xE2\x82" "A"}, fffd + "A"},
      {"truncated across pieces then ASCII", {"\xE2", "\x82", "A"}, fffd + "A"},
      {"truncated at the end", {"ok\xE2\x82"}, "ok" + fffd},
      {"invalid lead", {"\xF5z"}, fffd + "z"},
      {"valid after invalid continuation", {"\xE6\x97", "\xC3\xA9"}, fffd + "\xC3\xA9"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(decode_pieces(c.pieces), c.expected) << c.name;
}

// White space inside the text stays, even the LINE SEPARATOR that is removed at the ends. A text
// of nothing but white space becomes empty.
TEST(TrimWhitespace, RemovesUnicodeWhiteSpaceAtBothEndsOnly) {
  // Split literals end a byte escape or a raw string before the next part.
  // clang-format off
  const std::pair<std::string_view, std::string_view> cases[] = {
      {" \t data: x \r", "data: x"},
      {"\xC2\xA0x y\xE2\x80\xA8", "x y"},  // NBSP ... LINE SEPARATOR
      {"\xE3\x80\x80", ""},                // IDEOGRAPHIC SPACE
      {"x\xC2\x85", "x"},                  // NEL
      {"\xC3\xA9 ", "\xC3\xA9"},           // a multi-byte letter is not white space
      {"a\xE2\x80\xA8" "b", "a\xE2\x80\xA8" "b"},
      {"", ""},
  };
  // clang-format on
  for (const auto& [in, out] : cases) EXPECT_EQ(trim_whitespace(in), out) << in;
}

struct FeedResult {
  std::vector<std::string> deltas;
  EventStream::Status status = EventStream::Status::Continue;
  std::string text;
  std::optional<TokenStats> usage;
};

// Stops at the first status other than Continue, as a reader of the stream would, and returns that
// status with the text and usage gathered so far.
FeedResult feed_all(const std::vector<std::string_view>& pieces) {
  EventStream stream;
  FeedResult result;
  for (std::string_view piece : pieces) {
    // The view is copied into a string at once, so the result does not depend on how long the
    // stream keeps the bytes behind it.
    result.status = stream.feed(piece, [&](std::string_view d) { result.deltas.emplace_back(d); });
    if (result.status != EventStream::Status::Continue) break;
  }
  result.text = stream.text();
  result.usage = stream.usage();
  return result;
}

// Has no line feed of its own: a line counts only once its end has arrived, so each case adds the
// ending it wants to test.
constexpr const char* kDelta = R"(data: {"type":"response.output_text.delta","delta":"Hi"})";

// A line that cannot be used is passed over without an error and the stream goes on; only the
// exact end marker changes the status. Nesting may reach 512 levels: the event's own object plus
// 511 arrays is read, while 512 arrays make 513 levels and the line is dropped. With duplicate
// keys the last one decides, so a later null delta suppresses the earlier "c".
TEST(EventLines, OnlyDataLinesWithKnownTypesCount) {
  using S = EventStream::Status;
  struct Case {
    const char* name;
    std::string body;
    std::vector<std::string> deltas;
    S status;
  };
  // Split literals end a byte escape or a raw string before the next part.
  // clang-format off
  const std::vector<Case> cases = {
      {"delta", std::string(kDelta) + "\n", {"Hi"}, S::Continue},
      {"empty delta is still sent",
       R"(data: {"type":"response.output_text.delta","delta":""})" "\n", {""}, S::Continue},
      {"blanks around the line", std::string("  ") + kDelta + " \t\n", {"Hi"}, S::Continue},
      {"CRLF ending", std::string(kDelta) + "\r\n\r\n", {"Hi"}, S::Continue},
      {"no blank after the colon",
       R"(data:{"type":"response.output_text.delta","delta":"Hi"})" "\n", {}, S::Continue},
      {"event field", "event: response.output_text.delta\n", {}, S::Continue},
      {"comment", ": keep-alive\n", {}, S::Continue},
      {"bare data", "data:\ndata: \n", {}, S::Continue},
      {"not JSON", "data: {nope\n", {}, S::Continue},
      {"JSON but not an object", R"(data: ["response.output_text.delta","Hi"])" "\n", {}, S::Continue},
      {"delta not a string",
       R"(data: {"type":"response.output_text.delta","delta":5})" "\n", {}, S::Continue},
      {"delta missing", R"(data: {"type":"response.output_text.delta"})" "\n", {}, S::Continue},
      {"type not a string", R"(data: {"type":1,"delta":"Hi"})" "\n", {}, S::Continue},
      {"nested fields do not count",
       R"(data: {"type":"response.output_text.delta","item":{"delta":"no","type":"x"},"delta":"yes"})" "\n",
       {"yes"}, S::Continue},
      {"the last of duplicate keys wins",
       R"(data: {"type":"x","type":"response.output_text.delta","delta":"a","delta":"b"})" "\n"
       R"(data: {"type":"response.output_text.delta","delta":"c","delta":null})" "\n",
       {"b"}, S::Continue},
      {"escaped text is decoded",
       R"(data: {"type":"response.output_text.delta","delta":"a\u00e9\"\\"})" "\n", {"a\u00e9\"\\"}, S::Continue},
      {"trailing garbage after the JSON",
       R"(data: {"type":"response.output_text.delta","delta":"a"} x)" "\n", {}, S::Continue},
      // The event's object is one level, the padding the rest.
      {"nested to the limit",
       R"(data: {"type":"response.output_text.delta","delta":"Hi","pad":)" +
           std::string(511, '[') + std::string(511, ']') + "}\n",
       {"Hi"}, S::Continue},
      {"nested past the limit is unreadable",
       R"(data: {"type":"response.output_text.delta","delta":"Hi","pad":)" +
           std::string(512, '[') + std::string(512, ']') + "}\n",
       {}, S::Continue},
      {"error events are ignored",
       R"(data: {"type":"error","message":"boom","delta":"x"})" "\n"
       R"(data: {"type":"response.failed","delta":"x"})" "\n",
       {}, S::Continue},
      {"done marker", "data: [DONE]\n", {}, S::Done},
      {"done marker with CR", "data: [DONE]\r\n", {}, S::Done},
      {"done marker needs the exact payload", "data:  [DONE]\ndata: [DONE] x\n", {}, S::Continue},
      {"done ends at once, later lines unread",
       std::string(kDelta) + "\ndata: [DONE]\n" + kDelta + "\n", {"Hi"}, S::Done},
      {"unterminated last line is never processed", std::string(kDelta) + "\n" + kDelta,
       {"Hi"}, S::Continue},
      {"unterminated done marker is never processed", "data: [DONE]", {}, S::Continue},
  };
  // clang-format on
  for (const Case& c : cases) {
    FeedResult r = feed_all({c.body});
    EXPECT_EQ(r.deltas, c.deltas) << c.name;
    EXPECT_EQ(r.status, c.status) << c.name;
    // The stream's collected text must equal the deltas joined in order, also when there were
    // none.
    std::string joined;
    for (const auto& d : c.deltas) joined += d;
    EXPECT_EQ(r.text, joined) << c.name;
  }
}

// Only a completed event counts, and only the usage inside its response. If that usage is
// incomplete, the earlier counts are cleared; if the event has no response at all, they are kept.
TEST(EventLines, UsageFollowsTheLatestCompletedEvent) {
  const std::string with_usage =
      R"(data: {"type":"response.completed","response":{"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3}}})"
      "\n";
  const std::string without_usage =
      R"(data: {"type":"response.completed","response":{"usage":{"total_tokens":10}}})"
      "\n";
  const std::string without_response = R"(data: {"type":"response.completed"})"
                                       "\n";
  const std::string top_level_usage =
      R"(data: {"type":"response.in_progress","usage":{"total_tokens":1,"input_tokens":1,"output_tokens":0}})"
      "\n";

  // The fields are in the order total, input, output, unlike the order in the answers of the
  // service.
  EXPECT_EQ(feed_all({with_usage}).usage, (TokenStats{10, 7, 3}));
  EXPECT_EQ(feed_all({with_usage, without_usage}).usage, std::nullopt);
  EXPECT_EQ(feed_all({with_usage, without_response}).usage, (TokenStats{10, 7, 3}));
  EXPECT_EQ(feed_all({top_level_usage}).usage, std::nullopt);
  // A completion does not end the stream.
  EXPECT_EQ(feed_all({with_usage, std::string(kDelta) + "\n"}).deltas,
            std::vector<std::string>{"Hi"});
}

// A recorded stream with multi-byte text, an unescaped U+2028 inside a JSON
// string, CRLF and LF endings, comments, and data after the end marker.
std::string recorded_stream() {
  // The text is inserted as it stands, so callers pass a complete JSON string with its quotes and
  // escapes. That lets the cases mix raw characters with escaped ones.
  auto delta = [](int seq, std::string_view text) {
    return R"(data: {"type":"response.output_text.delta","sequence_number":)" +
           std::to_string(seq) +
           R"(,"item_id":"msg_68a1f0c2d4e8","output_index":0,"content_index":0,"delta":)" +
           std::string(text) + R"(,"logprobs":[],"obfuscation":"k3JqZ"})";
  };
  std::vector<std::pair<std::string, const char*>> lines = {
      {"event: response.created", "\n"},
      {R"(data: {"type":"response.created","sequence_number":0,"response":{"id":"resp_68a1f0c2","object":"response","created_at":1755000000,"status":"in_progress","model":"gpt-4.1-2025-04-14","output":[],"usage":null}})",
       "\n"},
      {"", "\n"},
      {"event: response.in_progress", "\r\n"},
      {R"(data: {"type":"response.in_progress","sequence_number":1,"response":{"id":"resp_68a1f0c2","status":"in_progress","output":[],"usage":null}})",
       "\r\n"},
      {"", "\r\n"},
      {R"(data: {"type":"response.output_item.added","sequence_number":2,"output_index":0,"item":{"id":"msg_68a1f0c2d4e8","type":"message","status":"in_progress","content":[],"role":"assistant"}})",
       "\n"},
      {"", "\n"},
      {R"(data: {"type":"response.content_part.added","sequence_number":3,"item_id":"msg_68a1f0c2d4e8","output_index":0,"content_index":0,"part":{"type":"output_text","annotations":[],"text":""}})",
       "\n"},
      {"", "\n"},
      {": keep-alive", "\n"},
      {"event: response.output_text.delta", "\n"},
      {delta(4, R"("Voilà")"), "\n"},
      {"", "\n"},
      {delta(5, R"(" le café —")"), "\r\n"},
      {"", "\r\n"},
      {delta(6, R"(" 日本語の")"), "\n"},
      {delta(7, R"("テキスト 🎉")"), "\n"},
      {delta(8, "\"one\xE2\x80\xA8two\""), "\n"},
      {delta(9, R"("")"), "\n"},
      {delta(10, R"(" \"naïve\"\nnew line")"), "\n"},
      {delta(11, R"(" \u00e9\ud83d\ude00 ok.")"), "\n"},
      {"", "\n"},
      {R"(data: {"type":"response.output_text.done","sequence_number":12,"item_id":"msg_68a1f0c2d4e8","output_index":0,"content_index":0,"text":"whole text","logprobs":[]})",
       "\n"},
      {R"(data: {"type":"response.output_item.done","sequence_number":13,"output_index":0,"item":{"id":"msg_68a1f0c2d4e8","type":"message","status":"completed","role":"assistant"}})",
       "\n"},
      {R"(data: {"type":"response.completed","sequence_number":14,"response":{"id":"resp_68a1f0c2","status":"completed","output":[],"usage":{"input_tokens":36,"input_tokens_details":{"cached_tokens":0},"output_tokens":21,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":57}}})",
       "\n"},
      {"", "\n"},
      {"data: [DONE]", "\n"},
      {delta(15, R"("never seen")"), "\n"},
  };
  std::string out;
  for (const auto& [line, ending] : lines) out += line + ending;
  return out;
}

// Builds the closing message from the stream's own text and usage. The duration is left at its
// default, so it is written as 0 and the result can be compared as a fixed string.
std::string complete_message(const EventStream& stream) {
  return dump_compact(
      to_json(StreamMessage{CompleteMessage{stream.text(), make_stats(stream.usage(), {})}}));
}

TEST(RecordedStream, EverySplitIntoTwoPiecesGivesTheSameTokensAndCompletion) {
  const std::string body = recorded_stream();
  // Guards the loop below against a body that has shrunk to something trivial.
  ASSERT_GT(body.size(), 2000u);

  // Eight deltas, the sixth of them empty: it adds nothing to the text but is still delivered.
  const std::vector<std::string> expected_tokens = {
      "Voilà", " le café —",           " 日本語の", "テキスト 🎉", "one\xE2\x80\xA8two",
      "",      " \"naïve\"\nnew line", " é😀 ok."};
  const std::string expected_complete =
      R"({"event":"Complete","data":{"text":"Voilà le café — 日本語のテキスト 🎉one)"
      "\xE2\x80\xA8"
      R"(two \"naïve\"\nnew line é😀 ok.","stats":{"tokens":{"total":57,"input":36,"output":21},"duration":0}}})";

  // Appends to tokens without clearing it, so each run needs a fresh vector. Each run also gets a
  // new stream, so no state carries over from one cut to the next.
  auto run = [&](const std::vector<std::string_view>& pieces, std::vector<std::string>& tokens) {
    EventStream stream;
    EventStream::Status status = EventStream::Status::Continue;
    for (std::string_view piece : pieces) {
      status = stream.feed(piece, [&](std::string_view d) { tokens.emplace_back(d); });
      // After the end marker no further piece is fed, so a cut behind the marker must give the
      // same result as one before it.
      if (status != EventStream::Status::Continue) break;
    }
    EXPECT_EQ(status, EventStream::Status::Done);
    return complete_message(stream);
  };

  // The uncut body is checked first; if that fails, the fault is not in the handling of pieces and
  // the loop is not started.
  std::vector<std::string> whole_tokens;
  ASSERT_EQ(run({body}, whole_tokens), expected_complete);
  ASSERT_EQ(whole_tokens, expected_tokens);

  const std::string_view all(body);
  // Both ends are included, so an empty first and an empty last piece are tried too. In between,
  // the cuts fall inside multi-byte characters, between CR and LF, and within the end marker.
  for (std::size_t cut = 0; cut <= body.size(); ++cut) {
    std::vector<std::string> tokens;
    std::string complete = run({all.substr(0, cut), all.substr(cut)}, tokens);
    ASSERT_EQ(tokens, expected_tokens) << "cut at byte " << cut;
    ASSERT_EQ(complete, expected_complete) << "cut at byte " << cut;
  }

  // The views point into body, which must stay unchanged until the run is over.
  std::vector<std::string_view> bytes;
  for (std::size_t i = 0; i < body.size(); ++i) bytes.push_back(all.substr(i, 1));
  std::vector<std::string> tokens;
  EXPECT_EQ(run(bytes, tokens), expected_complete);
  EXPECT_EQ(tokens, expected_tokens);
}

TEST(EventStream, AnUnendedLinePastTheLimitStopsTheStream) {
  const std::string mib(1024 * 1024, 'x');
  EventStream stream;
  auto ignore = [](std::string_view) {};
  ASSERT_EQ(stream.feed("data: ", ignore), EventStream::Status::Continue);
  // With the six bytes of "data: " this makes 15 MiB + 6 bytes, still under the limit. The next
  // piece goes past 16 MiB.
  for (int i = 0; i < 15; ++i) ASSERT_EQ(stream.feed(mib, ignore), EventStream::Status::Continue);
  // 16 MiB + 6 bytes buffered without a line feed.
  EXPECT_EQ(stream.feed(mib, ignore), EventStream::Status::LineTooLong);

  // A long line that ends in time is read normally, and memory is given back.
  EventStream ok;
  std::vector<std::string> deltas;
  std::string line = R"(data: {"type":"response.output_text.delta","delta":")" +
                     std::string(4 * 1024 * 1024, 'y') + "\"}";
  // Cut into 64 KiB pieces. substr shortens the last one, since the line is 4 MiB plus a few bytes
  // of JSON.
  for (std::size_t at = 0; at < line.size(); at += 65536) {
    // These calls drop any delta on purpose: nothing may be delivered before the line has ended.
    ASSERT_EQ(ok.feed(std::string_view(line).substr(at, 65536), ignore),
              EventStream::Status::Continue);
  }
  // Only this call records deltas. The line feed completes the line, so the whole 4 MiB delta must
  // arrive here in one piece.
  ASSERT_EQ(ok.feed("\n", [&](std::string_view d) { deltas.emplace_back(d); }),
            EventStream::Status::Continue);
  ASSERT_EQ(deltas.size(), 1u);
  EXPECT_EQ(deltas[0].size(), 4u * 1024 * 1024);
}

}  // namespace
}  // namespace quillo::llm
