// The updater's operations behind the real dispatcher: a release server that
// stalls must not take the command pool with it.

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "core/app/permissions.hpp"
#include "core/runtime/worker_pool.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "shell/commands/families.hpp"
#include "support/scripted_http_server.hpp"
#include "updater/updater_fixture.hpp"

namespace quillo::updater {
namespace {

using namespace std::chrono_literals;
using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;
using namespace quillo::updater::testing;

// Starts twice as many checks as there are workers and leaves all of them waiting on the server.
// If each check held a worker, the pool would be full and the ping could not be answered.
TEST(UpdaterCommands, StalledChecksHoldNoWorker) {
  ::setenv("no_proxy", "127.0.0.1,localhost", 1);
  // Declared before the server because the responder captures it by reference, and filled in
  // afterwards because the server makes the gate. No request is sent until it is set.
  std::shared_ptr<quillo::testing::Gate> stalled;
  ScriptedHttpServer server([&](const ReceivedRequest&, Script& s) {
    // The headers go out and the body is held back, so the client waits in the middle of a
    // response.
    s.head(200, {"Content-Type: application/json"}).wait(stalled);
  });
  stalled = server.gate();
  TempDir dir;
  UpdaterSettings settings = UpdaterSettings::from_build(make_installed_copy(dir.path(), "1.1.1"));
  settings.endpoint_template = server.base_url() + "/api/update";
  settings.current_version = "1.1.1";
  Updater updater(settings);  // the real limits: nothing ends these checks on its own

  CommandTable table;
  shell::register_updater_commands(table, updater);
  CommandFamily(table, family::kApp)
      .add({.name = "test.ping"}, [](const Invocation&) -> CommandResult { return Json("pong"); });
  Permissions permissions = Permissions::application_defaults();
  fake::FakeMainThread main_thread;
  WorkerPool workers(timing::kWorkerThreads);
  Dispatcher dispatcher(table, permissions, workers, main_thread);

  std::vector<std::future<CommandResult>> checks;
  for (std::size_t i = 0; i < 2 * timing::kWorkerThreads; ++i) {
    // The callback shares ownership of the promise, so it can still be set after this iteration
    // ends.
    auto check = std::make_shared<std::promise<CommandResult>>();
    checks.push_back(check->get_future());
    dispatcher.dispatch(Call{"main", "updater.check", Json::object(), nullptr},
                        [check](CommandResult r) { check->set_value(std::move(r)); });
  }
  // Every check is in the middle of its answer.
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (server.requests().size() < checks.size() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  // Reaching this count already shows more checks under way than there are workers.
  ASSERT_EQ(server.requests().size(), checks.size());

  std::promise<CommandResult> ping;
  dispatcher.dispatch(Call{"main", "test.ping", Json::object(), nullptr},
                      [&ping](CommandResult r) { ping.set_value(std::move(r)); });
  auto answered = ping.get_future();
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready) << "the stalled checks hold the pool";
  EXPECT_EQ(answered.get().value(), Json("pong"));
  // A zero wait only polls. It shows the ping was answered while every check was still pending.
  for (auto& check : checks) EXPECT_EQ(check.wait_for(0s), std::future_status::timeout);
  // The script ends here without sending a body, so the test asks only that each check finishes,
  // not that it succeeds.
  stalled->open();
  for (auto& check : checks) EXPECT_EQ(check.wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quillo::updater
