/*
 * Keeps one stop flag per running sweep under a single mutex. start hands out a shared atomic
 * flag, which is already set if a cancel for its key came first; cancel sets the matching flags;
 * finish drops the entry. Each start needs its finish, or its entry stays in the list.
 */
#include "shell/sweep_cancels.hpp"

#include <algorithm>

namespace velka::shell {

SweepCancels::Flag SweepCancels::start(const std::string& key) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  std::lock_guard lock(mutex_);
  if (!key.empty()) {
    // A start uses up at most one kept cancel, so two early cancels of the same key stop two
    // sweeps.
    const auto it = std::find(early_.begin(), early_.end(), key);
    if (it != early_.end()) {
      early_.erase(it);
      flag->store(true);
    }
  }
  running_.push_back({key, flag});
  return flag;
}

void SweepCancels::finish(const Flag& flag) {
  std::lock_guard lock(mutex_);
  std::erase_if(running_, [&](const Running& r) { return r.flag == flag; });
}

std::size_t SweepCancels::cancel(const std::string& key) {
  std::lock_guard lock(mutex_);
  std::size_t stopped = 0;
  for (const Running& r : running_) {
    if (!key.empty() && r.key != key) continue;
    r.flag->store(true);
    ++stopped;
  }
  if (stopped == 0 && !key.empty()) {
    early_.push_back(key);
    // Only the newest 64 unmatched keys are kept, so the 65th evicts the oldest.
    if (early_.size() > kKeptCancels) early_.pop_front();
  }
  return stopped;
}

}  // namespace velka::shell
