/*
 * Tests launch at login on real files: the entry is written, read back as text, switched off by
 * hand and parsed as a session launcher would parse it. One group goes through the registered
 * commands and the system-made autostart, which finds its folder through XDG_CONFIG_HOME; the
 * others build the autostart or the Exec value directly with a chosen folder and program path. The
 * fixture therefore points that variable at a temporary directory before a test body creates
 * anything, and puts it back afterwards.
 */
#include "platform/linux/autostart_xdg.hpp"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include <glib.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/autostart/autostart_commands.hpp"

namespace quillo {
namespace {

using ::testing::HasSubstr;

class ScratchConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "quillo-autostart-XXXXXX").string();
    // mkdtemp replaces the X's inside the buffer it is given, so the pattern must be writable, and
    // root_ may be taken from it only after the call.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    // Only the temporary directory may be touched, never the user's own.
    const char* previous = std::getenv("XDG_CONFIG_HOME");
    if (previous) saved_config_home_ = previous;
    // Only root_ exists at this point; neither "config" nor "autostart" below it does, so enabling
    // has to create the missing folders itself.
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
  }
  void TearDown() override {
    // The optional tells a variable that was unset from one that was set but empty, and each is
    // restored as it was.
    if (saved_config_home_) {
      setenv("XDG_CONFIG_HOME", saved_config_home_->c_str(), 1);
    } else {
      unsetenv("XDG_CONFIG_HOME");
    }
    std::filesystem::remove_all(root_);
  }
  std::filesystem::path entry() const {
    return root_ / "config" / "autostart" / "app.quillo.desktop.desktop";
  }
  // A missing entry reads as an empty string, because the iterator of a stream that failed to open
  // equals the end iterator at once.
  std::string entry_text() const {
    std::ifstream in(entry());
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  std::filesystem::path root_;
  std::optional<std::string> saved_config_home_;
};

TEST_F(ScratchConfig, EnableDisableRoundTripThroughTheCommands) {
  auto autostart = ports::make_system_autostart();
  CommandTable table;
  autostart::register_autostart_commands(table, *autostart);
  // Calls the handler straight from the table, past the dispatcher's permission and argument
  // checks. The lookup is dereferenced unchecked, so the name must be a registered one.
  auto run = [&](const std::string& name) {
    return table.find(name)->handler(Invocation{"main", {}, {}});
  };

  EXPECT_EQ(*run("autostart.is_enabled"), false);
  EXPECT_EQ(*run("autostart.disable"), nullptr);  // already off: not an error

  EXPECT_EQ(*run("autostart.enable"), nullptr);
  EXPECT_EQ(*run("autostart.is_enabled"), true);
  // The entry must start the running program, which here is the test binary. The path is compared
  // unescaped, so its location must hold no character that Exec quoting would change.
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(entry_text(),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Quillo\n"
            "Exec=\"" +
                self +
                "\"\n"
                "X-GNOME-Autostart-enabled=true\n");

  EXPECT_EQ(*run("autostart.enable"), nullptr);  // twice is harmless
  EXPECT_EQ(*run("autostart.disable"), nullptr);
  // Disabling deletes the file; it does not leave an entry marked as off.
  EXPECT_FALSE(std::filesystem::exists(entry()));
  EXPECT_EQ(*run("autostart.is_enabled"), false);
}

// What a session launcher does with the Exec line: unescape it as a string
// value of the key file, split it as a quoted command line, expand "%%".
std::string launched_program(const std::string& exec_value) {
  const std::string file = "[Desktop Entry]\nExec=" + exec_value + "\n";
  GKeyFile* keys = g_key_file_new();
  std::string program = "<unparsable>";
  gchar* exec = nullptr;
  gchar** argv = nullptr;
  gint argc = 0;
  // Each step needs the output of the one before, and a failure at any of them leaves
  // "<unparsable>", which matches no tested path. Requiring one argument catches lost quoting: a
  // bare /opt/My Apps/quillo would split into two.
  if (g_key_file_load_from_data(keys, file.data(), file.size(), G_KEY_FILE_NONE, nullptr) &&
      (exec = g_key_file_get_string(keys, "Desktop Entry", "Exec", nullptr)) &&
      g_shell_parse_argv(exec, &argc, &argv, nullptr) && argc == 1) {
    program = argv[0];
    // Searching on from at + 1 steps over the percent sign just kept, so it cannot pair up with
    // the next one: "%%%%" becomes "%%", not "%".
    for (auto at = program.find("%%"); at != std::string::npos; at = program.find("%%", at + 1)) {
      program.erase(at, 1);
    }
  }
  // Both g_strfreev and g_free accept null, so a parse that stopped early takes the same way out.
  g_strfreev(argv);
  g_free(exec);
  g_key_file_free(keys);
  return program;
}

TEST(DesktopExec, LauncherRecoversThePathByteForByte) {
  for (const char* path :
       {"/usr/bin/quillo", "/opt/My Apps/quillo", "/home/a/100%/quillo", "/home/a/\"q\"/quillo",
        "/home/a/$HOME/`x`/quillo", "/home/a\\b/quillo", "/home/a/'single'/quillo"}) {
    auto exec = linux_desktop::desktop_exec_value(path);
    ASSERT_TRUE(exec) << path;
    EXPECT_EQ(launched_program(*exec), path) << "Exec=" << *exec;
  }
  // A newline would end the Exec line and let the rest of the path become a second Exec key, so
  // such a path is refused, not escaped.
  auto refused = linux_desktop::desktop_exec_value("/opt/evil\nExec=/bin/sh");
  ASSERT_FALSE(refused);
  EXPECT_THAT(refused.error_message(), HasSubstr("control characters"));
}

TEST_F(ScratchConfig, EntryTheSessionWouldSkipReadsAsDisabled) {
  linux_desktop::XdgAutostart autostart(root_ / "config" / "autostart",
                              std::filesystem::path("/usr/bin/quillo"));
  // A line the key-file parser refuses makes the session skip the whole entry.
  for (const char* switched_off :
       {"Hidden=true", "X-GNOME-Autostart-enabled=false", "a line that is not a key"}) {
    // Each pass begins with a freshly written entry; otherwise the line appended by the previous
    // pass would still switch it off and hide a failure of this one.
    ASSERT_TRUE(autostart.enable());
    std::ofstream(entry(), std::ios::app) << switched_off << "\n";
    // The star matters: the answer must be a successful "false", not an error. For the second case
    // the key stands twice in the file, and the appended false has to win.
    EXPECT_FALSE(*autostart.is_enabled()) << switched_off;
  }
  // Enabling again rewrites the entry whole, switched on.
  ASSERT_TRUE(autostart.enable());
  EXPECT_TRUE(*autostart.is_enabled());
}

TEST(XdgAutostart, UnusableLocationsGiveClearErrors) {
  // An error passed in place of the folder is kept until an operation needs the folder, then
  // reported behind that operation's own prefix.
  linux_desktop::XdgAutostart no_home(make_error("Cannot find the home directory: HOME is not set"),
                            std::filesystem::path("/usr/bin/quillo"));
  EXPECT_EQ(no_home.enable().error_message(),
            "Failed to enable launch at login: Cannot find the home directory: HOME is not set");
  // No star here: this checks the result itself, so an unknown folder must give an error and not
  // the answer "disabled".
  EXPECT_FALSE(no_home.is_enabled());

  // The autostart folder's place is taken by a file.
  std::string dir = (std::filesystem::temp_directory_path() / "quillo-autostart-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  std::ofstream(dir + "/autostart") << "not a folder";
  linux_desktop::XdgAutostart blocked(std::filesystem::path(dir) / "autostart",
                            std::filesystem::path("/usr/bin/quillo"));
  auto enabled = blocked.enable();
  ASSERT_FALSE(enabled);
  EXPECT_THAT(enabled.error_message(), HasSubstr("Failed to enable launch at login: "));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace quillo
