#include "bridge/server.hpp"

#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <atomic>
#include <fstream>
#include <iterator>
#include <thread>

#include "bridge/connection_pool.hpp"
#include "bridge/events.hpp"
#include "bridge/security.hpp"
#include "spec/json_value.hpp"

namespace velka::bridge {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;  // 1 MiB: far above any real argument object
// Every connection has a worker of its own up to this many at once. Event
// streams and sweeps hold theirs for long, so each kind has a smaller cap that
// leaves the rest to the page's polls.
constexpr std::size_t kMaxConnections = 512;
constexpr std::size_t kMaxEventStreams = 32;
constexpr std::size_t kMaxSweeps = 64;
// A client that sends nothing for this long is dropped; the page polls far more often.
constexpr auto kReadTimeout = std::chrono::seconds(5);
constexpr auto kWriteTimeout = std::chrono::seconds(5);
constexpr time_t kKeepAliveSeconds = 2;
constexpr auto kKeepAliveEvery = std::chrono::milliseconds(1000);
constexpr const char* kText = "text/plain; charset=utf-8";

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(why, kText);
}

// One of at most `limit` places, held for the object's life.
class Slot {
 public:
  Slot(std::atomic<std::size_t>& count, std::size_t limit) : count_(count) {
    held_ = count_.fetch_add(1) < limit;
    if (!held_) count_.fetch_sub(1);
  }
  ~Slot() {
    if (held_) count_.fetch_sub(1);
  }
  explicit operator bool() const { return held_; }

 private:
  std::atomic<std::size_t>& count_;
  bool held_;
};

// Why 127.0.0.1:`port` cannot be bound, found by trying as the server does.
std::string bind_failure(int port) {
  const int sock = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (sock < 0) return std::strerror(errno);
  int yes = 1;
  ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<std::uint16_t>(port));
  at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const int bound = ::bind(sock, reinterpret_cast<const sockaddr*>(&at), sizeof at);
  const int error = errno;
  ::close(sock);
  if (bound == 0) return "the port could not be bound";
  if (error == EADDRINUSE) return "the port is in use (is another velka serving on it?)";
  return std::strerror(error);
}

// The library listens with a backlog of five connections; under load, a burst
// beyond that (a page opening its files, or many clients at once) has its
// connection requests dropped and retried a second later. Listening again on
// the same socket with a longer backlog only lengthens the queue.
void deepen_backlog(int port) {
  for (int fd = 0; fd < 4096; ++fd) {
    int listening = 0;
    socklen_t size = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &size) != 0 || !listening) continue;
    sockaddr_in at{};
    socklen_t at_size = sizeof at;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&at), &at_size) != 0 || at.sin_family != AF_INET) continue;
    if (ntohs(at.sin_port) == port && at.sin_addr.s_addr == htonl(INADDR_LOOPBACK)) ::listen(fd, SOMAXCONN);
  }
}

std::string dump(const nlohmann::ordered_json& j) {
  return j.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace

struct Bridge::Impl {
  shell::Shell& shell;
  BridgeOptions options;
  std::string token = new_token();
  std::shared_ptr<EventHub> hub = std::make_shared<EventHub>();
  httplib::Server server;
  std::atomic<std::size_t> sweeps{0};  ///< sweep commands in flight
  std::thread thread;
  int port = 0;

  Impl(shell::Shell& s, BridgeOptions o) : shell(s), options(std::move(o)) {}

  std::string host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string origin() const { return "http://" + host(); }
  std::string cookie_name() const { return "velka_token_" + std::to_string(port); }

  bool carries_token(const httplib::Request& req) const {
    const std::string authorization = req.get_header_value("Authorization");
    if (auto bearer = bearer_token(authorization); bearer && same_secret(*bearer, token)) return true;
    const std::string cookies = req.get_header_value("Cookie");
    auto cookie = cookie_value(cookies, cookie_name());
    return cookie && same_secret(*cookie, token);
  }

  httplib::Server::HandlerResponse guard(const httplib::Request& req, httplib::Response& res) {
    using HR = httplib::Server::HandlerResponse;
    // The library answers "br" with Brotli at its slowest quality (seconds for the
    // map library's script, tens of milliseconds per status poll), and on loopback
    // compression saves nothing: so the page's requests are answered uncompressed.
    const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
    if (ConnectionPool::over_capacity()) {
      refuse(res, 503, "busy: too many connections at once; try again shortly");
      return HR::Handled;
    }
    // Two of these headers would let two readers of the request disagree about it.
    for (const char* once : {"Host", "Content-Length", "Transfer-Encoding"}) {
      if (req.get_header_value_count(once) > 1) {
        refuse(res, 400, std::string("bad request: more than one ") + once + " header");
        return HR::Handled;
      }
    }
    if (req.has_header("Content-Length") && req.has_header("Transfer-Encoding")) {
      refuse(res, 400, "bad request: both Content-Length and Transfer-Encoding");
      return HR::Handled;
    }
    // A foreign Host is a page of another site that had its name resolved to us.
    if (req.get_header_value("Host") != host()) {
      refuse(res, 403, "forbidden: this server answers only to " + host());
      return HR::Handled;
    }
    if (req.path.starts_with("/api/")) {
      // Another page open in the same browser may send requests here, but says where it comes from.
      if (req.has_header("Origin") && req.get_header_value("Origin") != origin()) {
        refuse(res, 403, "forbidden: requests from another origin are refused");
        return HR::Handled;
      }
      if (!carries_token(req)) {
        refuse(res, 403, "forbidden: the request lacks this launch's token");
        return HR::Handled;
      }
      return HR::Unhandled;
    }
    if (req.has_param("token") && same_secret(req.get_param_value("token"), token)) {
      res.set_header("Set-Cookie", cookie_name() + "=" + token + "; Path=/; HttpOnly; SameSite=Strict");
      return HR::Unhandled;
    }
    if (!carries_token(req)) {
      refuse(res, 403, "このページを開くには、velkaが表示したURL(?token=…付き)を使ってください。");
      return HR::Handled;
    }
    return HR::Unhandled;
  }

  // The body is read here rather than by the library, whose limit holds only
  // for a body of declared length: a chunked one is counted as it arrives.
  void command(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
    std::string body;
    const bool whole = read([&](const char* data, std::size_t size) {
      if (body.size() + size > kMaxBody) return false;
      body.append(data, size);
      return true;
    });
    if (!whole) return refuse(res, 413, "payload too large: at most " + std::to_string(kMaxBody) + " bytes");
    const std::string name = req.matches[1];
    if (!shell::is_command(name)) return refuse(res, 404, "unknown command " + name);
    if (name == "sweep") {
      Slot slot(sweeps, kMaxSweeps);
      if (!slot)
        return refuse(res, 503, "busy: " + std::to_string(kMaxSweeps) + " sweeps are running; try again later");
      return run_command(name, body, res);
    }
    run_command(name, body, res);
  }

  void run_command(const std::string& name, const std::string& body, httplib::Response& res) {
    nlohmann::json args = nlohmann::json::object();
    if (!body.empty()) {
      auto parsed = parse_json_document(body);
      if (!parsed) return refuse(res, 400, "invalid args for command `" + name + "`: not JSON: " + parsed.error());
      args = std::move(*parsed);
    }
    auto reply = shell::call_command(shell, name, args);
    if (!reply) {
      res.status = 400;
      return res.set_content(reply.error(), kText);
    }
    res.set_header("Cache-Control", "no-store");
    if (auto* bytes = std::get_if<shell::Bytes>(&*reply)) {
      res.set_content(reinterpret_cast<const char*>(bytes->data()), bytes->size(), "application/octet-stream");
    } else {
      res.set_content(dump(std::get<nlohmann::ordered_json>(*reply)), "application/json");
    }
  }

  void events(const httplib::Request&, httplib::Response& res) {
    if (hub->subscribers() >= kMaxEventStreams)
      return refuse(res, 503, "busy: " + std::to_string(kMaxEventStreams) + " event streams are open");
    res.set_header("Cache-Control", "no-store");
    auto sub = hub->subscribe();
    auto hub_ref = hub;
    res.set_chunked_content_provider(
        "text/event-stream",
        [hub_ref, sub](std::size_t, httplib::DataSink& sink) {
          auto chunk = hub_ref->next(sub, kKeepAliveEvery);
          if (!chunk) {
            sink.done();
            return true;
          }
          // A comment now and then finds out whether the reader is still there.
          if (chunk->empty()) *chunk = ": keep-alive\n\n";
          return sink.write(chunk->data(), chunk->size());
        },
        [hub_ref, sub](bool) { hub_ref->unsubscribe(sub); });
  }

  void page(const httplib::Request& req, httplib::Response& res) {
    const auto file = page_file(options.page, req.path);
    if (!file) return refuse(res, 404, "not found: " + req.path);
    std::ifstream in(*file, std::ios::binary);
    std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof()) return refuse(res, 500, "cannot read " + req.path);
    res.set_header("Cache-Control", "no-cache");
    res.set_content(std::move(body), std::string(content_type(*file)));
  }

  void decorate(const httplib::Request&, httplib::Response& res) {
    res.set_header("Content-Security-Policy", content_security_policy(origin(), options.tile_origin));
    res.set_header("X-Content-Type-Options", "nosniff");
    // The page's address carries the token: never hand it to the tile server.
    res.set_header("Referrer-Policy", "no-referrer");
  }

  void routes() {
    server.new_task_queue = [] { return new ConnectionPool(kMaxConnections); };
    server.set_payload_max_length(kMaxBody);
    server.set_read_timeout(kReadTimeout);
    server.set_write_timeout(kWriteTimeout);
    server.set_keep_alive_timeout(kKeepAliveSeconds);
    server.set_keep_alive_max_count(1000);
    // Without SO_REUSEPORT: a second server on the same port must fail to bind
    // rather than share the port's connections with the first.
    server.set_socket_options([](socket_t sock) {
      int yes = 1;
      setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    server.set_pre_routing_handler([this](const auto& req, auto& res) { return guard(req, res); });
    server.set_post_routing_handler([this](const auto& req, auto& res) { decorate(req, res); });
    server.Post(R"(/api/([^/]+))", [this](const httplib::Request& req, httplib::Response& res,
                                          const httplib::ContentReader& read) { command(req, res, read); });
    server.Get("/api/events", [this](const auto& req, auto& res) { events(req, res); });
    server.Get(R"(/api/.*)", [](const auto& req, auto& res) { refuse(res, 404, "not found: " + req.path); });
    server.Get(R"(/.*)", [this](const auto& req, auto& res) { page(req, res); });
  }
};

Bridge::Bridge(shell::Shell& shell, BridgeOptions options) : impl_(std::make_unique<Impl>(shell, std::move(options))) {
  auto hub = impl_->hub;
  shell.emit = [hub](std::string_view event, const nlohmann::ordered_json& payload) {
    hub->publish(event, dump(payload));
  };
  impl_->routes();
}

Bridge::~Bridge() { stop(); }

Result<int> Bridge::start(int port) {
  Impl& im = *impl_;
  if (port == 0) {
    im.port = im.server.bind_to_any_port("127.0.0.1");
    if (im.port < 0) return fail("cannot listen on 127.0.0.1");
  } else {
    if (!im.server.bind_to_port("127.0.0.1", port))
      return fail("cannot listen on 127.0.0.1:" + std::to_string(port) + ": " + bind_failure(port));
    im.port = port;
  }
  deepen_backlog(im.port);
  im.thread = std::thread([&im] { im.server.listen_after_bind(); });
  // A stop that came before the accept loop started would be lost, so wait for it.
  for (int i = 0; i < 2000 && !im.server.is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return im.port;
}

void Bridge::stop() {
  impl_->hub->close();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void Bridge::wait() {
  if (impl_->thread.joinable()) impl_->thread.join();
}

int Bridge::port() const { return impl_->port; }
const std::string& Bridge::token() const { return impl_->token; }
std::string Bridge::origin() const { return impl_->origin(); }
std::string Bridge::page_url() const { return impl_->origin() + "/?token=" + impl_->token; }

}  // namespace velka::bridge
