/*
 * Follows a command call from a window to its reply: the dispatcher finds the command by name,
 * checks the window's permission for its family and the arguments against its definition, and then
 * runs the handler where its kind says, on a worker or, for sync commands, on the calling thread.
 * Replies arrive through a callback, which ReplyBox turns into a value the test can wait for, and
 * Fixture joins a table, the default permissions, workers and a fake main thread around one
 * dispatcher. Tests put small handlers of their own into the table, or take over the definitions
 * of the real commands with a handler that counts its runs.
 */
#include "core/app/commands.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "core/app/command_family.hpp"
#include "core/app/permissions.hpp"
#include "core/llm/commands.hpp"
#include "core/runtime/worker_pool.hpp"
#include "core/autostart/autostart_commands.hpp"
#include "core/keyring/keyring_commands.hpp"
#include "core/store/store_commands.hpp"
#include "desktop/desktop_rig.hpp"
#include "platform/fake/fake_desktop.hpp"
#include "platform/fake/secret_store_fake.hpp"

namespace quillo {
namespace {

using namespace std::chrono_literals;

// Waits for the one reply of a dispatched call.
struct ReplyBox {
  // Must be declared before the future, which is initialised from it.
  std::promise<CommandResult> promise;
  std::future<CommandResult> future = promise.get_future();
  Reply reply() {
    // The callback holds this box's address, so the box must neither move nor die before the reply
    // comes. A promise takes one value only, so a second reply to the same call would throw.
    return [this](CommandResult r) { promise.set_value(std::move(r)); };
  }
  // To be called once per box, since reading the future uses it up. The time limit turns a lost
  // reply into a failed expectation instead of a hanging test run.
  CommandResult get() {
    if (future.wait_for(10s) != std::future_status::ready) {
      return make_error("no reply within 10 s");
    }
    return future.get();
  }
};

// Tests add commands to the table after the dispatcher is built, and it has to see them. The
// dispatcher is declared last so that it is destroyed before the parts it was given.
struct Fixture {
  CommandTable table;
  Permissions permissions = Permissions::application_defaults();
  WorkerPool workers{4};
  fake::FakeMainThread main_thread;
  Dispatcher dispatcher{table, permissions, workers, main_thread};

  CommandResult call(std::string window, std::string command, Json args = Json::object()) {
    ReplyBox box;
    // The channel opener yields null, so commands that need a working channel have to be
    // dispatched by hand with an opener of their own.
    dispatcher.dispatch(Call{std::move(window), std::move(command), std::move(args),
                             [](std::int64_t) { return std::shared_ptr<Channel>(); }},
                        box.reply());
    return box.get();
  }
};

TEST(Dispatcher, UnknownCommandsAreRejectedByName) {
  Fixture f;
  CommandFamily(f.table, "core").add({.name = "known"}, [](const Invocation&) -> CommandResult {
    return Json(nullptr);
  });
  // Names must match exactly: neither case nor a trailing space is forgiven, and an empty name
  // gets the same text with nothing after the colon.
  for (const char* name : {"unknown", "Known", "known ", ""}) {
    auto r = f.call("main", name);
    ASSERT_FALSE(r.ok()) << name;
    EXPECT_EQ(r.error_message(), std::string("Unknown command: ") + name);
  }
}

TEST(Dispatcher, EmptyResultsAnswerNullAndErrorsStayPlainStrings) {
  Fixture f;
  const CommandFamily core(f.table, "core");
  core.add({.name = "nothing"}, [](const Invocation&) -> CommandResult { return Json(nullptr); });
  // Nothing in the test pumps the main thread while it waits, so the fake one has to run the
  // handler without help.
  core.add({.name = "fails", .kind = CommandKind::Main},
           [](const Invocation&) -> CommandResult { return make_error("Request not found"); });
  auto nothing = f.call("prompt", "nothing");
  ASSERT_TRUE(nothing.ok());
  EXPECT_TRUE(nothing.value().is_null());
  auto fails = f.call("prompt", "fails");
  ASSERT_FALSE(fails.ok());
  // The handler's text comes back word for word, with no command name put in front.
  EXPECT_EQ(fails.error_message(), "Request not found");
}

// Launch at login that only counts; the argument checks never reach it.
struct CountingAutostart final : ports::Autostart {
  int calls = 0;
  Status enable() override { return ++calls, ok_status(); }
  Status disable() override { return ++calls, ok_status(); }
  Result<bool> is_enabled() override { return ++calls, false; }
};

// Every argument of every command that the core registers:
// a missing required argument and each wrong JSON type is refused with the
// shell's text, and the command itself never runs.
TEST(Dispatcher, EveryArgumentFaultOfEveryCommandIsRefusedBeforeItRuns) {
  CommandTable table;
  // Atomic because a handler that did run could do so on a worker thread.
  std::atomic<int> ran{0};
  {
    // Register the real commands, then swap in a handler that counts runs.
    CommandTable real;
    store::StoreService store(std::filesystem::temp_directory_path() / "quillo-dispatcher-test");
    store::register_store_commands(real, store);
    llm::LlmService llm(llm::LlmConfig{});
    llm::register_llm_commands(real, llm);
    fake::FakeSecretStore secrets;
    keyring::register_keyring_commands(real, secrets);
    CountingAutostart autostart;
    autostart::register_autostart_commands(real, autostart);
    testing::DesktopRig rig;
    register_desktop_commands(real, rig.desktop);
    for (const auto& name : real.names()) {
      const CommandDef& def = *real.find(name);
      // Name, kind, arguments and result shape come from the real definition, so the checks below
      // work on the real argument lists. The services and the real table end with this block; the
      // counting handlers need neither.
      CommandFamily(table, def.family)
          .add({def.name, def.kind, def.args, def.result},
               [&ran](const Invocation&) -> CommandResult {
                 ++ran;
                 return Json(nullptr);
               });
    }
  }
  ASSERT_FALSE(table.names().empty());
  Permissions permissions = Permissions::application_defaults();
  WorkerPool workers(2);
  fake::FakeMainThread main_thread;
  Dispatcher dispatcher(table, permissions, workers, main_thread);

  // Null is not among the values because a nullable argument accepts it. A channel must be an
  // object whose "__channel__" is a non-negative integer, so a bare 1, an empty object, the text
  // "1" and -1 are all refused. Any has no row, so only its absence is tested, where it is
  // required.
  const std::vector<std::pair<ArgType, std::vector<Json>>> wrong_values = {
      {ArgType::String, {Json(5), Json(true), Json::array(), Json::object()}},
      {ArgType::Boolean, {Json("true"), Json(1), Json::object()}},
      {ArgType::Integer, {Json("1"), Json(1.5), Json(false)}},
      {ArgType::Number, {Json("1"), Json::array()}},
      {ArgType::Object, {Json("{}"), Json::array(), Json(3)}},
      {ArgType::Array, {Json("[]"), Json::object()}},
      {ArgType::Channel,
       {Json(1), Json::object(), Json{{"__channel__", "1"}}, Json{{"__channel__", -1}}}},
  };

  int cases = 0;
  for (const auto& name : table.names()) {
    const CommandDef& def = *table.find(name);
    // A complete, valid set of arguments to start from.
    Json valid = Json::object();
    // Every argument starts out right, so the one removed or replaced below is the only fault and
    // the error must name it.
    for (const ArgDef& a : def.args) {
      switch (a.type) {
        case ArgType::String: valid[a.name] = "x.json"; break;
        case ArgType::Boolean: valid[a.name] = true; break;
        case ArgType::Integer: valid[a.name] = 1; break;
        case ArgType::Number: valid[a.name] = 1.5; break;
        case ArgType::Object: valid[a.name] = Json::object(); break;
        case ArgType::Array: valid[a.name] = Json::array(); break;
        case ArgType::Any: valid[a.name] = nullptr; break;
        case ArgType::Channel: valid[a.name] = Json{{"__channel__", 1}}; break;
      }
    }
    for (const ArgDef& a : def.args) {
      if (a.required) {
        Json args = valid;
        args.erase(a.name);
        // Asks for the preparation step alone, which returns its error directly, so there is no
        // reply to wait for.
        auto prepared = dispatcher.prepare(Call{"main", name, args, nullptr}, def);
        ASSERT_FALSE(prepared.ok()) << name << " without " << a.name;
        EXPECT_EQ(prepared.error_message(),
                  "Command " + name + " missing required argument " + a.name);
        ++cases;
      }
      for (const auto& [type, values] : wrong_values) {
        if (type != a.type) continue;
        for (const Json& v : values) {
          Json args = valid;
          args[a.name] = v;
          ReplyBox box;
          // No channel opener is passed, so a wrong argument has to be refused before a channel is
          // opened for a valid one beside it.
          dispatcher.dispatch(Call{"main", name, args, nullptr}, box.reply());
          auto r = box.get();
          ASSERT_FALSE(r.ok()) << name << "." << a.name << " = " << v.dump();
          // Only the beginning is compared, since what follows "expected " depends on the type and
          // the value. An integer argument n of command c given 1.5 must answer "Command c:
          // invalid argument n: expected ...".
          EXPECT_TRUE(r.error_message().starts_with("Command " + name + ": invalid argument " +
                                                    a.name + ": expected "))
              << r.error_message();
          ++cases;
        }
      }
    }
  }
  // Keeps the test from passing on nothing: if the definitions listed hardly any arguments, the
  // loops above would run without checking much.
  EXPECT_GT(cases, 20);
  EXPECT_EQ(ran.load(), 0);
}

TEST(Dispatcher, ArgumentsMustBeAnObjectAndChannelsAreHandedToTheCommand) {
  Fixture f;
  std::shared_ptr<Channel> seen;
  struct Recorder : Channel {
    void send(const Json&) override {}
  };
  auto made = std::make_shared<Recorder>();
  CommandFamily(f.table, "core")
      .add({.name = "streamy", .args = {{"onMessage", ArgType::Channel}}},
           [&](const Invocation& inv) -> CommandResult {
             // Runs on a worker while the test reads the variable on its own thread. Waiting for
             // the reply first is what orders the two, so no lock is needed.
             seen = inv.channel("onMessage");
             return Json(nullptr);
           });
  ReplyBox bad;
  // An array is refused as a whole, before any single argument is looked at.
  f.dispatcher.dispatch(Call{"main", "streamy", Json::array(), nullptr}, bad.reply());
  EXPECT_EQ(bad.get().error_message(), "Command streamy: arguments must be an object");

  std::int64_t asked = -1;
  ReplyBox ok;
  // The page sends only a number. The dispatcher takes 7 out of the wrapper object and passes it
  // to the opener, and the handler must receive the very channel the opener returned.
  f.dispatcher.dispatch(Call{"main", "streamy", Json{{"onMessage", {{"__channel__", 7}}}},
                             [&](std::int64_t id) -> std::shared_ptr<Channel> {
                               asked = id;
                               return made;
                             }},
                        ok.reply());
  ASSERT_TRUE(ok.get().ok());
  EXPECT_EQ(asked, 7);
  EXPECT_EQ(seen, made);
}

TEST(Dispatcher, OptionalNullableArgumentsMayBeAbsentOrNull) {
  Fixture f;
  CommandFamily(f.table, "core")
      .add({.name = "opt", .args = {{"context", ArgType::Object, false, true}}},
           [](const Invocation& inv) -> CommandResult {
             // To the handler an absent argument and an explicit null look the same, so it needs
             // one test for both.
             return Json(inv.arg("context") == nullptr);
           });
  EXPECT_EQ(f.call("main", "opt", Json::object()).value(), Json(true));
  EXPECT_EQ(f.call("main", "opt", Json{{"context", nullptr}}).value(), Json(true));
  // An empty object is a value and must not be mistaken for null.
  EXPECT_EQ(f.call("main", "opt", Json{{"context", Json::object()}}).value(), Json(false));
  // Nullable admits null and nothing else: a string is still the wrong type.
  EXPECT_FALSE(f.call("main", "opt", Json{{"context", "x"}}).ok());
}

// The sync command is answered on the delivering thread even when every
// worker is taken by long-running commands.
TEST(Dispatcher, SyncCommandAnswersWhileEveryWorkerIsBusy) {
  Fixture f;
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  // Counts one arrival per worker. With the four workers of the fixture, the wait below ends only
  // when four handlers are running at once, which leaves no worker free to answer the sync
  // command.
  std::latch all_busy(static_cast<std::ptrdiff_t>(f.workers.size()));
  const CommandFamily core(f.table, "core");
  core.add({.name = "block"}, [&](const Invocation&) -> CommandResult {
    all_busy.count_down();
    std::unique_lock lock(m);
    // The predicate covers a wakeup without cause and a release that came before the wait began.
    // The time limit keeps a worker from being held forever if release is never set.
    cv.wait_for(lock, 30s, [&] { return release; });
    return Json(nullptr);
  });
  core.add({.name = "take_pending_prompt", .kind = CommandKind::Sync},
           [](const Invocation&) -> CommandResult { return Json("answered"); });
  // Boxes are held by pointer because the reply callbacks keep their addresses, and a growing
  // vector would move boxes stored in place.
  std::vector<std::unique_ptr<ReplyBox>> blocked;
  for (std::size_t i = 0; i < f.workers.size(); ++i) {
    blocked.push_back(std::make_unique<ReplyBox>());
    f.dispatcher.dispatch(Call{"prompt", "block", {}, nullptr}, blocked.back()->reply());
  }
  all_busy.wait();

  std::optional<CommandResult> answer;
  auto caller = std::this_thread::get_id();
  std::thread::id answered_on;
  // The callback writes plain locals without a lock, which is sound only because the reply is due
  // on this same thread, before dispatch returns.
  f.dispatcher.dispatch(Call{"prompt", "take_pending_prompt", {}, nullptr}, [&](CommandResult r) {
    answered_on = std::this_thread::get_id();
    answer = std::move(r);
  });
  ASSERT_TRUE(answer.has_value());  // answered before dispatch returned
  // Being answered in time is not enough: the thread must be the caller's own.
  EXPECT_EQ(answered_on, caller);
  EXPECT_EQ(answer->value(), Json("answered"));

  {
    // Set under the mutex so that a handler cannot read false, miss the notification and then go
    // to sleep.
    std::lock_guard lock(m);
    release = true;
  }
  cv.notify_all();
  // Waiting for every reply also keeps the mutex, the condition variable and the boxes alive until
  // each blocked handler has returned.
  for (auto& b : blocked) EXPECT_TRUE(b->get().ok());
}

// Every window × every permission family: only the granted pairs run.
// Each window may call only the families its page uses: the prompt window
// cannot install an update, restart the program, open links or switch
// launch at login, and the main window does not write the clipboard.
TEST(Permissions, EachWindowGetsOnlyTheFamiliesItsPageUses) {
  Fixture f;
  const std::vector<std::string_view> families = {
      family::kCore,     family::kApp,         family::kEvent,   family::kClipboard,
      family::kWindow,   family::kKeyring,     family::kStore,   family::kOpener,
      family::kOs,       family::kPermissions, family::kProcess, family::kUpdater,
      family::kAutostart};
  // Lists what is refused, so a family not named for a window must be allowed there. The window
  // "other" stands for one without any grants and is refused every family.
  const std::map<std::string, std::set<std::string_view>> refused = {
      {"main", {family::kClipboard}},
      {"prompt",
       {family::kApp, family::kOpener, family::kOs, family::kPermissions, family::kProcess,
        family::kUpdater, family::kAutostart}},
      {"other", {families.begin(), families.end()}},
  };
  for (auto fam : families) {
    CommandFamily(f.table, fam)
        .add({.name = std::string(fam) + ".op"},
             [](const Invocation&) -> CommandResult { return Json("ran"); });
  }
  for (const auto& [window, denied] : refused) {
    for (auto fam : families) {
      std::string name = std::string(fam) + ".op";
      auto r = f.call(window, name);
      bool allowed = !denied.contains(fam);
      // Checks both directions over 3 windows and 13 families, 39 calls in all: a grant too many
      // fails here just as a missing one does.
      EXPECT_EQ(r.ok(), allowed) << window << " × " << fam;
      if (!allowed) {
        EXPECT_EQ(r.error_message(),
                  "Command " + name + " is not allowed in window \"" + window + "\"");
      }
    }
  }
}

}  // namespace
}  // namespace quillo
