#pragma once
#include <atomic>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace velka::shell {

/// The stop flags of the running sweeps, so that a page can cancel one. A page
/// names its sweep with a key; a cancel may overtake the sweep it names on the
/// way to the application, so a cancel for a key not yet running is kept and
/// stops that sweep as it starts.
class SweepCancels {
 public:
  using Flag = std::shared_ptr<std::atomic<bool>>;

  /// Registers a starting sweep; its flag is already set when its cancel came first.
  Flag start(const std::string& key);

  /// Forgets a sweep that has ended.
  void finish(const Flag& flag);

  /// Stops the sweep `key`, or every running sweep for an empty key. Returns
  /// how many running sweeps were stopped; a key not running is kept for later.
  std::size_t cancel(const std::string& key);

  /// Cancels kept for sweeps that never came are forgotten beyond this many.
  static constexpr std::size_t kKeptCancels = 64;

 private:
  struct Running {
    std::string key;
    Flag flag;
  };
  std::mutex mutex_;
  std::vector<Running> running_;
  std::deque<std::string> early_;  ///< keys cancelled before their sweep started
};

}  // namespace velka::shell
