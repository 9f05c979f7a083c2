#pragma once
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include <httplib.h>

namespace velka::bridge {

/// Serves each connection on a worker of its own, started when none is idle,
/// so that connections held for long (an event stream, a sweep, a slow or idle
/// client) never keep a poll waiting behind them. Past `max_busy` connections
/// at once, further ones are handed to a single refusing worker instead of
/// queueing: the request handlers answer them at once (see `over_capacity`).
class ConnectionPool : public httplib::TaskQueue {
 public:
  explicit ConnectionPool(std::size_t max_busy) : max_busy_(max_busy) {}
  ~ConnectionPool() override { shutdown(); }
  ConnectionPool(const ConnectionPool&) = delete;
  ConnectionPool& operator=(const ConnectionPool&) = delete;

  void enqueue(std::function<void()> fn) override;
  /// Lets the workers finish what was handed to them, then joins them.
  void shutdown() override;

  /// True while the calling thread serves a connection past the cap.
  static bool over_capacity();

 private:
  void serve();
  void refuse();

  const std::size_t max_busy_;
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> jobs_;
  std::deque<std::function<void()>> refusals_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  std::size_t busy_ = 0;
  bool refuser_started_ = false;
  bool stopping_ = false;
};

}  // namespace velka::bridge
