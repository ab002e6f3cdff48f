#include "core/net/http_engine.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <climits>

#include "core/common/timing.hpp"

namespace quillo::net {

namespace {

using Clock = std::chrono::steady_clock;

void ensure_curl_initialised() {
  static std::once_flag once;
  // The process keeps libcurl for its whole life; there is no matching
  // cleanup because other threads may still hold handles at exit.
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

constexpr std::string_view kShuttingDown = "the application is shutting down";

// The engine's multi handle; null until the first transfer starts the engine.
CURLM* multi_of(const std::atomic<void*>& multi) {
  return static_cast<CURLM*>(multi.load(std::memory_order_acquire));
}

}  // namespace

std::string inactivity_error(std::chrono::milliseconds limit) {
  auto ms = limit.count();
  if (ms % 1000 == 0) return "no data received for " + std::to_string(ms / 1000) + " seconds";
  return "no data received for " + std::to_string(ms) + " ms";
}

std::string body_too_large(std::uint64_t cap) {
  constexpr std::uint64_t kMiB = 1024 * 1024;
  if (cap >= kMiB && cap % kMiB == 0) {
    return "the response is larger than " + std::to_string(cap / kMiB) + " MiB";
  }
  return "the response is larger than " + std::to_string(cap) + " bytes";
}

std::string too_slow(std::uint64_t bytes_per_second) {
  constexpr std::uint64_t kKiB = 1024;
  std::string rate = bytes_per_second >= kKiB && bytes_per_second % kKiB == 0
                         ? std::to_string(bytes_per_second / kKiB) + " KiB"
                         : std::to_string(bytes_per_second) + " bytes";
  return "the server sends less than " + rate + " per second";
}

struct HttpEngine::Transfer {
  CURL* easy = nullptr;
  curl_slist* headers = nullptr;
  HttpRequest request;
  std::shared_ptr<TransferHandler> handler;
  char error_buffer[CURL_ERROR_SIZE] = {};
  bool head = false;
  bool stopped = false;  // the handler finished by itself
  bool too_large = false;
  std::uint64_t received = 0;
  std::string location;  // the final head's Location header, as sent
  Clock::time_point started;
  Clock::time_point last_activity;

  // When the transfer must end if nothing more arrives: the inactivity limit
  // after the last byte, and, with a minimum rate, the moment the average
  // since the start falls below it.
  Clock::time_point deadline() const {
    Clock::time_point end = last_activity + request.inactivity_limit;
    if (const auto& rate = request.minimum_rate; rate && rate->bytes_per_second > 0) {
      auto earned = std::chrono::duration_cast<Clock::duration>(
          std::chrono::duration<double>(static_cast<double>(received) /
                                        static_cast<double>(rate->bytes_per_second)));
      end = std::min(end, started + std::max<Clock::duration>(rate->grace, earned));
    }
    return end;
  }
  std::string deadline_error(Clock::time_point now) const {
    if (now - last_activity >= request.inactivity_limit) {
      return inactivity_error(request.inactivity_limit);
    }
    return too_slow(request.minimum_rate->bytes_per_second);
  }

  ~Transfer() {
    if (easy) curl_easy_cleanup(easy);
    if (headers) curl_slist_free_all(headers);
  }

  void report_head() {
    if (head) return;
    ResponseHead info;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &info.status);
    curl_off_t length = -1;
    if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK &&
        length >= 0) {
      info.content_length = static_cast<std::uint64_t>(length);
    }
    if (info.status >= 300 && info.status < 400 && !location.empty()) {
      info.redirect_url = resolve_location();
    }
    head = true;
    handler->on_head(info);
  }

  // The Location header made absolute against the URL that answered.
  std::string resolve_location() const {
    char* effective = nullptr;
    curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective);
    CURLU* url = curl_url();
    std::string out;
    char* text = nullptr;
    if (url && effective && curl_url_set(url, CURLUPART_URL, effective, 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, location.c_str(), 0) == CURLUE_OK &&
        curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK) {
      out = text;
    }
    curl_free(text);
    curl_url_cleanup(url);
    return out;
  }

  std::string describe(CURLcode code) const {
    if (too_large || code == CURLE_FILESIZE_EXCEEDED) {
      return body_too_large(request.max_body_bytes.value_or(0));
    }
    if (error_buffer[0] != '\0') return error_buffer;
    return curl_easy_strerror(code);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    self->last_activity = Clock::now();
    if (self->head) return bytes;  // trailers and the like are not ours to read
    std::string_view line(data, bytes);
    if (line.rfind("HTTP/", 0) == 0) self->location.clear();  // a new head begins
    if (line.size() > 9 && curl_strnequal(line.data(), "location:", 9)) {
      std::string_view value = line.substr(9);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t'))
        value.remove_prefix(1);
      while (!value.empty() &&
             (value.back() == '\r' || value.back() == '\n' || value.back() == ' ')) {
        value.remove_suffix(1);
      }
      self->location = std::string(value);
    }
    if (line == "\r\n" || line == "\n") {
      // End of a head. Interim heads (1xx) and a proxy's answer to CONNECT
      // end the same way but are not the response, so wait for a final code.
      long code = 0;
      curl_easy_getinfo(self->easy, CURLINFO_RESPONSE_CODE, &code);
      if (code >= 200) self->report_head();
    }
    return bytes;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Transfer*>(user);
    size_t bytes = size * count;
    self->last_activity = Clock::now();
    if (self->stopped) return CURL_WRITEFUNC_ERROR;
    self->report_head();
    self->received += bytes;
    if (self->request.max_body_bytes && self->received > *self->request.max_body_bytes) {
      self->too_large = true;
      return CURL_WRITEFUNC_ERROR;
    }
    if (!self->handler->on_data(std::string_view(data, bytes))) {
      self->stopped = true;
      return CURL_WRITEFUNC_ERROR;
    }
    return bytes;
  }
};

// libcurl, its TLS library and the I/O thread are set up by the first
// transfer, not with the engine: most sessions never send one from some of
// the program's engines, and TLS set-up alone holds megabytes.
HttpEngine::HttpEngine() = default;

void* HttpEngine::started_multi() {
  std::call_once(started_, [this] {
    ensure_curl_initialised();
    void* multi = curl_multi_init();
    // Without a multi handle every start() fails at once; no thread to spin.
    if (!multi) return;
    multi_.store(multi, std::memory_order_release);
    thread_ = std::thread([this] { run(); });
  });
  return multi_of(multi_);
}

HttpEngine::~HttpEngine() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  CURLM* multi = multi_of(multi_);
  if (multi) curl_multi_wakeup(multi);
  if (thread_.joinable()) thread_.join();
  if (multi) curl_multi_cleanup(multi);
}

void HttpEngine::start(HttpRequest request, std::shared_ptr<TransferHandler> handler) {
  auto transfer = std::make_unique<Transfer>();
  transfer->request = std::move(request);
  transfer->handler = std::move(handler);
  auto* multi = static_cast<CURLM*>(started_multi());
  CURL* easy = multi ? curl_easy_init() : nullptr;
  if (!easy) {
    transfer->handler->on_end("could not create an HTTP transfer");
    return;
  }
  transfer->easy = easy;
  for (const std::string& header : transfer->request.headers) {
    transfer->headers = curl_slist_append(transfer->headers, header.c_str());
  }
  // libcurl would otherwise ask for "100 Continue" on larger bodies and
  // stall a second on servers that never answer it.
  transfer->headers = curl_slist_append(transfer->headers, "Expect:");

  const HttpRequest& req = transfer->request;
  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  if (req.method == Method::Post) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
  }
  if (req.max_body_bytes) {
    // Refuses an announced length over the cap before any of the body.
    curl_easy_setopt(easy, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(*req.max_body_bytes));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->headers);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.get());
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Each request gets a connection of its own, closed when it ends, so a
  // cancelled or failed request leaves nothing behind for the next one.
  curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
  curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
  // Certificate and host verification keep libcurl's defaults (on).

  {
    std::lock_guard lock(mutex_);
    if (!stopping_) {
      incoming_.push_back(std::move(transfer));
    }
  }
  if (transfer) {
    transfer->handler->on_end(std::string(kShuttingDown));
    return;
  }
  curl_multi_wakeup(multi);
}

void HttpEngine::abort(const std::weak_ptr<TransferHandler>& handler) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    aborts_.push_back(handler);
  }
  // Before the first transfer there is no thread to wake, and nothing to end.
  if (CURLM* multi = multi_of(multi_)) curl_multi_wakeup(multi);
}

void HttpEngine::run() {
  CURLM* multi = multi_of(multi_);
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) break;
    }
    add_incoming();
    int running = 0;
    curl_multi_perform(multi, &running);
    collect_finished();
    expire_idle();
    curl_multi_poll(multi, nullptr, 0, wait_budget_ms(), nullptr);
  }

  // Shutting down: nothing may be left waiting for an end that never comes.
  std::vector<std::unique_ptr<Transfer>> incoming;
  {
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
  }
  for (auto& [easy, transfer] : active_) {
    curl_multi_remove_handle(multi, static_cast<CURL*>(easy));
    finish(*transfer, std::string(kShuttingDown));
  }
  active_.clear();
  for (auto& transfer : incoming) finish(*transfer, std::string(kShuttingDown));
}

void HttpEngine::add_incoming() {
  std::vector<std::unique_ptr<Transfer>> incoming;
  std::vector<std::weak_ptr<TransferHandler>> aborts;
  {
    // Taken together: an abort queued after its transfer's start then
    // always finds that transfer active below.
    std::lock_guard lock(mutex_);
    incoming.swap(incoming_);
    aborts.swap(aborts_);
  }
  CURLM* multi = multi_of(multi_);
  for (auto& transfer : incoming) {
    transfer->started = transfer->last_activity = Clock::now();
    if (curl_multi_add_handle(multi, transfer->easy) != CURLM_OK) {
      finish(*transfer, std::string("could not start the HTTP transfer"));
      continue;
    }
    void* key = transfer->easy;
    active_.emplace(key, std::move(transfer));
  }
  abort_now(aborts);
}

void HttpEngine::abort_now(const std::vector<std::weak_ptr<TransferHandler>>& aborts) {
  CURLM* multi = multi_of(multi_);
  for (const auto& weak : aborts) {
    auto handler = weak.lock();
    if (!handler) continue;
    auto it = std::find_if(active_.begin(), active_.end(),
                           [&](const auto& entry) { return entry.second->handler == handler; });
    if (it == active_.end()) continue;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    active_.erase(it);
    // Removing an unfinished transfer closes its connection: the server
    // sees the client go away instead of a request left hanging.
    curl_multi_remove_handle(multi, transfer->easy);
    finish(*transfer, std::string(kAborted));
  }
}

void HttpEngine::collect_finished() {
  CURLM* multi = multi_of(multi_);
  int queued = 0;
  while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
    if (msg->msg != CURLMSG_DONE) continue;
    // The message does not survive the removal below: copy what we need.
    CURL* easy = msg->easy_handle;
    CURLcode result = msg->data.result;
    auto it = active_.find(easy);
    if (it == active_.end()) continue;
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    active_.erase(it);
    curl_multi_remove_handle(multi, easy);
    if (result == CURLE_OK) {
      finish(*transfer, std::nullopt);
    } else {
      finish(*transfer, transfer->describe(result));
    }
  }
}

void HttpEngine::expire_idle() {
  auto now = Clock::now();
  CURLM* multi = multi_of(multi_);
  for (auto it = active_.begin(); it != active_.end();) {
    if (now < it->second->deadline()) {
      ++it;
      continue;
    }
    std::unique_ptr<Transfer> transfer = std::move(it->second);
    it = active_.erase(it);
    curl_multi_remove_handle(multi, transfer->easy);
    finish(*transfer, transfer->deadline_error(now));
  }
}

int HttpEngine::wait_budget_ms() const {
  Clock::duration budget = timing::kHttpIoIdleWait;
  auto now = Clock::now();
  for (const auto& [easy, transfer] : active_) {
    budget = std::min(budget, transfer->deadline() - now);
  }
  // Round up so that the wake-up falls after the deadline, not just before.
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(budget).count();
  return static_cast<int>(std::clamp<long long>(ms, 0, INT_MAX));
}

void HttpEngine::finish(Transfer& transfer, const std::optional<std::string>& error) {
  if (transfer.stopped) return;
  transfer.stopped = true;
  if (!error && transfer.easy) transfer.report_head();
  transfer.handler->on_end(error);
}

}  // namespace quillo::net
