#pragma once
// Test doubles for the real command path: a channel that records what it is
// sent, a main thread of its own, and the table + dispatcher the shell uses.

#include <chrono>
#include <cstdlib>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/app/commands.hpp"
#include "core/app/permissions.hpp"
#include "core/llm/commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "platform/fake/fake_desktop.hpp"

namespace quillo::llm::testing {

inline constexpr std::chrono::seconds kTestWait{10};

// A service configuration aimed at a test server. The inactivity limit is
// short so that a test that goes wrong ends quickly instead of hanging.
inline LlmConfig config_for(const std::string& base_url,
                            std::chrono::milliseconds inactivity = std::chrono::seconds(5)) {
  // Loopback servers are reached directly, whatever proxy the shell names.
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
  LlmConfig config;
  config.base_url = base_url;
  config.inactivity_limit = inactivity;
  return config;
}

class RecordingChannel final : public Channel {
 public:
  void send(const Json& message) override;

  std::vector<Json> messages() const;
  // Waits until at least `count` messages have arrived (bounded).
  bool wait_for(std::size_t count, std::chrono::milliseconds limit = kTestWait) const;
  // Waits for a "Complete" or "Error" message (bounded).
  bool wait_for_final(std::chrono::milliseconds limit = kTestWait) const;

  // The "delta" of every "Token", in order.
  std::vector<std::string> tokens() const;
  // The last message; null when none arrived.
  Json last() const;
  std::size_t final_count() const;

  // Arrival instant of every message (for the latency benchmark).
  std::vector<std::chrono::steady_clock::time_point> arrivals() const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::vector<Json> messages_;
  std::vector<std::chrono::steady_clock::time_point> arrivals_;
};

bool is_final(const Json& message);

// One server-sent event line for a text delta, ended by a line feed.
std::string delta_event(std::string_view delta);
// A "response.completed" event line carrying the given usage.
std::string completed_event(std::uint64_t total, std::uint64_t input, std::uint64_t output);

// The llm commands in a real table, behind the real dispatcher.
class CommandHarness {
 public:
  explicit CommandHarness(LlmConfig config);
  ~CommandHarness();

  // Dispatches and waits (bounded) for the one reply.
  CommandResult call(const std::string& command, Json args,
                     std::map<std::int64_t, std::shared_ptr<Channel>> channels = {});

  // stream_llm with the usual arguments; returns the request id (or fails
  // the test).
  std::string start_stream(const std::shared_ptr<RecordingChannel>& channel,
                           std::string text = "input", std::string api_key = "sk-test-key-0123");
  CommandResult generate(std::string text = "input", std::string api_key = "sk-test-key-0123");
  CommandResult cancel(const std::string& id);

  LlmService& service() { return *service_; }

 private:
  fake::FakeMainThread main_thread_;
  WorkerPool workers_;
  Permissions permissions_;
  CommandTable table_;
  std::unique_ptr<LlmService> service_;
  std::unique_ptr<Dispatcher> dispatcher_;
  std::int64_t next_channel_ = 1;
};

}  // namespace quillo::llm::testing
