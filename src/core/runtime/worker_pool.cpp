#include "core/runtime/worker_pool.hpp"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace quillo {

WorkerPool::WorkerPool(std::size_t threads)
    : threads_(threads), pool_(std::make_unique<asio::thread_pool>(threads)) {}

WorkerPool::~WorkerPool() { pool_->join(); }

void WorkerPool::spawn(std::function<void()> task) { asio::post(*pool_, std::move(task)); }

}  // namespace quillo
