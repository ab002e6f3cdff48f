// A keyring the user cannot store into: a gnome-keyring made with an empty
// password has no default collection, and storing would ask the desktop to
// create one, a prompt nobody answers here (on a display, it shows and
// waits). Saving must answer at once and say what is wrong.
//
// The test brings its own session bus and keyring daemon, so the session's
// own (unlocked) keyring is never touched; it runs under
// scripts/with-desktop.sh for the display the prompt would use.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/keyring/keyring_commands.hpp"
#include "core/ports/secret_store.hpp"

extern char** environ;

namespace quillo {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A child process, ended when this goes.
class Child {
 public:
  Child(std::vector<std::string> argv, bool empty_stdin = false) {
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    int in[2] = {-1, -1};
    if (empty_stdin && ::pipe(in) == 0) {
      posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
      posix_spawn_file_actions_addclose(&actions, in[1]);
    }
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    if (::posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    if (in[0] >= 0) {
      ::close(in[0]);
      ::close(in[1]);  // the empty password: end of input
    }
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
  }
  bool started() const { return pid_ > 0; }

 private:
  pid_t pid_ = -1;
};

bool name_has_owner(const std::string& bus, const std::string& name) {
  std::string command = "dbus-send --bus='" + bus +
                        "' --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus "
                        "org.freedesktop.DBus.NameHasOwner string:" +
                        name + " 2>/dev/null";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return false;
  std::string out;
  char buffer[256];
  while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
  ::pclose(pipe);
  return out.find("boolean true") != std::string::npos;
}

TEST(KeyringWithoutDefaultCollection, SavingAnswersAtOnceAndSaysWhy) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "run under scripts/with-desktop.sh";
  const auto dir =
      std::filesystem::temp_directory_path() / ("quillo-keyring-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir / "data");
  std::filesystem::create_directories(dir / "runtime");
  std::filesystem::permissions(dir / "runtime", std::filesystem::perms::owner_all);
  const std::string bus = "unix:path=" + (dir / "bus").string();
  // Before this process first touches the bus; the daemon inherits these.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", bus.c_str(), 1);
  ::setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (dir / "runtime").c_str(), 1);
  {
    Child dbus({"dbus-daemon", "--session", "--nofork", "--address=" + bus});
    ASSERT_TRUE(dbus.started());
    for (int i = 0; i < 100 && !std::filesystem::exists(dir / "bus"); ++i)
      std::this_thread::sleep_for(50ms);
    Child keyring({"gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets",
                   "--control-directory=" + (dir / "runtime").string()},
                  /*empty_stdin=*/true);
    ASSERT_TRUE(keyring.started());
    bool owned = false;
    for (int i = 0; i < 100 && !(owned = name_has_owner(bus, "org.freedesktop.secrets")); ++i)
      std::this_thread::sleep_for(50ms);
    ASSERT_TRUE(owned) << "the keyring daemon did not start";

    auto secrets = ports::make_system_secret_store();
    CommandTable table;
    keyring::register_keyring_commands(table, *secrets);
    const std::string password = "sk-must-not-appear-anywhere";
    auto saved = table.find("keyring.set_password")
                     ->handler(Invocation{
                         "main",
                         {{"service", "openai"}, {"account", "quillo"}, {"password", password}},
                         {}});
    ASSERT_FALSE(saved);
    EXPECT_THAT(saved.error_message(),
                StartsWith("Keyring error: The system keyring is locked or has no default "
                           "collection"));
    EXPECT_THAT(saved.error_message(), Not(HasSubstr("no answer within")));
    EXPECT_THAT(saved.error_message(), Not(HasSubstr(password)));
    // Reading finds nothing stored, without any prompt.
    auto read = secrets->get("openai", "quillo");
    ASSERT_TRUE(read) << read.error_message();
    EXPECT_FALSE(read->has_value());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo
