// A worker's bounded wait for main-thread work: what happens to the work
// when the wait gives up, since the caller then acts on "timed out".
#include "core/runtime/main_call.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "platform/fake/fake_desktop.hpp"

namespace quillo {
namespace {

using namespace std::chrono_literals;

// Holds the fake main thread busy until released, as a long keystroke
// routine or a page would.
struct BusyMainThread {
  fake::FakeMainThread& main_thread;
  std::promise<void> release;
  std::promise<void> started;
  explicit BusyMainThread(fake::FakeMainThread& thread) : main_thread(thread) {
    auto until = release.get_future().share();
    main_thread.post([until, this] {
      started.set_value();
      until.wait();
    });
    started.get_future().wait();
  }
};

TEST(MainCall, WorkStillQueuedWhenTheWaitEndsNeverRuns) {
  fake::FakeMainThread main_thread;
  BusyMainThread busy(main_thread);
  std::atomic<bool> ran = false;
  auto result = call_on_main<int>(
      main_thread,
      [&]() -> Result<int> {
        ran = true;
        return 1;
      },
      50ms);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error_message(), main_call_errors::kTimedOut);
  busy.release.set_value();
  main_thread.drain();
  EXPECT_FALSE(ran) << "work the caller gave up on ran afterwards";
}

TEST(MainCall, WorkAlreadyRunningWhenTheWaitEndsGivesItsResult) {
  fake::FakeMainThread main_thread;
  std::promise<void> begun;
  std::promise<void> finish;
  auto finish_future = finish.get_future();
  auto caller = std::async(std::launch::async, [&] {
    return call_on_main<int>(
        main_thread,
        [&]() -> Result<int> {
          begun.set_value();
          finish_future.wait();  // outlasts the caller's bound
          return 7;
        },
        50ms);
  });
  begun.get_future().wait();
  // Past the caller's bound while the work runs; the work then returns.
  EXPECT_EQ(caller.wait_for(200ms), std::future_status::timeout);
  finish.set_value();
  auto result = caller.get();
  ASSERT_TRUE(result) << result.error_message();
  EXPECT_EQ(*result, 7);
}

}  // namespace
}  // namespace quillo
