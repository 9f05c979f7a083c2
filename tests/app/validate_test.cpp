// `velka validate`, driven as a researcher would: the example scenario and
// broken copies of it.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "program.hpp"

namespace velka {
namespace {

using test::Outcome;
using test::velka;

// Reads the example scenario from test::example_path. An empty read is recorded as a failure
// naming the path, but the empty text is still returned, so the calling test keeps going and fails
// on its own checks.
std::string example_text() {
  const std::string path = test::example_path();
  const std::string text = test::read_file(path);
  EXPECT_FALSE(text.empty()) << path;
  return text;
}

// Writes `text` byte for byte into gtest's temporary directory and returns the full path. Write
// errors are not checked. Reusing a name overwrites the earlier file, which is how every broken
// case below shares "broken.json".
std::string write_temp(const std::string& name, const std::string& text) {
  const std::string path = testing::TempDir() + name;
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

/// `text` with the first `from` replaced by `to`; fails the test when `from` is absent.
std::string edited(std::string text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced. Chained calls therefore each edit the result of the
  // previous one, so their order matters when two patterns overlap.
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

/// " at line L column C" of the byte at `offset`, counted as an editor does (columns in bytes).
std::string position_of(const std::string& text, std::size_t offset) {
  std::size_t line = 1, column = 0;
  for (std::size_t i = 0; i <= offset && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return " at line " + std::to_string(line) + " column " + std::to_string(column);
}

/// The position of the last byte of the first `needle` in `text`.
std::string end_of(const std::string& text, const std::string& needle) {
  // The position reported is the needle's last byte. For a ",," found at offset 100, that is
  // offset 101, the second comma.
  return position_of(text, text.find(needle) + needle.size() - 1);
}

TEST(Validate, TheExampleIsValidAndSummarised) {
  // A valid file exits 0, leaves stderr empty and prints a single summary line on stdout.
  const Outcome r = velka({"validate", write_temp("village.json", example_text())});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "ok: village: 1 zone, 2 settlements, 3 sites (1 shelter, 1 hq, 1 high_ground), 5 road nodes, "
            "4 roads (1 cut), 400 people\n");
}

TEST(Validate, BrokenCopiesGiveTheSystemsTextsWithTheirPositions) {
  const std::string good = example_text();
  struct Case {
    const char* what;
    std::string text;
    // The expected error, without the "FILE: " in front of it.
    std::string error;
  };
  // Each broken copy changes one spot of the example. In the first four, the parser's message ends
  // with where it stopped: for the missing key, that is the file's last '}'; for the others, it is
  // the last byte of the offending token.
  const std::string missing = edited(good, "  \"duration_h\": 48,\n", "");
  const std::string duplicate = edited(good, "\"zoom\": 14}", "\"zoom\": 14, \"zoom\": 15}");
  const std::string wrong_type = edited(good, "\"pop\": 240", "\"pop\": \"240\"");
  const std::string bad_json = edited(good, "\"radius_m\": 350,", "\"radius_m\": 350,,");
  // The parse errors carry a position. The reference and range checks after them name the bad
  // value but give no position.
  const std::vector<Case> cases = {
      {"missing key", missing, "missing field `duration_h`" + position_of(missing, missing.rfind('}'))},
      {"duplicate key", duplicate, "duplicate field `zoom`" + end_of(duplicate, "\"zoom\": 15")},
      {"wrong type", wrong_type, "invalid type: string \"240\", expected u32" + end_of(wrong_type, "\"240\"")},
      {"malformed JSON", bad_json, "key must be a string" + end_of(bad_json, ",,")},
      {"unknown zone",
       edited(good, "\"kind\": \"hq\", \"zone\": \"shiokaze\"", "\"kind\": \"hq\", \"zone\": \"shiokase\""),
       "unknown zone shiokase"},
      {"unknown node", edited(good, "{\"a\": \"n_hama\"", "{\"a\": \"n_harbour\""), "unknown road node n_harbour"},
      {"unknown exit node", edited(good, "\"node\": \"n_pass\"", "\"node\": \"n_summit\""),
       "unknown exit node n_summit"},
      {"unknown shelter",
       edited(good, "\"node\": \"n_oka\", \"shelters\": [\"school\"]",
              "\"node\": \"n_oka\", \"shelters\": [\"school\", \"temple\"]"),
       "unknown shelter temple"},
      {"unknown household file",
       edited(good, "\"settlements\": [", "\"households\": \"village.csv\",\n  \"settlements\": ["),
       "unknown household file village.csv"},
      {"no people per tower", edited(good, "\"people_per_tower\": 500", "\"people_per_tower\": 0"),
       "towers.people_per_tower must be more than 0, not 0"},
  };
  // SCOPED_TRACE tags any failure with the case's label. A broken file exits 1, prints nothing on
  // stdout and writes one stderr line prefixed by "PATH: ".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string path = write_temp("broken.json", c.text);
    const Outcome r = velka({"validate", path});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, path + ": " + c.error + "\n");
  }
}

TEST(Validate, ListsEveryProblemNotJustTheFirst) {
  std::string text = example_text();
  // Three independent faults go into one file. All three are reported, one line each with the path
  // prefix, in the order road node, exit node, tower radius.
  text = edited(text, "{\"a\": \"n_hama\"", "{\"a\": \"n_harbour\"");
  text = edited(text, "\"node\": \"n_pass\"", "\"node\": \"n_summit\"");
  text = edited(text, "\"radius_m\": 2000", "\"radius_m\": -1");
  const std::string path = write_temp("several.json", text);
  const Outcome r = velka({"validate", path});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, path + ": unknown road node n_harbour\n" + path + ": unknown exit node n_summit\n" + path +
                       ": towers.radius_m must be more than 0 and at most 50000 metres, not -1\n");
}

TEST(Validate, AFileThatCannotBeReadFails) {
  // An unreadable path gets "cannot read PATH: " and the system's error text, not the "PATH: "
  // prefix used for content errors.
  const Outcome r = velka({"validate", "/nonexistent/scenario.json"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "cannot read /nonexistent/scenario.json: No such file or directory\n");
}

}  // namespace
}  // namespace velka
