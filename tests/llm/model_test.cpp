/*
 * Checks the parts of generation that need no connection: composing the input, building the
 * request body, writing messages as JSON, reading text and usage out of an answer, and making
 * stats and request ids. The larger tests are tables of input and expected result run through one
 * loop, which prints the case's name or input on a failure. Where key order is part of what is
 * promised, the JSON is compared as compact text; answers from the service are parsed first and
 * handed to the extract functions as values. The tests share no state, so their order does not
 * matter.
 */
#include "core/llm/model.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/llm/request_state.hpp"

namespace quillo::llm {
namespace {

using namespace std::chrono_literals;

// The joiner is a space and two line feeds, and the template alone decides whether it is added:
// "Fix" with an empty text still gives "Fix \n\n", while a template of nothing but white space,
// Unicode kinds included, leaves the text untouched.
TEST(ComposeInput, JoinsTemplateAndTextOnlyWhenTheTemplateHasContent) {
  struct Case {
    std::string_view template_text, text, expected;
  };
  const Case cases[] = {
      {"Fix this", "hello", "Fix this \n\nhello"},
      {"", "hello", "hello"},
      {" \n\t\n ", "hello", "hello"},
      {"\xC2\xA0\xE2\x80\xA8", "hello", "hello"},  // NBSP and LINE SEPARATOR only
      {"Fix\n", "t", "Fix\n \n\nt"},               // the template's own line feed stays
      {"  Fix  ", "t", "  Fix   \n\nt"},           // trimmed only for the test
      {"Fix", "", "Fix \n\n"},
      {"", "  text kept as is \n", "  text kept as is \n"},
  };
  for (const Case& c : cases) {
    // PrintToString quotes and escapes the template, so a case made of blanks or line feeds can
    // still be told apart in the failure output.
    EXPECT_EQ(compose_input(c.template_text, c.text), c.expected)
        << "template: " << testing::PrintToString(std::string(c.template_text));
  }
}

// The model id is compared whole and case-sensitively. A prefix test would wrongly take in
// "gpt-5.1" and the dated "gpt-5-mini-2025-08-07", and trimming would take in "gpt-5 ".
TEST(RequestBody, OptionsOnlyForTheThreeExactModelIds) {
  const std::pair<std::string_view, bool> cases[] = {
      {"gpt-5", true},
      {"gpt-5-mini", true},
      {"gpt-5-nano", true},
      {"gpt-5.1", false},
      {"gpt-4.1", false},
      {"GPT-5", false},
      {"gpt-5-mini-2025-08-07", false},
      {"gpt-5 ", false},
      {" gpt-5", false},
      {"", false},
  };
  for (const auto& [model, expected] : cases) {
    RequestBody body = create_request_body(model, "in", false);
    EXPECT_EQ(body.reasoning.has_value(), expected) << model;
    EXPECT_EQ(body.text.has_value(), expected) << model;
    // For other models the key has to be absent from the JSON, not present with a null value.
    EXPECT_EQ(to_json(body).contains("reasoning"), expected) << model;
  }
}

TEST(RequestBody, SerialisesCompactlyWithFixedKeyOrder) {
  // The instructions go through the same serialiser as the body, so the expected strings below
  // hold their escaped form whatever characters the constant contains.
  const std::string instructions = dump_compact(OrderedJson(std::string(kSystemInstructions)));
  EXPECT_EQ(
      dump_compact(to_json(create_request_body("gpt-5-nano", "a\"b\n\xE6\x97\xA5", true))),
      R"({"model":"gpt-5-nano","instructions":)" + instructions +
          R"(,"input":"a\"b\n日","stream":true,"reasoning":{"effort":"minimal"},"text":{"verbosity":"low"}})");
  // Without the two options the body ends at "stream", which is written out even when false.
  EXPECT_EQ(
      dump_compact(to_json(create_request_body("gpt-4.1", "x", false))),
      R"({"model":"gpt-4.1","instructions":)" + instructions + R"(,"input":"x","stream":false})");
  // 28 is the length of the expected sentence; the two have to change together.
  EXPECT_EQ(kSystemInstructions.substr(0, 28), "You are an AI called Quillo.");
}

TEST(StreamMessages, SerialiseWithFixedKeyOrder) {
  EXPECT_EQ(dump_compact(to_json(StreamMessage{TokenMessage{"h\xC3\xA9"}})),
            R"({"event":"Token","data":{"delta":"hé"}})");
  // The inner braces fill total, input and output in that order, then the duration: {{3, 2, 1},
  // 42}.
  EXPECT_EQ(
      dump_compact(to_json(StreamMessage{CompleteMessage{"hi", {{3, 2, 1}, 42}}})),
      R"({"event":"Complete","data":{"text":"hi","stats":{"tokens":{"total":3,"input":2,"output":1},"duration":42}}})");
  EXPECT_EQ(dump_compact(to_json(StreamMessage{ErrorMessage{"Request cancelled"}})),
            R"({"event":"Error","data":{"error":"Request cancelled"}})");
  EXPECT_EQ(dump_compact(to_json(GeneratedText{})),
            R"({"text":"","stats":{"tokens":{"total":0,"input":0,"output":0},"duration":0}})");
  // Large counts stay plain decimal integers.
  EXPECT_EQ(dump_compact(to_json(TokenStats{18446744073709551615ull, 0, 1})),
            R"({"total":18446744073709551615,"input":0,"output":1})");
}

// Usage is taken whole or not at all, first from the top level and then from under "response". An
// incomplete top-level object does not stop the second try, so {"total_tokens":1} beside a full
// response.usage gives {5, 4, 1}. Counts written as 3.0 or 3e0 are refused although they equal 3,
// and so is 18446744073709551616, one more than 64 bits can hold.
TEST(ExtractUsage, TakesOnlyWholeUsageOfPlainNonNegativeIntegers) {
  struct Case {
    const char* name;
    const char* json;
    std::optional<TokenStats> expected;
  };
  const Case cases[] = {
      {"complete", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3}})",
       TokenStats{10, 7, 3}},
      {"under response",
       R"({"response":{"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3}}})",
       TokenStats{10, 7, 3}},
      {"missing output", R"({"usage":{"total_tokens":10,"input_tokens":7}})", std::nullopt},
      {"fraction", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3.0}})",
       std::nullopt},
      {"exponent", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3e0}})",
       std::nullopt},
      {"negative", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":-3}})",
       std::nullopt},
      {"string", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":"3"}})",
       std::nullopt},
      {"null", R"({"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":null}})",
       std::nullopt},
      {"largest u64",
       R"({"usage":{"total_tokens":18446744073709551615,"input_tokens":0,"output_tokens":0}})",
       TokenStats{18446744073709551615ull, 0, 0}},
      {"past u64",
       R"({"usage":{"total_tokens":18446744073709551616,"input_tokens":0,"output_tokens":0}})",
       std::nullopt},
      {"incomplete usage, complete under response",
       R"({"usage":{"total_tokens":1},"response":{"usage":{"total_tokens":5,"input_tokens":4,"output_tokens":1}}})",
       TokenStats{5, 4, 1}},
      {"top level wins",
       R"({"usage":{"total_tokens":2,"input_tokens":1,"output_tokens":1},"response":{"usage":{"total_tokens":5,"input_tokens":4,"output_tokens":1}}})",
       TokenStats{2, 1, 1}},
      {"usage not an object", R"({"usage":[10,7,3]})", std::nullopt},
      {"not an object", R"([{"usage":{"total_tokens":10,"input_tokens":7,"output_tokens":3}}])",
       std::nullopt},
      {"response not an object", R"({"response":"usage"})", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_usage(Json::parse(c.json)), c.expected) << c.name;
  }
}

// A source that yields no text hands over to the next one. Strings of output_text are joined with
// a line feed, so ["a","","b"] gives "a\nb", but the parts under output are joined with nothing
// between them. A part counts by having a string "text"; its "type" may be missing.
TEST(ExtractText, TriesOutputTextThenOutputThenResponse) {
  struct Case {
    const char* name;
    const char* json;
    const char* expected;
  };
  const Case cases[] = {
      {"output_text joined, empties skipped", R"({"output_text":["a","","b"]})", "a\nb"},
      {"output_text non-strings skipped", R"({"output_text":["x",5,null,{"t":1},"y"]})", "x\ny"},
      {"only empty output_text falls through to output",
       R"({"output_text":[""],"output":[{"content":[{"text":"from output"}]}]})", "from output"},
      {"output_text wins over output",
       R"({"output_text":["T"],"output":[{"content":[{"text":"O"}]}]})", "T"},
      {"reasoning element adds nothing",
       R"({"output":[{"type":"reasoning","summary":[]},{"type":"message","content":[{"type":"output_text","text":"Hello, "},{"type":"output_text","text":"world"}]}]})",
       "Hello, world"},
      {"elements joined without separator",
       R"({"output":[{"content":[{"text":"A"}]},{"content":[{"text":"B"}]}]})", "AB"},
      {"parts without string text skipped",
       R"({"output":[{"content":[{"text":5},{"type":"refusal"},{"text":""},{"text":"ok"}]},{"content":"no"}]})",
       "ok"},
      {"response.output_text last", R"({"output":[],"response":{"output_text":["r1","r2"]}})",
       "r1\nr2"},
      {"output_text as a string counts for nothing", R"({"output_text":"abc"})", ""},
      {"none of the members", R"({"id":"resp_1"})", ""},
      {"not an object", R"(["a"])", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(extract_text_from_response(Json::parse(c.json)), c.expected) << c.name;
  }
}

TEST(Stats, DurationIsTruncatedToWholeMilliseconds) {
  // 1999999 ns is 1.999999 ms and gives 1, where rounding would give 2.
  EXPECT_EQ(whole_milliseconds(1999999ns), 1u);
  EXPECT_EQ(whole_milliseconds(2s + 999999ns), 2000u);
  // A negative duration becomes 0; converted straight to an unsigned count it would wrap to a huge
  // number.
  EXPECT_EQ(whole_milliseconds(-5ms), 0u);
  EXPECT_EQ(make_stats(std::nullopt, 7ms), (GenerationStats{{0, 0, 0}, 7}));
  EXPECT_EQ(make_stats(TokenStats{3, 2, 1}, 7ms), (GenerationStats{{3, 2, 1}, 7}));
}

TEST(RequestId, RandomVersion4InCanonicalLowerCase) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    std::string id = new_request_id();
    ASSERT_EQ(id.size(), 36u);
    for (std::size_t k = 0; k < id.size(); ++k) {
      if (k == 8 || k == 13 || k == 18 || k == 23) {
        ASSERT_EQ(id[k], '-') << id;
      } else {
        ASSERT_TRUE(std::isxdigit(static_cast<unsigned char>(id[k])) && !std::isupper(id[k])) << id;
      }
    }
    // Position 14 opens the third group and holds the version digit. Position 19 opens the fourth,
    // where the variant's two top bits are 10, which leaves 8, 9, a or b.
    EXPECT_EQ(id[14], '4') << id;
    EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
    seen.insert(id);
  }
  // Version 4 ids carry 122 random bits, so a repeat among 1000 points to a broken generator and
  // not to chance.
  EXPECT_EQ(seen.size(), 1000u);
}

}  // namespace
}  // namespace quillo::llm
