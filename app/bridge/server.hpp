#pragma once
#include <memory>
#include <string>

#include "bridge/page_files.hpp"
#include "shell/commands.hpp"
#include "util/result.hpp"

namespace velka::bridge {

struct BridgeOptions {
  PageFiles page = default_page_files();
  std::string tile_origin = "https://cyberjapandata.gsi.go.jp";  ///< the one other origin the page loads from
};

/// The local HTTP bridge: the commands at POST /api/<name>, the event stream at
/// GET /api/events, and the page. Listens on 127.0.0.1 only. Every request must
/// name the server's own address as Host; API requests must carry the launch's
/// token (a cookie set when the page is opened with ?token=, or a Bearer header)
/// and, when they say where they come from, come from the page's own origin.
class Bridge {
 public:
  Bridge(shell::Shell& shell, BridgeOptions options = {});
  ~Bridge();
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  /// Binds 127.0.0.1:`port` (0: any free port) and serves on a background thread.
  Result<int> start(int port);
  /// Ends the event streams and stops serving; waits for requests in flight.
  void stop();
  /// Blocks until the server stops.
  void wait();

  int port() const;
  const std::string& token() const;
  std::string origin() const;    ///< "http://127.0.0.1:<port>"
  std::string page_url() const;  ///< the page's address with the token

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace velka::bridge
