#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <random>
#include <thread>

#include <gtest/gtest.h>

#include "core/store/store_service.hpp"
#include "store/crash_payload.hpp"
#include "store/store_test_support.hpp"

namespace quillo::store {
namespace {

using testing::crash_payload;
using testing::kCrashStore;
using testing::read_bytes;
using testing::ScratchDir;
using testing::temp_files_of;

constexpr int kKills = 200;
// A few whole saves long (one takes some milliseconds with its fsyncs), so
// kills land at every stage of a save: before the temp file, while writing,
// while flushing, around the rename.
constexpr int kMaxKillDelayMicros = 40000;
constexpr int kWriterStartTimeoutMs = 10000;

// Starts the writer and waits until it has loaded the store; -1 on failure.
pid_t start_writer(const std::filesystem::path& dir) {
  int ready[2];
  if (pipe(ready) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    dup2(ready[1], STDOUT_FILENO);
    close(ready[0]);
    close(ready[1]);
    execl(QUILLO_STORE_CRASH_WRITER, QUILLO_STORE_CRASH_WRITER, dir.c_str(),
          static_cast<char*>(nullptr));
    _exit(127);
  }
  close(ready[1]);
  pollfd wait_for{ready[0], POLLIN, 0};
  char byte = 0;
  bool started =
      pid > 0 && poll(&wait_for, 1, kWriterStartTimeoutMs) == 1 && read(ready[0], &byte, 1) == 1;
  close(ready[0]);
  if (!started && pid > 0) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return -1;
  }
  return pid;
}

TEST(StoreCrash, WriterKilledMidSaveLeavesWholeOldOrWholeNewContent) {
  ScratchDir scratch;
  const auto& dir = scratch.path();
  const auto file = dir / kCrashStore;
  const unsigned seed = std::random_device{}();
  SCOPED_TRACE("seed " + std::to_string(seed));
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> delay(0, kMaxKillDelayMicros);

  std::int64_t last_generation = 0;
  int kills_with_leftovers = 0;
  for (int round = 0; round < kKills; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    pid_t writer = start_writer(dir);
    ASSERT_GT(writer, 0) << "the writer did not start";
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ASSERT_EQ(kill(writer, SIGKILL), 0);
    int status = 0;
    ASSERT_EQ(waitpid(writer, &status, 0), writer);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the writer stopped by itself, exit code "
                                     << (WIFEXITED(status) ? WEXITSTATUS(status) : -1);

    if (!temp_files_of(dir, kCrashStore).empty()) ++kills_with_leftovers;
    if (!std::filesystem::exists(file)) {
      ASSERT_EQ(last_generation, 0) << "a saved file disappeared";
      continue;
    }
    const std::string bytes = read_bytes(file);
    Json content = Json::parse(bytes, nullptr, /*allow_exceptions=*/false);
    ASSERT_TRUE(content.is_object()) << "torn file of " << bytes.size() << " bytes";
    const std::int64_t generation = content.value("generation", std::int64_t{-1});
    ASSERT_GE(generation, last_generation) << "an older content came back";
    ASSERT_EQ(content.value("payload", std::string()), crash_payload(generation))
        << "payload of another generation";
    last_generation = generation;
  }
  // Otherwise the kills never hit a save and the test proved nothing.
  EXPECT_GT(last_generation, 0);
  EXPECT_GT(kills_with_leftovers, 0);

  // The next open clears what the killed saves left behind.
  StoreService store(dir);
  ASSERT_TRUE(store.load(kCrashStore));
  EXPECT_TRUE(temp_files_of(dir, kCrashStore).empty());
  EXPECT_EQ(*store.get(kCrashStore, "generation"), Json(last_generation));
}

}  // namespace
}  // namespace quillo::store
