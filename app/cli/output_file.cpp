#include "cli/output_file.hpp"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <optional>

namespace velka::cli {

namespace fs = std::filesystem;

namespace {

// What stands at `path` that a result must not replace: a rename would swap a
// symbolic link, a FIFO or a device node for a regular file, and the user meant
// the thing they point at. Nothing there, or a regular file, is fine.
std::optional<std::string> unfit_target(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  if (S_ISREG(st.st_mode)) return std::nullopt;
  if (S_ISDIR(st.st_mode)) return "it is a directory";
  if (S_ISLNK(st.st_mode)) return "it is a symbolic link; give the path of the file itself";
  return "it is not a regular file";
}

std::string temp_prefix(const fs::path& path) {
  return "." + path.filename().string() + ".";
}

// The process id in a temporary file name of `path`, when `name` is one.
std::optional<pid_t> temp_owner(const fs::path& path, const std::string& name) {
  const std::string prefix = temp_prefix(path);
  const std::string suffix = ".tmp";
  if (name.size() <= prefix.size() + suffix.size() || !name.starts_with(prefix) || !name.ends_with(suffix))
    return std::nullopt;
  pid_t pid = 0;
  const char* first = name.data() + prefix.size();
  const char* last = name.data() + name.size() - suffix.size();
  const auto [end, ec] = std::from_chars(first, last, pid);
  if (ec != std::errc() || end != last || pid <= 0) return std::nullopt;
  return pid;
}

// Temporary files of the same target left by processes that were killed before
// they could rename or remove them.
void remove_stale_temps(const fs::path& path) {
  std::error_code ec;
  const fs::path dir = path.has_parent_path() ? path.parent_path() : fs::path(".");
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    const auto owner = temp_owner(path, entry.path().filename().string());
    if (owner && *owner != ::getpid() && ::kill(*owner, 0) != 0 && errno == ESRCH) ::unlink(entry.path().c_str());
  }
}

}  // namespace

Result<OutputFile> OutputFile::open(const fs::path& path) {
  // Said now rather than after the run.
  if (auto why = unfit_target(path)) return fail("cannot write " + path.string() + ": " + *why);
  fs::path tmp = path;
  tmp.replace_filename(temp_prefix(path) + std::to_string(getpid()) + ".tmp");
  // The name is this process's own: one left by an earlier process of the same
  // id is stale, and one planted there must not be followed.
  ::unlink(tmp.c_str());
  const int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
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
  // The run may have taken hours: look again at what now stands at the path.
  if (auto why = unfit_target(path_)) {
    ::unlink(tmp_.c_str());
    tmp_.clear();
    return fail("cannot write " + path_.string() + ": " + *why);
  }
  if (::rename(tmp_.c_str(), path_.c_str()) != 0) return failed("rename into");
  tmp_.clear();
  remove_stale_temps(path_);
  return {};
}

}  // namespace velka::cli
