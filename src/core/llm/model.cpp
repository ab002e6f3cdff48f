/*
 * Turns the caller's text into a request body and turns parsed responses back into answer text and
 * token counts. On the way out, the result of compose_input goes through create_request_body,
 * to_json and dump_compact. On the way back, extract_text_from_response and extract_usage search
 * the parsed document, and make_stats joins the usage with the elapsed time. The readers check the
 * kind of each value before using it, so an unexpected shape yields an empty result instead of an
 * exception.
 */
#include "core/llm/model.hpp"

#include <array>

#include "core/llm/text.hpp"

namespace quillo::llm {

const std::string_view kSystemInstructions =
    "You are an AI called Quillo. You should only return the result of whatever the user's prompt "
    "was. Never return more unncessary phrases such as 'here you go' etc. You should only ever "
    "return purely what the user asked for.";

namespace {

constexpr std::array<std::string_view, 3> kMinimalReasoningModels = {"gpt-5", "gpt-5-mini",
                                                                     "gpt-5-nano"};

// A count is usable only when the API wrote it as a plain non-negative
// integer; the parser gives exactly those the unsigned type (a fraction or an
// exponent makes a float, a minus sign a signed integer, and a value past the
// unsigned 64-bit range a float).
std::optional<std::uint64_t> count(const Json& usage, std::string_view key) {
  auto it = usage.find(key);
  if (it == usage.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<std::uint64_t>();
}

// All or nothing: {"total_tokens": 12, "input_tokens": 9} gives nullopt because the output count
// is missing. The total is taken as reported, not compared with the sum of the other two.
std::optional<TokenStats> usage_of(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto it = value.find("usage");
  if (it == value.end() || !it->is_object()) return std::nullopt;
  auto total = count(*it, "total_tokens");
  auto input = count(*it, "input_tokens");
  auto output = count(*it, "output_tokens");
  if (!total || !input || !output) return std::nullopt;
  return TokenStats{*total, *input, *output};
}

// Null stands for both "not an object" and "no such key", so lookups can be chained. The pointer
// leads into `value` and is good only while that document lives unchanged.
const Json* member(const Json& value, std::string_view key) {
  if (!value.is_object()) return nullptr;
  auto it = value.find(key);
  return it == value.end() ? nullptr : &*it;
}

// Non-empty strings of an "output_text" array joined by line feeds; nothing
// when the array holds none.
std::optional<std::string> join_output_text(const Json* array) {
  if (!array || !array->is_array()) return std::nullopt;
  std::string joined;
  bool any = false;
  for (const Json& element : *array) {
    if (!element.is_string()) continue;
    const auto& piece = element.get_ref<const std::string&>();
    if (piece.empty()) continue;
    // The separator goes before every kept piece but the first, so skipped elements leave no blank
    // lines: ["a", "", 5, "b"] gives "a\nb".
    if (any) joined.push_back('\n');
    joined += piece;
    any = true;
  }
  if (!any) return std::nullopt;
  return joined;
}

// Unlike join_output_text, this adds no separator: parts "Hel" and "lo" give "Hello". Items or
// parts of another shape are skipped.
std::string concat_output_items(const Json* array) {
  std::string text;
  if (!array || !array->is_array()) return text;
  for (const Json& item : *array) {
    const Json* content = member(item, "content");
    if (!content || !content->is_array()) continue;
    for (const Json& part : *content) {
      const Json* piece = member(part, "text");
      if (piece && piece->is_string()) text += piece->get_ref<const std::string&>();
    }
  }
  return text;
}

}  // namespace

OrderedJson to_json(const ReasoningConfig& value) {
  OrderedJson j = OrderedJson::object();
  j["effort"] = value.effort;
  return j;
}

OrderedJson to_json(const TextConfig& value) {
  OrderedJson j = OrderedJson::object();
  j["verbosity"] = value.verbosity;
  return j;
}

// The order of the assignments is the key order of the output. An unset option is left out
// entirely, not written as null.
OrderedJson to_json(const RequestBody& value) {
  OrderedJson j = OrderedJson::object();
  j["model"] = value.model;
  j["instructions"] = value.instructions;
  j["input"] = value.input;
  j["stream"] = value.stream;
  if (value.reasoning) j["reasoning"] = to_json(*value.reasoning);
  if (value.text) j["text"] = to_json(*value.text);
  return j;
}

OrderedJson to_json(const TokenStats& value) {
  OrderedJson j = OrderedJson::object();
  j["total"] = value.total;
  j["input"] = value.input;
  j["output"] = value.output;
  return j;
}

OrderedJson to_json(const GenerationStats& value) {
  OrderedJson j = OrderedJson::object();
  j["tokens"] = to_json(value.tokens);
  j["duration"] = value.duration;
  return j;
}

OrderedJson to_json(const GeneratedText& value) {
  OrderedJson j = OrderedJson::object();
  j["text"] = value.text;
  j["stats"] = to_json(value.stats);
  return j;
}

OrderedJson to_json(const StreamMessage& value) {
  OrderedJson j = OrderedJson::object();
  OrderedJson data = OrderedJson::object();
  if (const auto* token = std::get_if<TokenMessage>(&value)) {
    j["event"] = "Token";
    data["delta"] = token->delta;
  } else if (const auto* complete = std::get_if<CompleteMessage>(&value)) {
    j["event"] = "Complete";
    data = to_json(*complete);
  } else {
    // Reached only by the last alternative; a new kind of message needs its own branch above, or
    // std::get throws here.
    j["event"] = "Error";
    data["error"] = std::get<ErrorMessage>(value).error;
  }
  j["data"] = std::move(data);
  return j;
}

std::string dump_compact(const OrderedJson& value) {
  return value.dump(-1, ' ', false, OrderedJson::error_handler_t::replace);
}

std::string compose_input(std::string_view prompt_template, std::string_view text) {
  // Trimming only decides whether the template is blank; a template that is used goes in
  // untrimmed.
  if (trim_whitespace(prompt_template).empty()) return std::string(text);
  std::string input;
  // The 3 is the length of the separator " \n\n": "Fix:" and "teh" make 4 + 3 + 3 = 10 bytes.
  input.reserve(prompt_template.size() + 3 + text.size());
  input.append(prompt_template);
  input.append(" \n\n");
  input.append(text);
  return input;
}

bool uses_minimal_reasoning(std::string_view model) {
  for (std::string_view id : kMinimalReasoningModels) {
    // Whole ids are compared, case included, so "gpt-5-mini-x" does not match.
    if (model == id) return true;
  }
  return false;
}

RequestBody create_request_body(std::string_view model, std::string input, bool stream) {
  RequestBody body;
  body.model = std::string(model);
  body.instructions = std::string(kSystemInstructions);
  body.input = std::move(input);
  body.stream = stream;
  if (uses_minimal_reasoning(model)) {
    body.reasoning = ReasoningConfig{"minimal"};
    body.text = TextConfig{"low"};
  }
  return body;
}

std::optional<TokenStats> extract_usage(const Json& value) {
  // A direct usage object that fails the checks also falls through to the one under "response".
  if (auto direct = usage_of(value)) return direct;
  if (const Json* response = member(value, "response")) return usage_of(*response);
  return std::nullopt;
}

// The first place that yields text wins: "output_text", then the parts under "output", then
// "output_text" inside "response". With no text in these, the result is an empty string.
std::string extract_text_from_response(const Json& value) {
  if (auto joined = join_output_text(member(value, "output_text"))) return *joined;
  std::string items = concat_output_items(member(value, "output"));
  if (!items.empty()) return items;
  if (const Json* response = member(value, "response")) {
    if (auto joined = join_output_text(member(*response, "output_text"))) return *joined;
  }
  return {};
}

std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed) {
  // A negative count cast to unsigned would become an enormous duration.
  if (elapsed.count() < 0) return 0;
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
}

GenerationStats make_stats(const std::optional<TokenStats>& usage,
                    std::chrono::steady_clock::duration elapsed) {
  // Missing usage is reported as three zeros.
  return GenerationStats{usage.value_or(TokenStats{}), whole_milliseconds(elapsed)};
}

}  // namespace quillo::llm
