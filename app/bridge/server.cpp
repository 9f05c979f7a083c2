#include "bridge/server.hpp"

#include <httplib.h>

#include <fstream>
#include <iterator>
#include <thread>

#include "bridge/events.hpp"
#include "bridge/security.hpp"

namespace velka::bridge {
namespace {

constexpr std::size_t kMaxBody = 1 << 20;  // 1 MiB: far above any real argument object
constexpr auto kKeepAliveEvery = std::chrono::milliseconds(1000);
constexpr const char* kText = "text/plain; charset=utf-8";

void refuse(httplib::Response& res, int status, const std::string& why) {
  res.status = status;
  res.set_header("Connection", "close");
  res.set_content(why, kText);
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

  void command(const httplib::Request& req, httplib::Response& res) {
    const std::string name = req.matches[1];
    if (!shell::is_command(name)) return refuse(res, 404, "unknown command " + name);
    nlohmann::json args = nlohmann::json::object();
    if (!req.body.empty()) {
      try {
        args = nlohmann::json::parse(req.body);
      } catch (const nlohmann::json::exception& e) {
        // The parser's words say where the text goes wrong, e.g. a number too large for a double.
        return refuse(res, 400, "invalid args for command `" + name + "`: not JSON: " + e.what());
      }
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
    const int threads = options.threads;
    server.new_task_queue = [threads] { return new httplib::ThreadPool(static_cast<std::size_t>(threads)); };
    server.set_payload_max_length(kMaxBody);
    server.set_pre_routing_handler([this](const auto& req, auto& res) { return guard(req, res); });
    server.set_post_routing_handler([this](const auto& req, auto& res) { decorate(req, res); });
    server.Post(R"(/api/([^/]+))", [this](const auto& req, auto& res) { command(req, res); });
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
    if (!im.server.bind_to_port("127.0.0.1", port)) return fail("cannot listen on 127.0.0.1:" + std::to_string(port));
    im.port = port;
  }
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
