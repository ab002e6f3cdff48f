#pragma once
// Keeps the threads of this process on ordinary time-sharing scheduling.
//
// WebKit promotes the threads that carry its messages to and from the web
// processes to round-robin real-time scheduling whenever the process may do
// so (a privileged process, a real-time resource limit, or the desktop's
// real-time service). Those threads free the buffers that the main thread
// fills while it streams a page asset in 8 KiB pieces, and the allocator's
// locks wait by yielding the processor instead of sleeping. When the main
// thread is preempted holding such a lock, a real-time thread spinning on it
// owns its processor until the kernel's real-time throttling lends ordinary
// threads 5% of each second, so with two of them spinning on a two-core
// machine the main thread waits about a second for the processor and the
// pages load that much later. At ordinary priority the holder runs as soon
// as a waiter yields.

#include <cstddef>

#include "core/common/result.hpp"

namespace quillo::shell {

// Moves every real-time thread of this process back to ordinary scheduling
// (keeping a reset-on-fork flag, which only a privileged process may clear)
// and returns how many it moved. Threads that end meanwhile are skipped; a
// thread that refuses to move is an error, after the others have moved.
// Cheap enough to call before each page asset is served.
Result<std::size_t> leave_real_time_scheduling();

}  // namespace quillo::shell
