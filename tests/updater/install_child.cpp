// Installs one package into an installed copy, and kills itself with SIGKILL
// at the install's Nth step when asked to: the crash-safety test runs it.
//   updater_install_child <root> <package> <version> <kill-at-step | 0>
// Prints the number of steps the install took when it finishes.

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "core/updater/install.hpp"

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const long kill_at = std::strtol(argv[4], nullptr, 10);
  long steps = 0;
  quillo::updater::InstallLayout layout{std::filesystem::path(argv[1])};
  auto status = quillo::updater::install_package(layout, argv[2], argv[3], [&] {
    if (++steps == kill_at) std::raise(SIGKILL);
  });
  if (!status) {
    std::fprintf(stderr, "%s\n", status.error_message().c_str());
    return 1;
  }
  std::printf("%ld\n", steps);
  return 0;
}
