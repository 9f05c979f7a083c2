#pragma once
#include <chrono>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace velka::bridge {

/// Fans events out to every open Server-Sent Events stream. Publishing never
/// blocks on a slow reader: a reader that falls too far behind loses its oldest events.
class EventHub {
 public:
  struct Subscriber {
    std::deque<std::string> queue;  ///< chunks of the stream, ready to write
  };
  using Handle = std::shared_ptr<Subscriber>;

  /// A new stream; its first chunk is a comment, so a client knows it is listening.
  Handle subscribe();
  void unsubscribe(const Handle& sub);

  /// Queues `event: <name>` with `data` (one line of JSON) for every stream.
  void publish(std::string_view name, std::string_view data);

  /// The next chunk for `sub`; an empty string after `timeout` without one;
  /// none once the hub is closed.
  std::optional<std::string> next(const Handle& sub, std::chrono::milliseconds timeout);

  /// Ends every stream.
  void close();

  std::size_t subscribers() const;

 private:
  static constexpr std::size_t kMaxQueued = 10'000;
  mutable std::mutex mutex_;
  std::condition_variable ready_;
  std::list<Handle> subs_;
  bool closed_ = false;
};

}  // namespace velka::bridge
