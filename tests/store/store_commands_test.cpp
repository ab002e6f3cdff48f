#include "core/store/store_commands.hpp"

#include <chrono>
#include <future>

#include <gtest/gtest.h>

#include "core/app/command_results.hpp"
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
    return result ? answer_value(*result) : Json("<failed>");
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
  EXPECT_EQ(value("prompt", "store.get", {{"path", path}, {"key", "prompts"}})["value"],
            Json({{{"id", "a"}}}));
  EXPECT_EQ(*service_.get("prompts.json", "prompts"), Json::array({{{"id", "a"}}}));

  EXPECT_EQ(value("prompt", "store.save", {{"path", path}}), nullptr);
  EXPECT_EQ(Json::parse(read_bytes(scratch_.path() / "prompts.json")),
            Json({{"prompts", {{{"id", "a"}}}}}));
}

TEST_F(StoreCommands, ResultsHaveTheDocumentedShapes) {
  const Json path = "settings.json";
  EXPECT_EQ(value("main", "store.load", {{"path", path}}), nullptr);  // defaults omitted: {}
  EXPECT_EQ(value("main", "store.entries", {{"path", path}}), Json::object());
  const Json absent = value("main", "store.get", {{"path", path}, {"key", "theme"}});
  EXPECT_EQ(absent, Json({{"exists", false},
                          {"value", nullptr},
                          {"revision", absent["revision"]},
                          {"unchanged", false}}));

  EXPECT_EQ(value("main", "store.set", {{"path", path}, {"key", "beta"}, {"value", false}}),
            nullptr);
  EXPECT_EQ(value("main", "store.set", {{"path", path}, {"key", "theme"}, {"value", nullptr}}),
            nullptr);
  const Json stored_null = value("main", "store.get", {{"path", path}, {"key", "theme"}});
  EXPECT_EQ(stored_null["exists"], true);
  EXPECT_EQ(stored_null["value"], nullptr);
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

// Two windows read the list, each changes it and writes it back: only the
// first write finds what it read; the second hears so and must read again.
// A window may hand back the value it read or only its revision.
TEST_F(StoreCommands, CompareAndSetRefusesAWriteOverAChangeMadeSinceTheRead) {
  const Json path = "prompts.json";
  value("main", "store.load", {{"path", path}, {"defaults", {{"prompts", Json::array()}}}});
  const Json read = value("main", "store.get", {{"path", path}, {"key", "prompts"}});
  const auto cas = [&](const std::string& window, const Json& expected, const Json& list,
                       const std::string& key = "prompts") {
    return value(window, "store.compare_and_set",
                 {{"path", path}, {"key", key}, {"expected", expected}, {"value", list}});
  };
  const Json by_value = {{"exists", read["exists"]}, {"value", read["value"]}};
  const Json by_revision = {{"revision", read["revision"]}};
  for (const Json& expected : {by_value, by_revision}) {
    SCOPED_TRACE(expected.dump());
    ASSERT_TRUE(service_.set("prompts.json", "prompts", read["value"]));
    const Json before = value("main", "store.get", {{"path", path}, {"key", "prompts"}});
    const Json current = expected.contains("revision")
                             ? Json({{"revision", before["revision"]}})
                             : Json({{"exists", true}, {"value", before["value"]}});
    const Json a = Json::array({{{"id", "a"}, {"name", "A"}}});
    const Json first = cas("main", current, a);
    EXPECT_EQ(first["written"], true);
    EXPECT_NE(first["revision"], before["revision"]);
    const Json second = cas("prompt", current, Json::array({{{"id", "b"}}}));
    EXPECT_EQ(second, Json({{"written", false}, {"revision", first["revision"]}}));
    EXPECT_EQ(*service_.get("prompts.json", "prompts"), a) << "the later write replaced the change";
  }

  // The same value with its keys in another order still matches.
  const Json reordered = {{"exists", true}, {"value", Json::array({{{"name", "A"}, {"id", "a"}}})}};
  EXPECT_EQ(cas("prompt", reordered, Json::array({{{"id", "a"}}, {{"id", "b"}}}))["written"], true);

  // Absent keys: only an "absent" expectation matches.
  EXPECT_EQ(cas("main", Json({{"exists", true}, {"value", nullptr}}), Json(nullptr))["written"],
            false);
  const auto absent = Json({{"exists", false}, {"value", nullptr}});
  EXPECT_EQ(cas("main", absent, 1, "other")["written"], true);
  EXPECT_EQ(cas("main", absent, 2, "other")["written"], false);
  for (const Json& malformed : {Json::object(), Json({{"revision", -1}}), Json({{"revision", "7"}})}) {
    EXPECT_EQ(call("main", "store.compare_and_set",
                   {{"path", path}, {"key", "other"}, {"expected", malformed}, {"value", 2}})
                  .error_message(),
              "Command store.compare_and_set: invalid argument expected: expected "
              "{\"revision\": integer} or {\"exists\": boolean, \"value\": any}")
        << malformed.dump();
  }
}

// A long list changed in a few places is written as its changes against the
// revision read: kept runs, merged fields and new items make the new list;
// a patch over a changed list is not written, one that does not fit the
// list is refused and leaves it whole.
TEST_F(StoreCommands, APatchRebuildsTheListItWasMadeFromAndNothingElse) {
  const Json path = "prompts.json";
  const Json list = Json::array({{{"id", "a"}, {"order", 0}},
                                 {{"id", "b"}, {"order", 1}},
                                 {{"id", "c"}, {"order", 2}}});
  value("main", "store.load", {{"path", path}, {"defaults", {{"prompts", list}}}});
  const auto patch = [&](const Json& revision, const Json& pieces) {
    return call("main", "store.compare_and_patch",
                {{"path", path}, {"key", "prompts"}, {"revision", revision}, {"pieces", pieces}});
  };
  const auto revision = [&] {
    return value("main", "store.get", {{"path", path}, {"key", "prompts"}})["revision"];
  };

  // "a" deleted, the others renumbered, a new one at the end.
  const Json read = revision();
  const auto written = patch(read, Json::array({{{"from", 1}, {"merge", {{"order", 0}}}},
                                                {{"from", 2}, {"merge", {{"order", 1}, {"x", true}}}},
                                                {{"value", {{"id", "d"}, {"order", 2}}}}}));
  ASSERT_TRUE(written) << written.error_message();
  EXPECT_EQ((*written)["written"], true);
  EXPECT_EQ(*service_.get("prompts.json", "prompts"),
            Json::array({{{"id", "b"}, {"order", 0}},
                         {{"id", "c"}, {"order", 1}, {"x", true}},
                         {{"id", "d"}, {"order", 2}}}));

  // Over the list as it was read before that write: not written.
  const auto now = *service_.get("prompts.json", "prompts");
  EXPECT_EQ(*patch(read, Json::array({Json::array({0, 1})})),
            Json({{"written", false}, {"revision", (*written)["revision"]}}));
  EXPECT_EQ(*service_.get("prompts.json", "prompts"), now);

  // Pieces that do not fit the list, or are not pieces at all.
  const std::string does_not_fit =
      "Cannot write to prompts.json: the list changes do not fit the stored list (an item out "
      "of range or used twice, or a merge into an item that is not an object)";
  const std::string not_pieces =
      "Command store.compare_and_patch: invalid argument pieces: expected items of [from, "
      "count], {\"from\": index, \"merge\": object} or {\"value\": any}";
  struct Bad {
    Json pieces;
    std::string error;
  };
  const Bad bad[] = {
      {Json::array({Json::array({2, 2})}), does_not_fit},
      {Json::array({Json::array({0, 2}), Json::array({1, 1})}), does_not_fit},
      {Json::array({{{"from", 3}, {"merge", Json::object()}}}), does_not_fit},
      {Json::array({Json::array({0, -1})}), not_pieces},
      {Json::array({{{"from", 0}, {"merge", 1}}}), not_pieces},
      {Json::array({{{"from", 0}, {"value", 1}}}), not_pieces},
  };
  for (const auto& b : bad) {
    EXPECT_EQ(patch(revision(), b.pieces).error_message(), b.error) << b.pieces.dump();
  }
  ASSERT_TRUE(service_.set("prompts.json", "prompts", Json::array({1, 2})));
  EXPECT_EQ(patch(revision(), Json::array({{{"from", 0}, {"merge", Json::object()}}}))
                .error_message(),
            does_not_fit);
  EXPECT_EQ(*service_.get("prompts.json", "prompts"), Json::array({1, 2}));
  ASSERT_TRUE(service_.set("prompts.json", "prompts", "not a list"));
  EXPECT_EQ(patch(revision(), Json::array()).error_message(),
            "Cannot write to prompts.json: the stored value is not a list");
}

// A list is written out as text once per revision, whichever window reads
// it: the second read of a revision shares the first one's text, a write
// makes the next read write it anew, and the answer is that text as it is.
TEST_F(StoreCommands, EachRevisionOfAValueIsWrittenAsTextOnce) {
  const Json path = "prompts.json";
  const Json list = Json::array({{{"id", "a"}, {"name", "A"}}, {{"id", "b"}, {"name", "B"}}});
  value("main", "store.load", {{"path", path}, {"defaults", {{"prompts", list}}}});
  const auto text = [&] { return service_.read_text("prompts.json", "prompts")->text; };
  const auto first = text();
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, list.dump());
  EXPECT_EQ(text(), first) << "the same revision was written out again";

  const auto answer = call("prompt", "store.get", {{"path", path}, {"key", "prompts"}});
  ASSERT_TRUE(answer);
  const auto answered = json_text_of(*answer);
  ASSERT_TRUE(answered) << "store.get did not answer with the value's text";
  EXPECT_NE(answered->find(*first), std::string_view::npos);

  ASSERT_TRUE(service_.set("prompts.json", "prompts", Json::array({list[1]})));
  ASSERT_NE(text(), first);
  EXPECT_EQ(*text(), Json::array({list[1]}).dump());
  ASSERT_TRUE(service_.clear("prompts.json"));
  EXPECT_EQ(service_.read_text("prompts.json", "prompts")->text, nullptr);
}

// A window that holds the value of the key's current revision is told so
// instead of being sent the value again; any change of the key, by any
// caller or by an outside edit picked up on load, is a new revision.
TEST_F(StoreCommands, AReadOfAKnownRevisionAnswersUnchangedWithoutTheValue) {
  const Json path = "prompts.json";
  value("main", "store.load", {{"path", path}, {"defaults", {{"prompts", Json::array({1})}}}});
  const auto get = [&](std::optional<Json> known, const std::string& key = "prompts") {
    Json args = {{"path", path}, {"key", key}};
    if (known) args["known"] = *known;
    return value("prompt", "store.get", args);
  };
  const Json first = get(std::nullopt);
  EXPECT_EQ(first["value"], Json::array({1}));
  EXPECT_EQ(get(first["revision"]), Json({{"exists", true},
                                          {"value", nullptr},
                                          {"revision", first["revision"]},
                                          {"unchanged", true}}));

  // Writing another key leaves this one's revision alone.
  value("main", "store.set", {{"path", path}, {"key", "other"}, {"value", 1}});
  EXPECT_EQ(get(first["revision"])["unchanged"], true);

  struct Change {
    const char* what;
    std::function<void()> make;
  };
  const Change changes[] = {
      {"set", [&] { ASSERT_TRUE(service_.set("prompts.json", "prompts", Json::array({2}))); }},
      {"delete", [&] { ASSERT_TRUE(service_.remove("prompts.json", "prompts")); }},
      {"set again", [&] { ASSERT_TRUE(service_.set("prompts.json", "prompts", Json::array({3}))); }},
      {"clear", [&] { ASSERT_TRUE(service_.clear("prompts.json")); }},
      {"outside edit loaded",
       [&] {
         ASSERT_TRUE(service_.set("prompts.json", "prompts", Json::array({4})));
         ASSERT_TRUE(service_.save("prompts.json"));
         testing::write_bytes(scratch_.path() / "prompts.json", R"({"prompts": [5, 6]})");
         ASSERT_TRUE(service_.load("prompts.json"));
       }},
  };
  Json known = first;
  for (const auto& change : changes) {
    change.make();
    const Json now = get(known["revision"]);
    EXPECT_EQ(now["unchanged"], false) << change.what;
    EXPECT_NE(now["revision"], known["revision"]) << change.what;
    EXPECT_EQ(now["value"], service_.get("prompts.json", "prompts")->value_or(nullptr))
        << change.what;
    known = now;
  }
  EXPECT_EQ(known["value"], Json::array({5, 6}));
}

}  // namespace
}  // namespace quillo::store
