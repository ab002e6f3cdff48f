#pragma once
#include <cstddef>
#include <functional>
#include <memory>

namespace asio {
class thread_pool;
}

namespace quillo {

// The core's multi-threaded runtime: async commands, the open flow and other
// background tasks run here. Backed by asio's thread pool.
class WorkerPool {
 public:
  explicit WorkerPool(std::size_t threads);
  ~WorkerPool();  // waits for running tasks
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  void spawn(std::function<void()> task);
  std::size_t size() const { return threads_; }

 private:
  std::size_t threads_;
  std::unique_ptr<asio::thread_pool> pool_;
};

}  // namespace quillo
