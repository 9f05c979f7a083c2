/*
 * Checks the bridge's request guards: how tokens are generated, how cookie and bearer values are
 * parsed, and which API requests are accepted depending on token, Origin and Host. It also checks
 * which malformed, oversized or out-of-range arguments are refused, and what headers and files the
 * page serves. The fixture tests use BridgeTest, which runs a server on port_ and reaches it and
 * its runner through post, call, clock and with_runner. Each case checks the HTTP status, and
 * refused requests must also leave the run's clock, frame and scenario unchanged.
 */
#include "bridge/security.hpp"
#include "bridge_fixture.hpp"

namespace velka::test {
namespace {

using SecurityTest = BridgeTest;

// Two tokens in a row must differ, and each must be 32 characters long; find_first_not_of
// returning npos means no character outside lowercase hex appears.
TEST(Token, FreshAndLongEnough) {
  const std::string a = bridge::new_token(), b = bridge::new_token();
  EXPECT_EQ(a.size(), 32u);
  EXPECT_NE(a, b);
  EXPECT_EQ(a.find_first_not_of("0123456789abcdef"), std::string::npos);
}

// Lookup matches the whole cookie name, so velka_token_55 does not answer a query for
// velka_token_5, and an empty header gives nullopt; only the Bearer scheme yields a token.
TEST(Cookies, FindsTheNamedValue) {
  EXPECT_EQ(bridge::cookie_value("a=1; velka_token_5=xyz; b=2", "velka_token_5"), "xyz");
  EXPECT_EQ(bridge::cookie_value("velka_token_55=xyz", "velka_token_5"), std::nullopt);
  EXPECT_EQ(bridge::cookie_value("", "a"), std::nullopt);
  EXPECT_EQ(bridge::bearer_token("Bearer abc"), "abc");
  EXPECT_EQ(bridge::bearer_token("Basic abc"), std::nullopt);
}

TEST_F(SecurityTest, ApiRequestsNeedTheTokenFromTheOwnOrigin) {
  // The run stays paused throughout, so only the requests below move its clock
  // and no step of the runner thread can come in between.
  create();
  const std::string origin = server_->origin();
  const std::string token = server_->token();
  // This is the one Host value the cases expect to pass; the localhost name on the same port is
  // expected to be refused.
  const std::string host = "127.0.0.1:" + std::to_string(port_);
  struct Case {
    const char* name;
    httplib::Headers headers;
    int status;
  };
  const std::vector<Case> cases = {
      {"no token", {}, 403},
      {"wrong bearer", {{"Authorization", "Bearer " + std::string(32, '0')}}, 403},
      {"token as a query is for the page only", {}, 403},
      {"right bearer", {{"Authorization", "Bearer " + token}}, 200},
      {"right cookie", {{"Cookie", "velka_token_" + std::to_string(port_) + "=" + token}}, 200},
      {"cookie of another instance", {{"Cookie", "velka_token_1=" + token}}, 403},
      {"own origin", {{"Authorization", "Bearer " + token}, {"Origin", origin}}, 200},
      {"another page in the browser", {{"Authorization", "Bearer " + token}, {"Origin", "http://evil.example"}}, 403},
      {"another local port", {{"Authorization", "Bearer " + token}, {"Origin", "http://127.0.0.1:1"}}, 403},
      {"rebound name", {{"Authorization", "Bearer " + token}, {"Host", "evil.example:" + std::to_string(port_)}}, 403},
      {"localhost name", {{"Authorization", "Bearer " + token}, {"Host", "localhost:" + std::to_string(port_)}}, 403},
      {"own host", {{"Authorization", "Bearer " + token}, {"Host", host}}, 200},
  };
  // Each accepted request advances the run by five minutes (one-minute ticks),
  // and a refused one must not reach it at all.
  int accepted = 0;
  for (const Case& c : cases) {
    // Only the query case puts the token in the URL, and it sends no headers, so its 403 shows
    // that a query token does not open the API.
    const Reply r = post(c.name == std::string("token as a query is for the page only") ? "advance?token=" + token
                                                                                        : "advance",
                         R"({"minutes":5})", c.headers);
    EXPECT_EQ(r.status, c.status) << c.name << ": " << r.body;
    accepted += r.status == 200;
    // The cases share one run and go in order, so the clock is a running total: after the first
    // four cases, with only right bearer accepted, it must read 5.
    EXPECT_EQ(clock(), 5.0f * static_cast<float>(accepted)) << c.name;
  }
  // The accepted advances must not have switched the live run on.
  EXPECT_FALSE(with_runner([](shell::Runner& r) { return r.running; }));
}

TEST_F(SecurityTest, RefusedArgumentsLeaveTheRunAlone) {
  create();
  // Advancing 20 minutes and then pausing fixes the frame, so a refused create_sim that still
  // replaced the run would show up as a different frame at the end.
  call("advance", {{"minutes", 20}});
  call("set_running", {{"running", false}});
  const std::string frame_before = post("frame").body;
  json huge_scale = defaults("kawauchi");
  huge_scale["population_scale"] = 5;
  json negative_scale = defaults("kawauchi");
  negative_scale["population_scale"] = -0.5;
  // The defaults are edited as text because a json value cannot hold 1e999. The number after
  // mesh_range_m, up to the next comma, is replaced, so this relies on that key being present and
  // not last.
  const std::string infinite_range = [&] {
    std::string p = defaults("kawauchi").dump();
    const std::string key = "\"mesh_range_m\":";
    const std::size_t at = p.find(key) + key.size();
    p.replace(at, p.find(',', at) - at, "1e999");
    return p;
  }();
  // 10000 opening brackets followed by as many closing ones, nested far deeper than the parser's
  // recursion limit allows.
  const std::string deep = std::string(10000, '[') + std::string(10000, ']');
  auto with = [&](const char* key, double value) {
    json p = defaults("kawauchi");
    p[key] = value;
    return p;
  };
  // Every sweep case uses the kawauchi scenario with its default params, so only the request part
  // varies.
  auto sweep = [&](const json& request) {
    return json{{"id", "kawauchi"}, {"params", defaults("kawauchi")}, {"request", request}}.dump();
  };
  struct Case {
    const char* command;
    std::string body;
    int status;
    const char* says;
  };
  // 501 adoptions times 2 seeds gives 1002 runs, and one adoption with 1001 seeds gives 1001. Both
  // exceed the limit of 1000 named in the expected message.
  const std::vector<Case> cases = {
      {"create_sim", json{{"id", "kawauchi"}, {"params", huge_scale}}.dump(), 400, "population_scale"},
      {"create_sim", json{{"id", "kawauchi"}, {"params", negative_scale}}.dump(), 400, "population_scale"},
      {"create_sim", R"({"id":"kawauchi","params":)" + infinite_range + "}", 400, "number overflow"},
      {"sweep", sweep({{"adoptions", std::vector<double>(501, 0.5)}, {"seeds", 2}, {"target", "all"}}), 400,
       "at most 1000 runs"},
      {"sweep", sweep({{"adoptions", {0.5}}, {"seeds", 1001}, {"target", "all"}}), 400, "at most 1000 runs"},
      {"sweep", sweep({{"adoptions", {0.5}}, {"seeds", 1}, {"target", "all"}, {"hours", -1}}), 400, "hours"},
      {"sweep", R"({"id":"kawauchi","params":)" + defaults("kawauchi").dump() +
                    R"(,"request":{"adoptions":[0.5],"seeds":1,"target":"all","hours":1e999}})",
       400, "number overflow"},
      {"sweep", R"({"id":"kawauchi","params":)" + infinite_range +
                    R"(,"request":{"adoptions":[0.5],"seeds":1,"target":"all"}})",
       400, "number overflow"},
      {"create_sim", "{not json", 400, "not JSON"},
      // Ten thousand brackets in 20 KB once took the server's stack.
      {"create_sim", R"({"id":"kawauchi","params":)" + deep + "}", 400, "recursion limit exceeded"},
      {"sweep", R"({"id":"kawauchi","params":)" + defaults("kawauchi").dump() + R"(,"request":)" + deep + "}", 400,
       "recursion limit exceeded"},
      {"set_focus", R"({"focus":)" + deep + "}", 400, "recursion limit exceeded"},
      {"create_sim", json{{"id", "kawauchi"}, {"params", with("mesh_contacts_per_min", 1e9)}}.dump(), 400,
       "mesh_contacts_per_min must be between 0 and 60"},
      {"create_sim", json{{"id", "kawauchi"}, {"params", with("rescue_capacity_factor", 1e9)}}.dump(), 400,
       "rescue_capacity_factor must be between 0 and 10"},
      {"sweep",
       json{{"id", "kawauchi"},
            {"params", with("mesh_contacts_per_min", 1e9)},
            {"request", {{"adoptions", {0.5}}, {"seeds", 1}, {"target", "all"}}}}
           .dump(),
       400, "mesh_contacts_per_min must be between 0 and 60"},
      {"create_sim", std::string(1 << 20, ' ') + "{}", 413, ""},
      {"no_such_command", "{}", 404, "unknown command"},
  };
  for (const Case& c : cases) {
    // Every case sends the same auth headers, so only the command and body decide the refusal and
    // its message.
    const Reply r = post(c.command, c.body, auth());
    EXPECT_EQ(r.status, c.status) << c.command << " " << c.says << ": " << r.body;
    EXPECT_NE(r.body.find(c.says), std::string::npos) << r.body;
  }
  // Both checks run after all the cases: the frame bytes and the scenario id must still be those
  // of the run made before them.
  EXPECT_EQ(post("frame").body, frame_before);
  EXPECT_EQ(with_runner([](shell::Runner& r) { return r.sim->spec.id; }), "kawauchi");
}

TEST_F(SecurityTest, PageOpensWithTheTokenAndSetsTheCookie) {
  httplib::Client c = client();
  const std::string token = server_->token();
  auto without = c.Get("/");
  ASSERT_TRUE(without);
  // The page itself needs the exact token in its query; with no token, or with 32 'a' characters,
  // it is refused.
  EXPECT_EQ(without->status, 403);
  auto wrong = c.Get(("/?token=" + std::string(32, 'a')).c_str());
  ASSERT_TRUE(wrong);
  EXPECT_EQ(wrong->status, 403);

  auto page = c.Get(("/?token=" + token).c_str());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  EXPECT_NE(page->body.find("Velkaシミュレーター"), std::string::npos);
  // The cookie must be HttpOnly and SameSite=Strict. The content security policy must limit
  // sources to the page itself, plus the listed image host and inline styles.
  const std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  EXPECT_NE(cookie.find("SameSite=Strict"), std::string::npos);
  const std::string csp = page->get_header_value("Content-Security-Policy");
  EXPECT_NE(csp.find("default-src 'self'"), std::string::npos);
  EXPECT_NE(csp.find("img-src 'self' data: https://cyberjapandata.gsi.go.jp"), std::string::npos);
  EXPECT_NE(csp.find("style-src 'self' 'unsafe-inline'"), std::string::npos);
  EXPECT_NE(csp.find("connect-src 'self'"), std::string::npos);
  EXPECT_EQ(page->get_header_value("Referrer-Policy"), "no-referrer");

  // The browser sends the cookie back with the page's assets and commands.
  const httplib::Headers jar = {{"Cookie", cookie.substr(0, cookie.find(';'))}};
  struct Case {
    std::string path;
    int status;
    std::string type;
  };
  // Paths that climb out of the served folders, whether written plainly or percent-encoded, must
  // get 404 just like a missing file. Content-Type is checked only on 200 responses.
  for (const Case& c2 : std::vector<Case>{{"/app.js", 200, "text/javascript; charset=utf-8"},
                                          {"/index.html", 200, "text/html; charset=utf-8"},
                                          {"/vendor/leaflet/leaflet.css", 200, "text/css; charset=utf-8"},
                                          {"/vendor-extra/leaflet/leaflet.css", 200, "text/css; charset=utf-8"},
                                          {"/missing.js", 404, ""},
                                          {"/../bridge_fixture.hpp", 404, ""},
                                          {"/%2e%2e/%2e%2e/etc/passwd", 404, ""},
                                          {"/vendor-extra/../../etc/passwd", 404, ""}}) {
    auto r = c.Get(c2.path.c_str(), jar);
    ASSERT_TRUE(r) << c2.path;
    EXPECT_EQ(r->status, c2.status) << c2.path;
    if (c2.status == 200) {
      EXPECT_EQ(r->get_header_value("Content-Type"), c2.type) << c2.path;
    }
  }
  // The cookie alone, with no bearer header, also opens an API command.
  EXPECT_EQ(post("status", R"({"eventsFrom":0,"seriesFrom":0})", jar).status, 200);
}

}  // namespace
}  // namespace velka::test
