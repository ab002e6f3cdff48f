/*
 * Walks the kernel's list of this process's threads, puts those under round-robin or FIFO policy
 * back on the ordinary one, and reports the first failure only once the walk is done.
 */
#include "shell/thread_scheduling.hpp"

#include <dirent.h>
#include <sched.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/common/text.hpp"

namespace quillo::shell {

Result<std::size_t> leave_real_time_scheduling() {
  DIR* tasks = opendir("/proc/self/task");
  if (!tasks) return make_error(std::string("cannot list the threads: ") + errno_text(errno));
  std::size_t moved = 0;
  int failure = 0;
  while (const dirent* entry = readdir(tasks)) {
    char* end = nullptr;
    long tid = std::strtol(entry->d_name, &end, 10);
    // Drops "." and "..", in which strtol finds no digits.
    if (end == entry->d_name || *end != '\0' || tid <= 0) continue;
    int policy = sched_getscheduler(static_cast<pid_t>(tid));
    if (policy < 0) continue;  // the thread has ended
    // The kernel reports this flag ORed into the policy, so it must come off before the
    // comparison.
    int reset_on_fork = policy & SCHED_RESET_ON_FORK;
    policy &= ~SCHED_RESET_ON_FORK;
    if (policy != SCHED_RR && policy != SCHED_FIFO) continue;
    // SCHED_OTHER accepts only priority 0, which the zeroed struct gives.
    sched_param ordinary{};
    if (sched_setscheduler(static_cast<pid_t>(tid), SCHED_OTHER | reset_on_fork, &ordinary) == 0) {
      ++moved;
    } else if (errno != ESRCH && failure == 0) {
      // Saved here because later calls may overwrite errno.
      failure = errno;
    }
  }
  closedir(tasks);
  if (failure != 0) {
    return make_error(std::string("cannot leave real-time scheduling: ") + errno_text(failure));
  }
  return moved;
}

}  // namespace quillo::shell
