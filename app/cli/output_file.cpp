#include "cli/output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velka::cli {

namespace fs = std::filesystem;

Result<OutputFile> OutputFile::open(const fs::path& path) {
  struct stat st {};
  // A rename would fail on a directory only after the run; say so now.
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    return fail("cannot write " + path.string() + ": it is a directory");
  fs::path tmp = path;
  tmp.replace_filename("." + path.filename().string() + "." + std::to_string(getpid()) + ".tmp");
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return fail("cannot write " + path.string() + ": " + std::strerror(errno));
  return OutputFile(path, std::move(tmp), fd);
}

OutputFile::OutputFile(OutputFile&& other) noexcept
    : path_(std::move(other.path_)), tmp_(std::move(other.tmp_)), fd_(other.fd_) {
  other.fd_ = -1;
  other.tmp_.clear();
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!tmp_.empty()) ::unlink(tmp_.c_str());
}

Result<void> OutputFile::failed(const std::string& what) {
  const std::string why = std::strerror(errno);
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  ::unlink(tmp_.c_str());
  tmp_.clear();
  return fail("cannot " + what + " " + path_.string() + ": " + why);
}

Result<void> OutputFile::commit(const std::string& text) {
  if (fd_ < 0) {
    errno = EBADF;
    return failed("write");
  }
  std::size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd_, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failed("write");
    written += static_cast<std::size_t>(n);
  }
  // On disk before it takes the name, so a crash cannot leave a truncated file behind it.
  if (::fsync(fd_) != 0) return failed("write");
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) return failed("write");
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return failed("rename into");
  tmp_.clear();
  return {};
}

}  // namespace velka::cli
