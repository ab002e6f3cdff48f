#pragma once
// The records exchanged with the Responses API and with the prompt window,
// and the pure functions that build a request and read a response. Nothing
// here performs I/O or keeps state.
//
// Every record serialises to compact JSON with a fixed key order: the window
// and tests compare bytes, so the order is part of the contract and the
// serialisers use OrderedJson.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/common/json.hpp"

namespace quillo::llm {

// The fixed system instructions of every request.
extern const std::string_view kSystemInstructions;

struct ReasoningConfig {
  std::string effort;
  bool operator==(const ReasoningConfig&) const = default;
};

struct TextConfig {
  std::string verbosity;
  bool operator==(const TextConfig&) const = default;
};

struct RequestBody {
  std::string model;
  std::string instructions;
  std::string input;
  bool stream = false;
  std::optional<ReasoningConfig> reasoning;
  std::optional<TextConfig> text;
};

struct TokenStats {
  std::uint64_t total = 0;
  std::uint64_t input = 0;
  std::uint64_t output = 0;
  bool operator==(const TokenStats&) const = default;
};

struct GenerationStats {
  TokenStats tokens;
  std::uint64_t duration = 0;  // whole milliseconds
  bool operator==(const GenerationStats&) const = default;
};

struct GeneratedText {
  std::string text;
  GenerationStats stats;
  bool operator==(const GeneratedText&) const = default;
};

// One message of a streaming generation.
struct TokenMessage {
  std::string delta;
};
using CompleteMessage = GeneratedText;
struct ErrorMessage {
  std::string error;
};
using StreamMessage = std::variant<TokenMessage, CompleteMessage, ErrorMessage>;

OrderedJson to_json(const ReasoningConfig& value);
OrderedJson to_json(const TextConfig& value);
OrderedJson to_json(const RequestBody& value);
OrderedJson to_json(const TokenStats& value);
OrderedJson to_json(const GenerationStats& value);
OrderedJson to_json(const GeneratedText& value);
OrderedJson to_json(const StreamMessage& value);

// Compact text of a serialised record. Invalid UTF-8 cannot throw here: it is
// replaced, so a stray byte never turns a reply into a crash.
std::string dump_compact(const OrderedJson& value);

// The template and the captured text joined into the request's input.
std::string compose_input(std::string_view prompt_template, std::string_view text);

// Whether the model id gets the low-latency reasoning and verbosity options.
bool uses_minimal_reasoning(std::string_view model);

RequestBody create_request_body(std::string_view model, std::string input, bool stream);

// Usage of a response (or of the "response" member of a stream event), taken
// only when all three counts are plain non-negative integers.
std::optional<TokenStats> extract_usage(const Json& value);

std::string extract_text_from_response(const Json& value);

// Elapsed time in whole milliseconds, truncated.
std::uint64_t whole_milliseconds(std::chrono::steady_clock::duration elapsed);

GenerationStats make_stats(const std::optional<TokenStats>& usage,
                    std::chrono::steady_clock::duration elapsed);

}  // namespace quillo::llm
