/*
 * Starts the built program as a child process and checks what it prints and returns. It checks
 * that the bare and serve forms print a page URL that then serves, that a sweep prints its points
 * as JSON with progress on stderr, and that bad sweep arguments give an exit status and a reason.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "process.hpp"

namespace velka::test {
namespace {

TEST(Cli, WithoutADisplayTheProgramServesThePage) {
  for (const std::vector<std::string>& argv : {std::vector<std::string>{VELKA_BINARY},
                                               std::vector<std::string>{VELKA_BINARY, "serve"}}) {
    Child velka;
    ASSERT_TRUE(velka.start(argv, {"DISPLAY", "WAYLAND_DISPLAY"}));
    const std::string url = velka.first_line(std::chrono::seconds(30));
    std::smatch m;
    // The first line must be a loopback URL with a port and a 32-hex-digit token. The captured
    // port and token are then used to fetch the page.
    ASSERT_TRUE(std::regex_match(url, m, std::regex(R"(http://127\.0\.0\.1:(\d+)/\?token=([0-9a-f]{32}))"))) << url;
    httplib::Client c("127.0.0.1", std::stoi(m[1]));
    auto page = c.Get(("/?token=" + m[2].str()).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
}

TEST(Cli, SweepPrintsPointsWithProgress) {
  Child velka;
  // With --hours 0 each world is summarised without stepping, so both levels finish fast.
  ASSERT_TRUE(velka.start({VELKA_BINARY, "sweep", "kawauchi", "--adoptions", "0,0.5", "--seeds", "1", "--hours", "0"}));
  std::string out, err;
  EXPECT_EQ(velka.wait(out, err), 0) << err;
  const auto points = nlohmann::json::parse(out);
  ASSERT_EQ(points.size(), 2u);
  EXPECT_EQ(points[1]["adoption"], 0.5);
  // Progress goes to stderr as done/total. With two levels of one seed, "2/2" marks the last run.
  EXPECT_NE(err.find("2/2"), std::string::npos) << err;
}

TEST(Cli, SweepFailuresSayWhy) {
  struct Case {
    std::vector<std::string> argv;
    int status;
    std::string says;
  };
  // An unknown scenario exits with 1; a bad parameter or hours value exits with 2.
  for (const Case& c : std::vector<Case>{
           {{VELKA_BINARY, "sweep", "nope", "--adoptions", "0"}, 1, "unknown scenario nope"},
           {{VELKA_BINARY, "sweep", "kawauchi", "--adoptions", "0", "--set", "no_such=1"}, 2, "unknown parameter"},
           {{VELKA_BINARY, "sweep", "kawauchi", "--adoptions", "0", "--hours", "-1"}, 2, "hours"},
       }) {
    Child velka;
    ASSERT_TRUE(velka.start(c.argv));
    std::string out, err;
    EXPECT_EQ(velka.wait(out, err), c.status) << err;
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
  }
}

}  // namespace
}  // namespace velka::test
