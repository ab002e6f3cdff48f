// The update check, the version order, the restart target and the name
// launch at login uses, against a scripted release server on loopback.

#include <gtest/gtest.h>

#include "core/updater/semver.hpp"
#include "core/updater/updater.hpp"
#include "support/scripted_http_server.hpp"
#include "updater/updater_fixture.hpp"

namespace quillo::updater {
namespace {

using namespace std::chrono_literals;
using quillo::testing::ReceivedRequest;
using quillo::testing::Script;
using quillo::testing::ScriptedHttpServer;
using namespace quillo::updater::testing;

// Checks the order on neighbouring pairs only. The list holds cases where text order would be
// wrong: beta.2 comes before beta.11 and 1.2.0 before 1.10.0, because numeric parts compare as
// numbers.
TEST(Version, ParsesAndOrdersBySemanticVersioning) {
  // Ascending, each strictly above the one before.
  const std::vector<std::string> ascending = {
      "0.9.9",      "1.1.1",        "1.2.0-alpha",   "1.2.0-alpha.1", "1.2.0-alpha.beta",
      "1.2.0-beta", "1.2.0-beta.2", "1.2.0-beta.11", "1.2.0-rc.1",    "1.2.0",
      "1.10.0",     "2.0.0",
  };
  // Stopping at i + 1 keeps the second index in range: 12 entries give 11 pairs.
  for (std::size_t i = 0; i + 1 < ascending.size(); ++i) {
    auto lower = Version::parse(ascending[i]);
    auto higher = Version::parse(ascending[i + 1]);
    ASSERT_TRUE(lower.ok() && higher.ok()) << ascending[i] << " " << ascending[i + 1];
    EXPECT_LT(*lower, *higher) << ascending[i] << " < " << ascending[i + 1];
    EXPECT_EQ(higher->to_string(), ascending[i + 1]);
  }
  // Build metadata takes no part in precedence, so the two compare equal.
  EXPECT_EQ(*Version::parse("1.2.0+build.7"), *Version::parse("1.2.0"));
  // Parsing is strict: exactly three numbers, no leading zeros, no empty identifiers after a
  // hyphen, dot or plus, and no prefix or blank in front.
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "v1.2.3", "01.2.3", "1.2.3-", "1.2.3-beta..1",
                          "1.2.3-01", "1.2.x", "1.2.3+", " 1.2.3"}) {
    EXPECT_FALSE(Version::parse(bad).ok()) << bad;
  }
}

// Gives each test its own installed copy of 1.1.1 and a live server. The server looks up answer_
// for each request, so a test can change the reply between checks without starting another server.
class CheckRig : public ::testing::Test {
 protected:
  void SetUp() override {
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    // The lock pairs with the one in answer(), since the test's thread may replace the function
    // while the server is running.
    server_ = std::make_unique<ScriptedHttpServer>([this](const ReceivedRequest&, Script& s) {
      std::lock_guard lock(mutex_);
      answer_(s);
    });
    program_ = make_installed_copy(dir_.path() / "installed", "1.1.1");
  }

  // An empty endpoint means the rig's own server; a test passes one only to change the address.
  // The path and query are the same in both cases.
  Updater make_updater(fs::path program, std::string running = "1.1.1",
                       std::string endpoint = "") {
    UpdaterSettings s = UpdaterSettings::from_build(std::move(program));
    s.endpoint_template =
        (endpoint.empty() ? server_->base_url() : endpoint) +
        "/api/update?target={{target}}&arch={{arch}}&current_version={{current_version}}";
    s.current_version = std::move(running);
    s.inactivity_limit = 5s;
    return Updater(s);
  }

  void answer(std::function<void(Script&)> fn) {
    std::lock_guard lock(mutex_);
    answer_ = std::move(fn);
  }

  TempDir dir_;
  std::unique_ptr<ScriptedHttpServer> server_;
  std::mutex mutex_;
  // A test that never calls answer() gets a 204, which a check reports as a successful null
  // result.
  std::function<void(Script&)> answer_ = [](Script& s) { s.reply(204, ""); };
  fs::path program_;
};

// The flat form of a release description, with the download address at the top level instead of
// under "platforms".
Json release(std::string_view version) {
  return {{"version", version},
          {"url", "https://updates.example.com/quillo.tar.gz"},
          {"signature", "c2lnbmF0dXJl"}};
}

TEST_F(CheckRig, SendsTheFilledEndpointWithTheWindowsHeaders) {
  Updater updater = make_updater(program_);
  auto result = updater.check(false, {{"X-Channel", "beta"}});
  ASSERT_TRUE(result.ok()) << result.error_message();
  EXPECT_TRUE(result->is_null());
  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "GET");
  // The architecture comes from the updater's settings, so the expectation holds on whichever
  // machine runs the test.
  EXPECT_EQ(requests[0].target,
            "/api/update?target=linux&arch=" + updater.settings().arch + "&current_version=1.1.1");
  EXPECT_EQ(requests[0].header("X-Channel"), "beta");

  // A line break inside a value would start a second header line, and a name that is empty or
  // holds a blank is not a valid header name. Each must make the check fail.
  for (const auto& [name, value] :
       {std::pair<std::string, std::string>{"X-Channel", "beta\r\nX-Evil: 1"},
        {"Bad Name", "x"},
        {"", "x"}}) {
    auto refused = updater.check(false, {{name, value}});
    EXPECT_FALSE(refused.ok()) << name;
  }
  // Still the one request from the first check, so the three refused ones sent nothing.
  EXPECT_EQ(server_->requests().size(), 1u);
}

// Runs one check per table row. A row ends in one of three ways: an error with a given start, a
// null answer, or a found version.
TEST_F(CheckRig, AnswersByStatusVersionAndDowngradePermission) {
  struct Case {
    const char* name;
    std::function<void(Script&)> answer;
    bool allow_downgrades;
    std::optional<std::string> found_version;  // nullopt: null answer
    std::string error_prefix = "";             // non-empty: the check fails
    std::string running = "1.1.1";
  };
  auto json = [](const Json& body) { return [body](Script& s) { s.reply(200, body.dump()); }; };
  Json top_level_notes = release("1.2.0");
  top_level_notes["notes"] = "Notes";
  // The brackets balance, so this is well-formed JSON of only 1026 bytes; depth alone is the
  // reason to refuse it.
  const std::string deep = std::string(513, '[') + std::string(513, ']');
  // Fields a row leaves out mean no error expected and 1.1.1 running. The permission to go down
  // decides only when a pre-release is running: from 1.3.0-beta.1, an offered 1.2.0 is found with
  // it and null without it. The oversized body is 1 MiB plus one byte, just past the limit its
  // message names.
  const std::vector<Case> cases = {
      {"204: nothing new", [](Script& s) { s.reply(204, ""); }, true, std::nullopt},
      {"the same version", json(release("1.1.1")), true, std::nullopt},
      {"an older version", json(release("1.0.0")), false, std::nullopt},
      // Only leaving the beta goes down: a release never rolls back.
      {"an older version, downgrades allowed", json(release("1.0.0")), true, std::nullopt},
      {"leaving the beta for the stable release", json(release("1.2.0")), true, "1.2.0", "",
       "1.3.0-beta.1"},
      {"a beta without leave to go down", json(release("1.2.0")), false, std::nullopt, "",
       "1.3.0-beta.1"},
      {"leaving the beta never lands on an older beta", json(release("1.3.0-beta.1")), true,
       std::nullopt, "", "1.3.0-beta.2"},
      {"a newer version, downgrades allowed", json(release("1.2.0")), true, "1.2.0"},
      {"a newer pre-release", json(release("1.2.0-beta.1")), false, "1.2.0-beta.1"},
      {"a pre-release of the running version is older", json(release("1.1.1-rc.1")), false,
       std::nullopt},
      {"newer, at the top level", json(top_level_notes), false, "1.2.0"},
      {"server error", [](Script& s) { s.reply(500, "oops"); }, false, std::nullopt,
       "Failed to check for updates: the server answered 500 Internal Server Error"},
      {"not a version", json(release("next")), false, std::nullopt,
       "The release description is not usable: Invalid version \"next\""},
      {"nested too deeply", [deep](Script& s) { s.reply(200, deep); }, false, std::nullopt,
       "The release description is not usable: nested too deeply"},
      {"too large", [](Script& s) { s.reply(200, std::string(1024 * 1024 + 1, ' ')); }, false,
       std::nullopt, "Failed to check for updates: the response is larger than 1 MiB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    answer(c.answer);
    // A new updater for each row keeps anything an earlier check found out of this one.
    Updater updater = make_updater(program_, c.running);
    auto result = updater.check(c.allow_downgrades, {});
    if (!c.error_prefix.empty()) {
      // A failed ASSERT leaves the whole test, so the rows after it do not run; the trace above
      // names the row.
      ASSERT_FALSE(result.ok());
      // rfind with position 0 can match only at the start, so this is a prefix test and the
      // message may go on after it.
      EXPECT_EQ(result.error_message().rfind(c.error_prefix, 0), 0u) << result.error_message();
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error_message();
    if (!c.found_version) {
      EXPECT_TRUE(result->is_null()) << result->dump();
      continue;
    }
    EXPECT_EQ((*result)["version"], *c.found_version);
  }
}

// Covers a name with a password, a name alone and a password alone. The address leads to the rig's
// live server, so a request sent in spite of the refusal would be recorded and fail the last
// check.
TEST_F(CheckRig, AnEndpointWithCredentialsIsRefusedWithoutARequest) {
  for (const std::string& authority : {std::string("user:secret@"), std::string("user@"),
                                       std::string(":secret@")}) {
    SCOPED_TRACE(authority);
    Updater updater =
        make_updater(program_, "1.1.1", "http://" + authority + "127.0.0.1:" +
                                            std::to_string(server_->port()));
    auto checked = updater.check(false, {});
    ASSERT_FALSE(checked.ok());
    // Comparing the whole message also shows that it does not repeat the credentials.
    EXPECT_EQ(checked.error_message(),
              "Failed to check for updates: Refusing to fetch an update from an address with a "
              "user name or password");
  }
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(CheckRig, FoundUpdateHasTheWindowsShape) {
  // Both architectures are listed, so the check finds an entry on either one.
  Json body = {
      {"version", "1.2.0"},
      {"notes", "- fixed"},
      {"pub_date", "2026-03-01T12:00:00Z"},
      {"platforms",
       {{"linux-x86_64", {{"url", "https://u.example/a.tar.gz"}, {"signature", "c2ln"}}},
        {"linux-aarch64", {{"url", "https://u.example/b.tar.gz"}, {"signature", "c2ln"}}}}}};
  answer([body](Script& s) { s.reply(200, body.dump()); });
  Updater updater = make_updater(program_);
  auto result = updater.check(false, {});
  ASSERT_TRUE(result.ok()) << result.error_message();
  // The answer renames "notes" to "body" and "pub_date" to "date", and carries the server's
  // description unchanged in "rawJson". Comparing the full dumps makes a missing or extra key fail
  // too.
  EXPECT_EQ(result->dump(), Json({{"currentVersion", "1.1.1"},
                                  {"version", "1.2.0"},
                                  {"date", "2026-03-01T12:00:00Z"},
                                  {"body", "- fixed"},
                                  {"rawJson", body}})
                                .dump());
}

TEST_F(CheckRig, ACopyOutsideAnInstalledLayoutRefusesWithoutARequest) {
  // A system install (the .deb's /usr/bin/quillo) or a build tree.
  fs::path loose = dir_.path() / "usr" / "bin" / "quillo";
  // Made executable because restart_program() below has to accept it.
  write_file(loose, "#!/bin/sh\n", true);
  Updater updater = make_updater(loose);
  auto checked = updater.check(false, {});
  ASSERT_FALSE(checked.ok());
  EXPECT_EQ(checked.error_message(), "Updates are managed by the system's package manager");
  EXPECT_TRUE(server_->requests().empty());
  // Without an install layout a restart runs the same program again.
  auto again = updater.restart_program();
  ASSERT_TRUE(again.ok()) << again.error_message();
  // Compared in canonical form, since the temporary folder's own path may contain links.
  EXPECT_EQ(*again, fs::canonical(loose));
  EXPECT_EQ(stable_program_path(loose), loose);
}

TEST_F(CheckRig, NothingToInstallWithoutAFoundUpdate) {
  Updater updater = make_updater(program_);
  // The updater is new and has run no check, so there is nothing to download and the call must
  // fail with its own message.
  auto installed = updater.download_and_install([](const Json&) {});
  ASSERT_FALSE(installed.ok());
  EXPECT_EQ(installed.error_message(), "No update to install: no check has found one");
}

TEST_F(CheckRig, RestartAndLaunchAtLoginFollowTheCurrentLink) {
  fs::path root = dir_.path() / "installed";
  Updater updater = make_updater(program_);
  // program_ names the versions/1.1.1 folder, but the stable path goes through the link, so it
  // stays valid when another version becomes current.
  EXPECT_EQ(stable_program_path(program_), root / "current" / "bin" / "quillo");
  // Another version made current (as an install does): a restart runs it.
  make_installed_copy(dir_.path() / "scratch", "1.2.0");
  fs::rename(dir_.path() / "scratch" / "versions" / "1.2.0", root / "versions" / "1.2.0");
  // The old link has to go first: creating a symlink fails when the name is taken.
  fs::remove(root / "current");
  fs::create_directory_symlink("versions/1.2.0", root / "current");
  auto next = updater.restart_program();
  ASSERT_TRUE(next.ok()) << next.error_message();
  // The updater was built from the 1.1.1 program, yet the answer is 1.2.0, so the link is read at
  // the time of the call.
  EXPECT_EQ(*next, fs::canonical(root / "versions" / "1.2.0" / "bin" / "quillo"));
  // A current version that cannot run is refused before anything stops.
  fs::permissions(root / "versions" / "1.2.0" / "bin" / "quillo", fs::perms::owner_read);
  // The mode was replaced, not added to, so the file is present and readable but has no execute
  // bit left.
  auto broken = updater.restart_program();
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error_message().rfind("The installed program is not executable", 0), 0u)
      << broken.error_message();
}

}  // namespace
}  // namespace quillo::updater
