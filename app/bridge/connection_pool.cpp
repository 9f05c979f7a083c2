#include "bridge/connection_pool.hpp"

namespace velka::bridge {
namespace {

thread_local bool t_refusing = false;

}  // namespace

bool ConnectionPool::over_capacity() {
  return t_refusing;
}

void ConnectionPool::enqueue(std::function<void()> fn) {
  {
    std::lock_guard lock(mutex_);
    if (busy_ + jobs_.size() >= max_busy_) {
      refusals_.push_back(std::move(fn));
      if (!refuser_started_) {
        refuser_started_ = true;
        threads_.emplace_back([this] { refuse(); });
      }
    } else {
      jobs_.push_back(std::move(fn));
      // Workers never exceed the cap: there are idle + busy of them, and a new
      // one starts only while fewer are idle than connections wait.
      if (idle_ < jobs_.size()) threads_.emplace_back([this] { serve(); });
    }
  }
  ready_.notify_all();
}

void ConnectionPool::serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    ++idle_;
    ready_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    --idle_;
    if (jobs_.empty()) return;  // stopping, and nothing left to serve
    auto fn = std::move(jobs_.front());
    jobs_.pop_front();
    ++busy_;
    lock.unlock();
    fn();
    lock.lock();
    --busy_;
  }
}

void ConnectionPool::refuse() {
  t_refusing = true;
  std::unique_lock lock(mutex_);
  while (true) {
    ready_.wait(lock, [this] { return stopping_ || !refusals_.empty(); });
    if (refusals_.empty()) return;
    auto fn = std::move(refusals_.front());
    refusals_.pop_front();
    lock.unlock();
    fn();
    lock.lock();
  }
}

void ConnectionPool::shutdown() {
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    threads.swap(threads_);
  }
  ready_.notify_all();
  for (std::thread& t : threads)
    if (t.joinable()) t.join();
}

}  // namespace velka::bridge
