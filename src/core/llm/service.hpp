#pragma once
// Answer generation against the Responses API: streaming with cancellation,
// and one-shot requests. One service per process; it owns the request
// registry and the I/O thread that carries every transfer.

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app/commands.hpp"
#include "core/common/result.hpp"
#include "core/common/timing.hpp"
#include "core/llm/model.hpp"
#include "core/llm/request_state.hpp"

namespace quillo::net {
class HttpEngine;
}

namespace quillo::llm {

inline constexpr std::string_view kDefaultBaseUrl = "https://api.openai.com";
// Lets tests, and users of compatible servers, point the client elsewhere.
inline constexpr std::string_view kBaseUrlVariable = "QUILLO_OPENAI_BASE_URL";
inline constexpr std::string_view kResponsesPath = "/v1/responses";

// A one-shot answer is read whole before it is parsed; this bounds the
// memory a misbehaving server can make us hold (also for error bodies).
inline constexpr std::size_t kMaxBodyBytes = std::size_t{64} * 1024 * 1024;

// Reads the address the user stored, for every request, so a change applies
// to the next one. nullopt: none stored (the default address is used).
using BaseUrlSource = std::function<Result<std::optional<std::string>>()>;

struct LlmConfig {
  std::string base_url = std::string(kDefaultBaseUrl);
  // Set when QUILLO_OPENAI_BASE_URL chose the address: it then wins over the
  // stored one (tests point the program at their server this way).
  bool base_url_from_environment = false;
  // The user's address (checked_user_base_url applies); empty: base_url only.
  BaseUrlSource stored_base_url;
  std::chrono::milliseconds inactivity_limit = timing::kLlmInactivityLimit;

  // The defaults, with the base address taken from QUILLO_OPENAI_BASE_URL
  // when that is set and not empty.
  static LlmConfig from_environment();
};

// What the window passes with every generation.
struct GenerationArgs {
  std::string api_key;
  std::string model;
  std::string prompt_template;
  std::string text;
};

namespace errors {
inline constexpr std::string_view kRequestFailed = "Request failed: ";
inline constexpr std::string_view kApiError = "API error (";
inline constexpr std::string_view kUnknownError = "Unknown error";
inline constexpr std::string_view kStreamError = "Stream error: ";
inline constexpr std::string_view kCancelled = "Request cancelled";
inline constexpr std::string_view kParseFailed = "Failed to parse response: ";
inline constexpr std::string_view kNotFound = "Request not found";
}  // namespace errors

class LlmService {
 public:
  explicit LlmService(LlmConfig config = LlmConfig::from_environment());
  // Ends every open request (streams get their final "Error") and stops the
  // I/O thread.
  ~LlmService();
  LlmService(const LlmService&) = delete;
  LlmService& operator=(const LlmService&) = delete;

  // Registers a streaming request, starts it and returns its id at once.
  // Every outcome reaches `channel`: "Token" messages, then exactly one
  // "Complete" or "Error".
  std::string stream(const GenerationArgs& args, std::shared_ptr<Channel> channel);

  // One-shot generation: `done` runs once with the whole answer, on the I/O
  // thread (or on the calling thread when the request cannot start).
  void generate_async(const GenerationArgs& args, std::function<void(Result<GeneratedText>)> done);

  // Sets the request's cancel flag and ends its transfer at once; the
  // stream's final message is then "Error" with "Request cancelled".
  Status cancel(const std::string& request_id);

  const RequestState& requests() const { return *requests_; }
  const LlmConfig& config() const { return config_; }

 private:
  LlmConfig config_;
  std::shared_ptr<RequestState> requests_;
  std::unique_ptr<net::HttpEngine> engine_;  // last: ends before what tasks use
};

}  // namespace quillo::llm
