#include "cli/scenario_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "spec/catalogue.hpp"

namespace velka::cli {
namespace {

// Closes the descriptor on every way out.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

Result<std::string> read_text_file(const std::string& path) {
  // Non-blocking, so that opening a FIFO with no writer does not hang; a
  // regular file reads the same either way.
  const Fd in{::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK)};
  if (in.fd < 0) return fail("cannot read " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (::fstat(in.fd, &st) != 0) return fail("cannot read " + path + ": " + std::strerror(errno));
  // A directory, a device such as /dev/zero or a FIFO has no end that a reader can trust.
  if (S_ISDIR(st.st_mode)) return fail("cannot read " + path + ": it is a directory");
  if (!S_ISREG(st.st_mode)) return fail("cannot read " + path + ": it is not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxInputBytes)
    return fail("cannot read " + path + ": it is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB");
  std::string text;
  char buf[1 << 16];
  while (true) {
    const ssize_t n = ::read(in.fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail("cannot read " + path + ": " + std::strerror(errno));
    if (n == 0) return text;
    // The file may grow while it is read.
    if (text.size() + static_cast<std::size_t>(n) > kMaxInputBytes)
      return fail("cannot read " + path + ": it is larger than " + std::to_string(kMaxInputBytes >> 20) + " MiB");
    text.append(buf, static_cast<std::size_t>(n));
  }
}

Result<ScenarioSpec> read_scenario_file(const std::string& path) {
  auto text = read_text_file(path);
  if (!text) return fail(text.error());
  auto spec = parse_scenario(*text);
  if (!spec) return fail(path + ": " + spec.error());
  return spec;
}

}  // namespace velka::cli
