#pragma once
#include <filesystem>
#include <string>

#include "util/result.hpp"

namespace velka::cli {

/// A result file written whole or not at all. Opening it creates its
/// temporary file beside the target at once, so that a path that cannot be
/// written fails before any work is done; `commit` fills the temporary file
/// and renames it over the target. The target must be a regular file or a
/// new path: a symbolic link, directory, FIFO or device is refused, both on
/// opening and again before the rename. Dropped uncommitted, it leaves the target
/// as it was and removes the temporary file.
class OutputFile {
 public:
  static Result<OutputFile> open(const std::filesystem::path& path);

  /// Writes `text` and gives it the target's name; a second call fails.
  Result<void> commit(const std::string& text);

  const std::filesystem::path& path() const { return path_; }

  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  ~OutputFile();

 private:
  OutputFile(std::filesystem::path path, std::filesystem::path tmp, int fd)
      : path_(std::move(path)), tmp_(std::move(tmp)), fd_(fd) {}
  Result<void> failed(const std::string& what);

  std::filesystem::path path_;
  std::filesystem::path tmp_;
  int fd_ = -1;
};

}  // namespace velka::cli
