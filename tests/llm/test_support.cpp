/*
 * Runs commands through a real dispatcher from a test thread and records what they send back. A
 * call blocks until its one reply arrives or the wait runs out, while streamed messages arrive
 * separately through a channel that is looked up by a numeric id in the arguments. The recorder
 * keeps messages and their arrival times under one mutex and wakes waiting tests after each send.
 * Start a stream first, then wait on its channel, then read the recorded messages.
 */
#include "llm/test_support.hpp"

#include <future>

#include "core/common/timing.hpp"

namespace quillo::llm::testing {

void RecordingChannel::send(const Json& message) {
  {
    std::lock_guard lock(mutex_);
    messages_.push_back(message);
    // Pushed under the same lock as the message, so index i in both vectors belongs to the same
    // send.
    arrivals_.push_back(std::chrono::steady_clock::now());
  }
  // Notified after the lock is released, so a woken waiter can take the mutex at once. All waiters
  // wake because each may wait for a different condition.
  cv_.notify_all();
}

std::vector<Json> RecordingChannel::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

bool RecordingChannel::wait_for(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  // The predicate is tested before sleeping, so messages that arrived earlier count. A timeout
  // returns false unless the count has been reached by then.
  return cv_.wait_for(lock, limit, [&] { return messages_.size() >= count; });
}

bool is_final(const Json& message) {
  const auto& event = message.value("event", "");
  return event == "Complete" || event == "Error";
}

bool RecordingChannel::wait_for_final(std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return cv_.wait_for(lock, limit,
                      [&] { return std::any_of(messages_.begin(), messages_.end(), is_final); });
}

std::vector<std::string> RecordingChannel::tokens() const {
  std::vector<std::string> out;
  // Loops over a copy, so the lock is not held while the JSON is read.
  for (const Json& m : messages()) {
    if (m.value("event", "") == "Token") out.push_back(m["data"]["delta"].get<std::string>());
  }
  return out;
}

Json RecordingChannel::last() const {
  std::lock_guard lock(mutex_);
  return messages_.empty() ? Json() : messages_.back();
}

std::size_t RecordingChannel::final_count() const {
  // messages() takes the lock itself; holding the non-recursive mutex here as well would deadlock.
  auto all = messages();
  return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), is_final));
}

std::vector<std::chrono::steady_clock::time_point> RecordingChannel::arrivals() const {
  std::lock_guard lock(mutex_);
  return arrivals_;
}

std::string delta_event(std::string_view delta) {
  Json event = {{"type", "response.output_text.delta"}, {"delta", delta}};
  return "data: " + event.dump() + "\n";
}

std::string completed_event(std::uint64_t total, std::uint64_t input, std::uint64_t output) {
  Json event = {
      {"type", "response.completed"},
      {"response",
       {{"usage", {{"total_tokens", total}, {"input_tokens", input}, {"output_tokens", output}}}}}};
  return "data: " + event.dump() + "\n";
}

CommandHarness::CommandHarness(LlmConfig config)
    : workers_(timing::kWorkerThreads),
      permissions_(Permissions::application_defaults()),
      service_(std::make_unique<LlmService>(std::move(config))) {
  register_llm_commands(table_, *service_);
  dispatcher_ = std::make_unique<Dispatcher>(table_, permissions_, workers_, main_thread_);
}

CommandHarness::~CommandHarness() {
  // Streams still open end now, before the pool and channels go away.
  service_.reset();
}

CommandResult CommandHarness::call(const std::string& command, Json args,
                                   std::map<std::int64_t, std::shared_ptr<Channel>> channels) {
  // Shared with the reply callback, so a reply that comes after the timeout still finds a live
  // promise.
  auto promise = std::make_shared<std::promise<CommandResult>>();
  auto future = promise->get_future();
  Call c{"prompt", command, std::move(args),
         [channels](std::int64_t id) -> std::shared_ptr<Channel> {
           auto it = channels.find(id);
           return it == channels.end() ? nullptr : it->second;
         }};
  dispatcher_->dispatch(std::move(c),
                        [promise](CommandResult result) { promise->set_value(std::move(result)); });
  if (future.wait_for(kTestWait) != std::future_status::ready) {
    return make_error("test harness: no reply within the test's wait");
  }
  return future.get();
}

std::string CommandHarness::start_stream(const std::shared_ptr<RecordingChannel>& channel,
                                         std::string text, std::string api_key) {
  // Each stream gets a fresh id. The first sends {"__channel__": 1} and passes the map {1:
  // channel}, so looking up 1 finds this recorder.
  std::int64_t id = next_channel_++;
  Json args = {{"apiKey", api_key},
               {"model", "gpt-4.1"},
               {"promptTemplate", "Fix the grammar."},
               {"text", text},
               {"onMessage", {{"__channel__", id}}}};
  auto result = call("stream_llm", std::move(args), {{id, channel}});
  // An error or a reply that is not a string gives an empty id, which the caller has to check.
  if (!result || !result->is_string()) return {};
  return result->get<std::string>();
}

CommandResult CommandHarness::generate(std::string text, std::string api_key) {
  Json args = {
      {"apiKey", api_key}, {"model", "gpt-5-mini"}, {"promptTemplate", ""}, {"text", text}};
  return call("generate_llm", std::move(args));
}

CommandResult CommandHarness::cancel(const std::string& id) {
  return call("cancel_llm", {{"requestId", id}});
}

}  // namespace quillo::llm::testing
