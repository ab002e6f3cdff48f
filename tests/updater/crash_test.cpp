// An install killed at random points, 50 times: whatever the point, the
// installed copy still starts (the old version or the new one, whole), and
// the next install cleans up and succeeds.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "updater/updater_fixture.hpp"

namespace quillo::updater {
namespace {

using namespace quillo::updater::testing;

std::string child_program() {
  const char* path = std::getenv("QUILLO_INSTALL_CHILD");
  return path ? path : QUILLO_INSTALL_CHILD_DEFAULT;
}

// Runs the child; its stdout, and whether it died of SIGKILL.
std::pair<std::string, bool> install(const fs::path& root, const fs::path& package, long kill_at) {
  std::string cmd = "exec " + shell_quoted(child_program()) + " " + shell_quoted(root.string()) +
                    " " + shell_quoted(package.string()) + " 1.2.0 " + std::to_string(kill_at);
  FILE* pipe = ::popen(cmd.c_str(), "r");
  std::string out;
  char buf[64];
  while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
  int status = pipe ? ::pclose(pipe) : -1;
  bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
  return {out, killed};
}

TEST(InstallCrash, KilledAtFiftyRandomPointsTheProgramStillStarts) {
  TempDir dir;
  // A package with enough files that the kills land inside the unpacking too.
  fs::path content = dir.path() / "content";
  write_file(content / "bin" / "quillo", "#!/bin/sh\necho 1.2.0\n", true);
  for (int i = 0; i < 20; ++i) {
    write_file(content / "share" / "icons" / ("icon" + std::to_string(i) + ".png"),
               std::string(200 * 1024, static_cast<char>('a' + i)));
  }
  fs::path package = dir.path() / "quillo-1.2.0.tar.gz";
  ASSERT_EQ(run("tar -C " + shell_quoted(content.string()) + " -czf " +
                shell_quoted(package.string()) + " bin share"),
            0);

  fs::path reference = dir.path() / "reference";
  make_installed_copy(reference, "1.1.1");
  auto [steps_text, killed] = install(reference, package, 0);
  ASSERT_FALSE(killed);
  const long steps = std::strtol(steps_text.c_str(), nullptr, 10);
  ASSERT_GT(steps, 20) << "too few steps to kill in";
  ASSERT_EQ(current_program_output(reference), "1.2.0\n");

  std::mt19937 random(std::random_device{}());
  std::uniform_int_distribution<long> point(1, steps);
  for (int round = 0; round < 50; ++round) {
    long kill_at = point(random);
    SCOPED_TRACE("killed at step " + std::to_string(kill_at) + " of " + std::to_string(steps));
    fs::path root = dir.path() / ("copy" + std::to_string(round));
    make_installed_copy(root, "1.1.1");
    auto [out, was_killed] = install(root, package, kill_at);
    ASSERT_TRUE(was_killed) << out;
    std::string started = current_program_output(root);
    EXPECT_TRUE(started == "1.1.1\n" || started == "1.2.0\n") << "program output: " << started;
    // The next attempt finishes the job from whatever was left.
    auto [again, killed_again] = install(root, package, 0);
    EXPECT_FALSE(killed_again);
    EXPECT_EQ(current_program_output(root), "1.2.0\n");
    fs::remove_all(root);
  }
}

}  // namespace
}  // namespace quillo::updater
