#pragma once
// HTTP transfers of the whole program (the model client, the updater).
//
// All transfers of one engine run on one I/O thread that drives libcurl's
// multi interface. A stream spends nearly all its life waiting for the next
// event, so giving each transfer a thread (or a worker of the command pool)
// would tie up one thread per open request: a handful of stalled servers
// could then starve every other command. One thread multiplexing every socket
// costs nothing per waiting request, forwards each piece the moment it
// arrives, and lets a single place enforce the inactivity limits.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/common/timing.hpp"

namespace quillo::net {

enum class Method { Get, Post };

struct HttpRequest {
  Method method = Method::Get;
  std::string url;
  std::vector<std::string> headers;  // "Name: value"
  std::string body;                  // sent with POST
  // A transfer that receives no byte for this long ends with
  // inactivity_error(limit).
  std::chrono::milliseconds inactivity_limit = timing::kHttpInactivityLimit;
  // A body longer than this ends the transfer with body_too_large(cap),
  // before the excess reaches the handler (when the server announces the
  // length, before any of it does).
  std::optional<std::uint64_t> max_body_bytes;
  // A server can keep a transfer alive forever by sending a byte now and
  // then, under any inactivity limit. With a minimum rate the transfer ends
  // with too_slow(rate) once its average since the start falls below
  // `bytes_per_second`, counted after the first `grace` (so the deadline
  // grows with what has arrived: a large body may take its time).
  struct MinimumRate {
    std::uint64_t bytes_per_second = 0;
    std::chrono::milliseconds grace{0};
  };
  std::optional<MinimumRate> minimum_rate;
};

// Redirects are never followed by the engine: a caller that accepts them
// sees the status and the target, and decides whether the target is allowed.
struct ResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // as announced, if announced
  std::string redirect_url;                     // absolute; empty unless 3xx with Location
};

// Receives the events of one transfer. Calls come from the I/O thread, one at
// a time: on_head once when the final response head is complete, on_data for
// each piece of the body, then on_end exactly once, unless on_data returned
// false (the handler then has finished by itself and hears nothing more).
class TransferHandler {
 public:
  virtual ~TransferHandler() = default;
  virtual void on_head(const ResponseHead& head) = 0;
  virtual bool on_data(std::string_view piece) = 0;
  // nullopt: the body ended normally; otherwise a description of the failure
  // (it never contains request headers).
  virtual void on_end(const std::optional<std::string>& error) = 0;
};

// "no data received for 120 seconds" (or "... for 300 ms").
std::string inactivity_error(std::chrono::milliseconds limit);
// "the response is larger than 64 MiB" (or "... than 1000 bytes").
std::string body_too_large(std::uint64_t cap);
// "the server sends less than 16 KiB per second" (or "... 100 bytes ...").
std::string too_slow(std::uint64_t bytes_per_second);
// The description an aborted transfer ends with.
inline constexpr std::string_view kAborted = "the transfer was cancelled";

class HttpEngine {
 public:
  HttpEngine();
  // Ends every open transfer (on_end with an error) and stops the thread.
  ~HttpEngine();
  HttpEngine(const HttpEngine&) = delete;
  HttpEngine& operator=(const HttpEngine&) = delete;

  // Queues the transfer and returns at once. A transfer that cannot be
  // started ends at once with on_end(error), on the calling thread.
  void start(HttpRequest request, std::shared_ptr<TransferHandler> handler);

  // Ends the handler's transfer at once, closing its connection: on_end gets
  // kAborted unless the transfer has already ended. Any thread; a handler
  // that is gone, or was never started, is ignored.
  void abort(const std::weak_ptr<TransferHandler>& handler);

 private:
  struct Transfer;
  void run();
  void add_incoming();
  void abort_now(const std::vector<std::weak_ptr<TransferHandler>>& aborts);
  void collect_finished();
  void expire_idle();
  int wait_budget_ms() const;
  void finish(Transfer& transfer, const std::optional<std::string>& error);

  // The multi handle, once the first transfer has started the engine.
  void* started_multi();  // a CURLM*, or null when libcurl could not make one

  std::once_flag started_;
  std::atomic<void*> multi_{nullptr};  // CURLM*, used only by the I/O thread (and wakeup)
  std::mutex mutex_;
  std::vector<std::unique_ptr<Transfer>> incoming_;     // guarded by mutex_
  std::vector<std::weak_ptr<TransferHandler>> aborts_;  // guarded by mutex_
  bool stopping_ = false;                               // guarded by mutex_
  std::map<void*, std::unique_ptr<Transfer>> active_;   // I/O thread only
  std::thread thread_;
};

}  // namespace quillo::net
