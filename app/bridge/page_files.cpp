/*
 * Maps URL paths to files under the page root, or under the vendor root for paths with the vendor
 * prefix, and refuses any path that resolves outside its root. default_page_files prefers a copy
 * installed beside the executable over the source tree, and content_type names a MIME type by
 * extension.
 */
#include "bridge/page_files.hpp"

#include <algorithm>
#include <array>
#include <system_error>
#include <utility>

namespace velka::bridge {
namespace fs = std::filesystem;

namespace {

fs::path executable_dir() {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  return ec ? fs::path() : exe.parent_path();
}

std::optional<fs::path> inside(const fs::path& root, std::string_view rel) {
  if (root.empty()) return std::nullopt;
  std::error_code ec;
  const fs::path base = fs::weakly_canonical(root, ec);
  if (ec) return std::nullopt;
  // relative_path drops the URL's leading slash, so "/app.js" is joined under base instead of
  // replacing it; weakly_canonical then resolves ".." and existing links.
  fs::path file = fs::weakly_canonical(base / fs::path(rel).relative_path(), ec);
  if (ec) return std::nullopt;
  // Refuses "..", and links that lead out of the root.
  const auto [b, f] = std::mismatch(base.begin(), base.end(), file.begin(), file.end());
  // The resolved file must begin with every component of base: with base /a/ui, /a/ui/x.js passes
  // and /a/secret does not.
  if (b != base.end()) return std::nullopt;
  // A directory stands for its index.html, so "/" serves root/index.html.
  if (fs::is_directory(file, ec)) file /= "index.html";
  if (!fs::is_regular_file(file, ec)) return std::nullopt;
  return file;
}

}  // namespace

PageFiles default_page_files() {
  PageFiles files;
  const fs::path installed = executable_dir().parent_path() / "share" / "velka";
  std::error_code ec;
  if (fs::is_regular_file(installed / "ui" / "index.html", ec)) {
    files.root = installed / "ui";
    files.vendor_root = installed / "node_modules";
  } else {
    files.root = fs::path(VELKA_SOURCE_DIR) / "ui";
    files.vendor_root = fs::path(VELKA_SOURCE_DIR) / "node_modules";
  }
  return files;
}

std::optional<fs::path> page_file(const PageFiles& files, std::string_view url_path) {
  // A path with an embedded NUL byte is refused before any lookup.
  if (url_path.find('\0') != std::string_view::npos) return std::nullopt;
  if (!files.vendor_prefix.empty() && url_path.starts_with(files.vendor_prefix))
    return inside(files.vendor_root, url_path.substr(files.vendor_prefix.size()));
  return inside(files.root, url_path);
}

std::string_view content_type(const fs::path& file) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".ttf", "font/ttf"},
      {".otf", "font/otf"},
      {".map", "application/json"},
  }};
  const std::string ext = file.extension().string();
  for (const auto& [e, type] : kTypes)
    if (e == ext) return type;
  // Extensions match case-sensitively, so ".PNG" falls through to this default.
  return "application/octet-stream";
}

}  // namespace velka::bridge
