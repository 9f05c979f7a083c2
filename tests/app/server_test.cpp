// The bridge under requests no page sends: repeated framing headers, bodies in
// chunks past the cap, connections held open, a second server on the port.
#include <memory>
#include <string>
#include <vector>

#include "bridge_fixture.hpp"
#include "program.hpp"
#include "raw_connection.hpp"

namespace velka::test {
namespace {

using ServerTest = BridgeTest;

TEST_F(ServerTest, RepeatedOrConflictingFramingHeadersAreRefused) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string auth_line = "Authorization: Bearer " + server_->token() + "\r\n";
  const std::string start = "POST /api/list_scenarios HTTP/1.1\r\n" + auth_line;
  struct Case {
    const char* what;
    std::string headers;
    int status;
    std::string says;
  };
  // None carries body bytes, so the server never closes on unread input.
  const std::vector<Case> cases = {
      {"one of each", host + "Content-Length: 0\r\n", 200, "\"shelter\""},
      {"two Hosts", host + "Host: evil.example\r\nContent-Length: 0\r\n", 400, "more than one Host header"},
      {"two Hosts, both ours", host + host + "Content-Length: 0\r\n", 400, "more than one Host header"},
      {"two lengths", host + "Content-Length: 0\r\nContent-Length: 0\r\n", 400, "more than one Content-Length header"},
      {"a length and chunks", host + "Content-Length: 0\r\nTransfer-Encoding: chunked\r\n", 400,
       "both Content-Length and Transfer-Encoding"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RawConnection conn(port_);
    ASSERT_TRUE(conn.connected());
    ASSERT_TRUE(conn.send(start + c.headers + "Connection: close\r\n\r\n"));
    EXPECT_EQ(conn.status(), c.status);
    EXPECT_NE(conn.read_until("\r\n\r\n" + c.says).find(c.says), std::string::npos);
  }
}

TEST_F(ServerTest, AChunkedBodyPastTheCapNeverReachesTheCommand) {
  auto chunked = [&](const std::string& body) {
    httplib::Client c = client();
    // Without a length the client sends the body in chunks.
    return c.Post(
        "/api/create_sim", auth(),
        [&body](std::size_t offset, httplib::DataSink& sink) {
          constexpr std::size_t kChunk = 64 * 1024;
          if (offset < body.size()) {
            sink.write(body.data() + offset, std::min(kChunk, body.size() - offset));
          } else {
            sink.done();
          }
          return true;
        },
        "application/json");
  };
  const std::string args = json{{"id", "shelter"}, {"params", defaults("shelter")}}.dump();
  // A valid command padded past 1 MiB: had the cap been bypassed, the run would exist.
  const auto big = chunked(std::string(2 << 20, ' ') + args);
  EXPECT_FALSE(big && big->status == 200);
  if (big) {
    EXPECT_EQ(big->status, 413);
  }
  EXPECT_FALSE(with_runner([](shell::Runner& r) { return r.sim.has_value(); }));

  const auto small = chunked(args);
  ASSERT_TRUE(small);
  EXPECT_EQ(small->status, 200) << small->body;
  EXPECT_TRUE(with_runner([](shell::Runner& r) { return r.sim.has_value(); }));
}

TEST_F(ServerTest, ConnectionsHeldOpenLeaveRoomForPolls) {
  create();
  const std::string host = "Host: 127.0.0.1:" + std::to_string(port_) + "\r\n";
  const std::string stream_request =
      "GET /api/events HTTP/1.1\r\n" + host + "Authorization: Bearer " + server_->token() + "\r\n\r\n";
  // More event streams than the old pool had workers, up to the streams' own cap.
  std::vector<std::unique_ptr<RawConnection>> held;
  for (int i = 0; i < 32; ++i) {
    auto& conn = held.emplace_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(conn->connected());
    ASSERT_TRUE(conn->send(stream_request));
    ASSERT_NE(conn->read_until(": listening").find(": listening"), std::string::npos) << "stream " << i;
  }
  {
    RawConnection one_more(port_);
    ASSERT_TRUE(one_more.send(stream_request));
    EXPECT_EQ(one_more.status(), 503);
  }
  // Slow clients that never finish their headers, and idle ones that send nothing.
  for (int i = 0; i < 40; ++i) {
    auto& conn = held.emplace_back(std::make_unique<RawConnection>(port_));
    ASSERT_TRUE(conn->send("POST /api/status HTTP/1.1\r\nHo"));
  }
  for (int i = 0; i < 200; ++i) ASSERT_TRUE(held.emplace_back(std::make_unique<RawConnection>(port_))->connected());

  const json st = call("status", {{"eventsFrom", 0}, {"seriesFrom", 0}});
  EXPECT_EQ(st["t"], 0);
}

TEST_F(ServerTest, ASecondServerOnTheSamePortFailsToStart) {
  shell::Shell other;
  bridge::Bridge second(other);
  const auto bound = second.start(port_);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "cannot listen on 127.0.0.1:" + std::to_string(port_) +
                               ": the port is in use (is another velka serving on it?)");

  const Outcome r = velka({"serve", "--port", std::to_string(port_)});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("the port is in use"), std::string::npos) << r.err;
  // The first server still answers.
  EXPECT_FALSE(call("list_scenarios").empty());
}

}  // namespace
}  // namespace velka::test
