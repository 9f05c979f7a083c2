#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velka::bridge {

/// Where the page and its third-party files are read from.
struct PageFiles {
  std::filesystem::path root;               ///< index.html and the page's own assets
  std::string vendor_prefix = "/node_modules/";  ///< URL prefix of the vendor root
  std::filesystem::path vendor_root;        ///< packages the page loads; may be empty
};

/// The page installed beside the binary (<prefix>/share/velka/) when there is
/// one, else the source tree's the binary was built from.
PageFiles default_page_files();

/// The file a URL path names, only if it lies inside one of the roots and exists.
std::optional<std::filesystem::path> page_file(const PageFiles& files, std::string_view url_path);

/// The MIME type for a file name's extension.
std::string_view content_type(const std::filesystem::path& file);

}  // namespace velka::bridge
