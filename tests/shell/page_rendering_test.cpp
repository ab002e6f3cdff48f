/*
 * Checks how choose_page_renderer() sets one environment variable from the device nodes it finds
 * in a directory. The fixture passes a made-up directory in place of /dev/dri, clears the variable
 * before each test and puts the earlier value back afterwards.
 */
#include "shell/page_rendering.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using quillo::shell::choose_page_renderer;
using quillo::shell::kDisableDmabufRendererVariable;

namespace {

class PageRendering : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("quillo-dri-" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    // Copied into a string, because the pointer from getenv need not outlast the unsetenv below.
    if (const char* v = std::getenv(kDisableDmabufRendererVariable)) saved_ = v;
    unsetenv(kDisableDmabufRendererVariable);
  }
  void TearDown() override {
    fs::remove_all(dir_);
    if (saved_) {
      setenv(kDisableDmabufRendererVariable, saved_->c_str(), 1);
    } else {
      unsetenv(kDisableDmabufRendererVariable);
    }
  }
  void make_nodes(const std::vector<std::string>& names) {
    fs::create_directories(dir_);
    for (const auto& name : names) std::ofstream(dir_ / name).put('\n');
  }
  // The marker tells an unset variable from an empty one, which the last test needs.
  static std::string chosen() {
    const char* v = std::getenv(kDisableDmabufRendererVariable);
    return v ? v : "(unset)";
  }
  fs::path dir_;
  std::optional<std::string> saved_;
};

TEST_F(PageRendering, SharedMemoryOnlyWithoutARenderNode) {
  struct Case {
    const char* machine;
    bool dir_exists;
    std::vector<std::string> nodes;
    const char* expected;
  };
  const Case cases[] = {
      {"no /dev/dri at all", false, {}, "1"},
      {"empty /dev/dri", true, {}, "1"},
      {"a display controller without a render node", true, {"card0", "by-path"}, "1"},
      {"a GPU", true, {"card0", "renderD128"}, "(unset)"},
      {"two GPUs", true, {"card0", "card1", "renderD128", "renderD129"}, "(unset)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machine);
    fs::remove_all(dir_);
    // Without this, the "1" set for an earlier row would look like the user's own choice in the
    // GPU rows.
    unsetenv(kDisableDmabufRendererVariable);
    if (c.dir_exists) make_nodes(c.nodes);
    choose_page_renderer(dir_);
    EXPECT_EQ(chosen(), c.expected);
  }
}

TEST_F(PageRendering, TheUsersOwnChoiceStands) {
  // The empty string counts as a choice as well: it must not be replaced by "1".
  for (const char* value : {"0", "1", ""}) {
    SCOPED_TRACE(value);
    setenv(kDisableDmabufRendererVariable, value, 1);
    choose_page_renderer(dir_);  // no render node here
    EXPECT_EQ(chosen(), value);
  }
}

}  // namespace
