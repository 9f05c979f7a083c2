/*
 * Holds one queue of ready-to-write stream chunks per subscriber, all under one mutex; publish
 * formats an event once and appends it to every queue, and next pops one chunk or waits for one on
 * the shared condition variable.
 */
#include "bridge/events.hpp"

#include <algorithm>

namespace velka::bridge {

EventHub::Handle EventHub::subscribe() {
  auto sub = std::make_shared<Subscriber>();
  sub->queue.push_back(": listening\n\n");
  std::lock_guard lock(mutex_);
  subs_.push_back(sub);
  return sub;
}

void EventHub::unsubscribe(const Handle& sub) {
  std::lock_guard lock(mutex_);
  subs_.remove(sub);
}

void EventHub::publish(std::string_view name, std::string_view data) {
  std::string chunk = "event: ";
  chunk.append(name).append("\ndata: ").append(data).append("\n\n");
  {
    std::lock_guard lock(mutex_);
    for (const Handle& sub : subs_) {
      // Dropping the oldest chunk first keeps each queue at most kMaxQueued long, so a stalled
      // reader costs bounded memory.
      if (sub->queue.size() >= kMaxQueued) sub->queue.pop_front();
      sub->queue.push_back(chunk);
    }
  }
  ready_.notify_all();
}

std::optional<std::string> EventHub::next(const Handle& sub, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  ready_.wait_for(lock, timeout, [&] { return closed_ || !sub->queue.empty(); });
  // After close a reader gets no more chunks, even queued ones.
  if (closed_) return std::nullopt;
  if (sub->queue.empty()) return std::string();
  std::string chunk = std::move(sub->queue.front());
  sub->queue.pop_front();
  return chunk;
}

void EventHub::close() {
  {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }
  ready_.notify_all();
}

std::size_t EventHub::subscribers() const {
  std::lock_guard lock(mutex_);
  return subs_.size();
}

}  // namespace velka::bridge
