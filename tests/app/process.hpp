/*
 * Starts a program with posix_spawn, its stdout and stderr each on a pipe of its own, and keeps
 * the read ends for the test. start comes first; first_line may then read the first stdout line
 * under a time limit, and wait reads stdout and then stderr to end of file before reaping the
 * child. A child still running when the object is dropped gets SIGTERM and is reaped, and both
 * read ends are closed, so a test that fails early leaves no process behind.
 */
#pragma once
// A child process of the test with its output on pipes, ended when dropped.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

// The test's own environment, copied into the child's by start less the names in `unset`.
extern char** environ;

namespace velka::test {

class Child {
 public:
  /// Starts `argv` with `unset` removed from the environment; false when it cannot start.
  bool start(const std::vector<std::string>& argv, const std::vector<std::string>& unset = {}) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // The write ends become the child's descriptors 1 and 2; the child closes its copies of the
    // read ends.
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err[1], 2);
    posix_spawn_file_actions_addclose(&fa, out[0]);
    posix_spawn_file_actions_addclose(&fa, err[0]);
    std::vector<std::string> env_store;
    for (char** e = environ; *e; ++e) {
      const std::string kv = *e;
      bool drop = false;
      // A name matches only as the prefix "NAME=", so unsetting HOME drops "HOME=/x" but keeps
      // "HOMEDIR=/y".
      for (const std::string& u : unset) drop |= kv.rfind(u + "=", 0) == 0;
      if (!drop) env_store.push_back(kv);
    }
    std::vector<char*> args, env;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    // env points into env_store's strings, which must live until posix_spawn has returned.
    for (std::string& e : env_store) env.push_back(e.data());
    env.push_back(nullptr);
    // posix_spawn, unlike posix_spawnp, does no PATH search: args[0] must be a path.
    const int rc = posix_spawn(&pid_, args[0], &fa, nullptr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&fa);
    // Closing the parent's write ends lets reads see end of file once the child exits.
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
    return rc == 0;
  }

  /// The first line on stdout, waiting at most `limit`.
  std::string first_line(std::chrono::seconds limit) {
    std::string line;
    const auto until = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < until) {
      pollfd p{out_, POLLIN, 0};
      // Polling in 100 ms slices rechecks the deadline, and one byte per read leaves everything
      // after the newline for wait.
      if (poll(&p, 1, 100) <= 0) continue;
      char c;
      // End of file or an error: the part of a line read so far is returned.
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return line;
  }

  /// Waits for the end; the exit status, stdout and stderr.
  int wait(std::string& out, std::string& err) {
    drain(out_, out);
    drain(err_, err);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    // -1 when the child did not exit normally, for example when a signal killed it.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  ~Child() {
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

 private:
  static void drain(int fd, std::string& into) {
    char buf[4096];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) into.append(buf, static_cast<std::size_t>(n));
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
};

}  // namespace velka::test
