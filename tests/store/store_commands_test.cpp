#include "core/store/store_commands.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/app/permissions.hpp"
#include "core/ports/main_thread.hpp"
#include "core/runtime/worker_pool.hpp"
#include "store/store_test_support.hpp"

namespace quillo::store {
namespace {

using testing::read_bytes;
using testing::ScratchDir;

// None of the store operations may need the main thread.
class NoMainThread : public ports::MainThread {
 public:
  bool post(std::function<void()>) override { return false; }
  bool is_current() const override { return false; }
};

// Calls go through the real dispatcher and worker pool, as a window's would.
class StoreCommands : public ::testing::Test {
 protected:
  StoreCommands() : service_(scratch_.path()) { register_store_commands(table_, service_); }

  CommandResult call(const std::string& window, const std::string& command, Json args) {
    auto promise = std::make_shared<std::promise<CommandResult>>();
    auto future = promise->get_future();
    dispatcher_.dispatch(
        Call{window, command, std::move(args), nullptr},
        [promise](CommandResult result) { promise->set_value(std::move(result)); });
    if (future.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      return make_error("no answer within 10 s");
    }
    return future.get();
  }

  Json value(const std::string& window, const std::string& command, Json args) {
    auto result = call(window, command, std::move(args));
    EXPECT_TRUE(result) << command << ": " << result.error_message();
    return result ? *result : Json("<failed>");
  }

  ScratchDir scratch_;
  StoreService service_;
  CommandTable table_;
  Permissions permissions_ = Permissions::application_defaults();
  WorkerPool workers_{2};
  NoMainThread main_thread_;
  Dispatcher dispatcher_{table_, permissions_, workers_, main_thread_};
};

TEST_F(StoreCommands, BothWindowsAndTheCoreShareOneCopy) {
  const Json path = "prompts.json";
  EXPECT_EQ(
      value("main", "store.load", {{"path", path}, {"defaults", {{"prompts", Json::array()}}}}),
      nullptr);
  EXPECT_EQ(value("prompt", "store.load", {{"path", path}, {"defaults", {{"prompts", 5}}}}),
            nullptr);
  EXPECT_EQ(
      value("main", "store.set", {{"path", path}, {"key", "prompts"}, {"value", {{{"id", "a"}}}}}),
      nullptr);

  // Visible at once, before any save, to the other window and to the core.
  EXPECT_EQ(value("prompt", "store.get", {{"path", path}, {"key", "prompts"}}),
            Json({{"exists", true}, {"value", {{{"id", "a"}}}}}));
  EXPECT_EQ(*service_.get("prompts.json", "prompts"), Json::array({{{"id", "a"}}}));

  EXPECT_EQ(value("prompt", "store.save", {{"path", path}}), nullptr);
  EXPECT_EQ(Json::parse(read_bytes(scratch_.path() / "prompts.json")),
            Json({{"prompts", {{{"id", "a"}}}}}));
}

TEST_F(StoreCommands, ResultsHaveTheDocumentedShapes) {
  const Json path = "settings.json";
  EXPECT_EQ(value("main", "store.load", {{"path", path}}), nullptr);  // defaults omitted: {}
  EXPECT_EQ(value("main", "store.entries", {{"path", path}}), Json::object());
  EXPECT_EQ(value("main", "store.get", {{"path", path}, {"key", "theme"}}),
            Json({{"exists", false}, {"value", nullptr}}));

  EXPECT_EQ(value("main", "store.set", {{"path", path}, {"key", "beta"}, {"value", false}}),
            nullptr);
  EXPECT_EQ(value("main", "store.set", {{"path", path}, {"key", "theme"}, {"value", nullptr}}),
            nullptr);
  EXPECT_EQ(value("main", "store.get", {{"path", path}, {"key", "theme"}}),
            Json({{"exists", true}, {"value", nullptr}}));
  EXPECT_EQ(value("main", "store.keys", {{"path", path}}), Json::array({"beta", "theme"}));
  EXPECT_EQ(value("main", "store.entries", {{"path", path}}),
            Json({{"beta", false}, {"theme", nullptr}}));

  EXPECT_EQ(value("main", "store.delete", {{"path", path}, {"key", "theme"}}), true);
  EXPECT_EQ(value("main", "store.delete", {{"path", path}, {"key", "theme"}}), false);
  EXPECT_EQ(value("main", "store.clear", {{"path", path}}), nullptr);
  EXPECT_EQ(value("main", "store.keys", {{"path", path}}), Json::array());
}

TEST_F(StoreCommands, ServiceErrorsReachTheWindowAsTheirText) {
  EXPECT_EQ(call("prompt", "store.get", {{"path", "theme.json"}, {"key", "theme"}}).error_message(),
            "Store not loaded: theme.json");
  auto traversal = call("main", "store.load", {{"path", "../../.bashrc.json"}});
  ASSERT_FALSE(traversal);
  EXPECT_EQ(traversal.error_message().rfind("Invalid store name", 0), 0u);
}

}  // namespace
}  // namespace quillo::store
