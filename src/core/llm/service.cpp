#include "core/llm/service.hpp"

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "core/common/json_input.hpp"
#include "core/common/text.hpp"
#include "core/llm/base_url.hpp"
#include "core/llm/event_stream.hpp"
#include "core/llm/text.hpp"
#include "core/net/http_engine.hpp"
#include "core/net/http_status.hpp"

namespace quillo::llm {

namespace {

using net::HttpRequest;
using net::ResponseHead;
using net::TransferHandler;
using Clock = std::chrono::steady_clock;

// A server may echo what it was sent; the key must not come back to the
// window inside an error text. Strings this short cannot be real keys, and
// replacing them would mangle ordinary words of the message.
constexpr std::size_t kMinRedactedKeyLength = 8;
constexpr std::string_view kRedacted = "[redacted]";

std::string redact(std::string text, std::string_view key) {
  if (key.size() < kMinRedactedKeyLength) return text;
  for (std::size_t at = text.find(key); at != std::string::npos;
       at = text.find(key, at + kRedacted.size())) {
    text.replace(at, key.size(), kRedacted);
  }
  return text;
}

std::string joined(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view p : parts) out.append(p);
  return out;
}

bool is_success(long status) { return status >= 200 && status <= 299; }

constexpr std::string_view kEndedEarly = "the answer ended early, before the server completed it";

std::string api_error(long status, std::string_view body) {
  return joined({errors::kApiError, net::status_text(status), "): ", body});
}

// The address for this request: the environment's when it set one, else the
// user's stored address (checked), else the default.
Result<std::string> base_url_for_request(const LlmConfig& config) {
  if (config.base_url_from_environment || !config.stored_base_url) {
    if (!starts_with_ignoring_case(config.base_url, "https://") &&
        !starts_with_ignoring_case(config.base_url, "http://")) {
      return make_error(std::string(kBaseUrlVariable) + " must begin with https:// or http://");
    }
    return config.base_url;
  }
  auto stored = config.stored_base_url();
  if (!stored) return make_error("could not read the API base URL: " + stored.error_message());
  if (!stored->has_value()) return config.base_url;
  return checked_user_base_url(**stored);
}

// The request both kinds of generation send. Fails only on input that would
// change the request's meaning or send the key where it must not go: a key
// that could smuggle extra header lines, or a refused base address.
Result<HttpRequest> build_request(const LlmConfig& config, const GenerationArgs& args,
                                  bool stream) {
  auto base_url = base_url_for_request(config);
  if (!base_url) return base_url.error();
  if (args.api_key.find_first_of(std::string_view("\r\n\0", 3)) != std::string::npos) {
    return make_error("the API key contains a line break or a NUL character");
  }
  std::string_view base = *base_url;
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);

  HttpRequest request;
  request.method = net::Method::Post;
  request.inactivity_limit = config.inactivity_limit;
  request.url = std::string(base) + std::string(kResponsesPath);
  request.headers = {"Authorization: Bearer " + args.api_key, "Content-Type: application/json"};
  request.body = dump_compact(to_json(
      create_request_body(args.model, compose_input(args.prompt_template, args.text), stream)));
  return request;
}

class StreamTask final : public TransferHandler {
 public:
  StreamTask(std::shared_ptr<RequestState> requests, std::string id,
             std::shared_ptr<Channel> channel, CancelFlag cancelled, Clock::time_point start,
             std::string api_key)
      : requests_(std::move(requests)),
        id_(std::move(id)),
        channel_(std::move(channel)),
        cancelled_(std::move(cancelled)),
        start_(start),
        api_key_(std::move(api_key)) {}

  void on_head(const ResponseHead& head) override {
    head_ = true;
    status_ = head.status;
  }

  bool on_data(std::string_view piece) override {
    if (finished_) return false;
    if (!is_success(status_)) {
      if (error_body_.size() + piece.size() > kMaxBodyBytes) {
        fail(api_error(status_, errors::kUnknownError));
        return false;
      }
      error_body_.append(piece);
      return true;
    }
    // The piece is dropped unread: a cancelled request shows nothing more.
    if (cancelled_->load()) {
      fail(std::string(errors::kCancelled));
      return false;
    }
    auto status = events_.feed(
        piece, [this](std::string_view delta) { send(TokenMessage{std::string(delta)}); });
    switch (status) {
      case EventStream::Status::Continue: return true;
      case EventStream::Status::Done: complete(); return false;
      case EventStream::Status::LineTooLong:
        fail(joined({errors::kStreamError, "an event line is longer than 16 MiB"}));
        return false;
    }
    return false;
  }

  void on_end(const std::optional<std::string>& error) override {
    if (finished_) return;
    if (error && cancelled_->load()) {
      // Also how a cancel ends a stream that is still waiting for its head.
      fail(std::string(errors::kCancelled));
    } else if (!head_) {
      fail(joined({errors::kRequestFailed, error.value_or("no response")}));
    } else if (!is_success(status_)) {
      fail(api_error(status_,
                     error ? std::string(errors::kUnknownError) : decode_utf8_lossy(error_body_)));
    } else if (error) {
      fail(joined({errors::kStreamError, *error}));
    } else if (!events_.completed()) {
      // A body without a length ends when the connection closes, and a
      // dropped connection looks the same: without the completion event the
      // text is only a part of the answer and must not pass for all of it.
      fail(joined({errors::kStreamError, kEndedEarly}));
    } else {
      complete();
    }
  }

 private:
  // The entry leaves the registry before the final message goes out, so a
  // window that has seen the end always gets "Request not found" after it.
  void fail(const std::string& message) {
    finished_ = true;
    requests_->remove(id_);
    send(ErrorMessage{redact(message, api_key_)});
  }

  void complete() {
    finished_ = true;
    GenerationStats stats = make_stats(events_.usage(), Clock::now() - start_);
    requests_->remove(id_);
    send(CompleteMessage{events_.text(), stats});
  }

  void send(const StreamMessage& message) { channel_->send(to_json(message)); }

  std::shared_ptr<RequestState> requests_;
  std::string id_;
  std::shared_ptr<Channel> channel_;
  CancelFlag cancelled_;
  Clock::time_point start_;
  std::string api_key_;
  bool head_ = false;
  long status_ = 0;
  bool finished_ = false;
  std::string error_body_;
  EventStream events_;
};

class OneShotTask final : public TransferHandler {
 public:
  using Done = std::function<void(Result<GeneratedText>)>;
  OneShotTask(Clock::time_point start, std::string api_key, Done done)
      : start_(start), api_key_(std::move(api_key)), done_(std::move(done)) {}

  void on_head(const ResponseHead& head) override {
    head_ = true;
    status_ = head.status;
  }

  bool on_data(std::string_view piece) override {
    if (finished_) return false;
    if (body_.size() + piece.size() > kMaxBodyBytes) {
      if (is_success(status_)) {
        fail(joined({errors::kParseFailed, "the response is larger than 64 MiB"}));
      } else {
        fail(api_error(status_, errors::kUnknownError));
      }
      return false;
    }
    body_.append(piece);
    return true;
  }

  void on_end(const std::optional<std::string>& error) override {
    if (finished_) return;
    if (!head_) {
      fail(joined({errors::kRequestFailed, error.value_or("no response")}));
    } else if (!is_success(status_)) {
      fail(api_error(status_,
                     error ? std::string(errors::kUnknownError) : decode_utf8_lossy(body_)));
    } else if (error) {
      fail(joined({errors::kParseFailed, *error}));
    } else {
      answer();
    }
  }

 private:
  void answer() {
    // Stray invalid bytes become U+FFFD rather than sinking the whole answer.
    JsonInput parsed = parse_json_input(decode_utf8_lossy(body_));
    if (!parsed.ok()) {
      fail(joined({errors::kParseFailed, parsed.error()}));
      return;
    }
    const Json& value = parsed.value;
    finished_ = true;
    GeneratedText response{extract_text_from_response(value),
                         make_stats(extract_usage(value), Clock::now() - start_)};
    done_(std::move(response));
  }

  void fail(const std::string& message) {
    finished_ = true;
    done_(make_error(redact(message, api_key_)));
  }

  Clock::time_point start_;
  std::string api_key_;
  Done done_;
  bool head_ = false;
  long status_ = 0;
  bool finished_ = false;
  std::string body_;
};

}  // namespace

LlmConfig LlmConfig::from_environment() {
  LlmConfig config;
  const char* base = std::getenv(std::string(kBaseUrlVariable).c_str());
  if (base && *base) {
    config.base_url = base;
    config.base_url_from_environment = true;
  }
  return config;
}

LlmService::LlmService(LlmConfig config)
    : config_(std::move(config)),
      requests_(std::make_shared<RequestState>()),
      engine_(std::make_unique<net::HttpEngine>()) {}

LlmService::~LlmService() { engine_.reset(); }

std::string LlmService::stream(const GenerationArgs& args, std::shared_ptr<Channel> channel) {
  const auto start = Clock::now();
  std::string id = new_request_id();
  auto request = build_request(config_, args, true);
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto task = std::make_shared<StreamTask>(requests_, id, std::move(channel), cancelled, start,
                                           args.api_key);
  // A cancel ends the transfer at once: a server that thinks for minutes
  // before its next byte must not keep the request, or its connection, open.
  std::weak_ptr<TransferHandler> handle = task;
  requests_->insert(id, cancelled, [engine = engine_.get(), handle] { engine->abort(handle); });
  if (!request) {
    task->on_end(request.error_message());
  } else {
    engine_->start(std::move(request).value(), task);
    // A cancel that came between the registration and the start found no
    // transfer to end; this one does.
    if (cancelled->load()) engine_->abort(handle);
  }
  return id;
}

void LlmService::generate_async(const GenerationArgs& args,
                                std::function<void(Result<GeneratedText>)> done) {
  const auto start = Clock::now();
  auto request = build_request(config_, args, false);
  auto task = std::make_shared<OneShotTask>(start, args.api_key, std::move(done));
  if (!request) {
    task->on_end(request.error_message());
  } else {
    engine_->start(std::move(request).value(), task);
  }
}

Status LlmService::cancel(const std::string& request_id) {
  if (requests_->cancel(request_id)) return ok_status();
  return make_error(std::string(errors::kNotFound));
}

}  // namespace quillo::llm
