#pragma once
// The built program run to its end as a researcher would run it, and the
// example scenario file its tests start from.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "process.hpp"

namespace velka::test {

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

/// `velka` with `args`, waited for; a program that cannot start fails the test.
inline Outcome velka(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {VELKA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  Child child;
  if (!child.start(argv)) {
    ADD_FAILURE() << "cannot start " << argv[0];
    return {-1, "", ""};
  }
  Outcome o;
  o.status = child.wait(o.out, o.err);
  return o;
}

/// The whole file as it is on disk; empty when it cannot be read.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

/// The example scenario kept with the sources. Found from the source tree's
/// own path, not from `__FILE__`: a compiler cache may make that relative to
/// the build directory, and the tests do not always run from there.
inline std::string example_path() {
  return (std::filesystem::path(VELKA_SOURCE_DIR) / "examples/village.json").string();
}

}  // namespace velka::test
