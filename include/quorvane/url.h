// File URLs: the way a file is named to the record.
#ifndef QUORVANE_URL_H
#define QUORVANE_URL_H

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

// A file's location as the record's file operations take it: a local path.
class QUORVANE_API FileURL {
 public:
  // A URL for a file-system path, used as it stands. A path holding a NUL (which the
  // system would cut there, naming another file) gives a URL without a path, which
  // the record's file operations refuse with MP4_REASON_INVALID_ARGUMENT.
  static FileURL fromPath(std::string path);

  // False for a string no file-system call can take whole: one holding a NUL.
  static bool isFilePath(std::string_view path);
  // Parses an absolute local file URL: "file:///a/b%20c", "file://localhost/a"
  // or "file:/a" (scheme and host in any case; percent-decoded; a query or
  // fragment is not part of the path). Anything else is refused and gives
  // absent: another scheme or host, a relative "file:a/b", a malformed escape
  // or %00. The record's file operations refuse an absent URL with
  // MP4_REASON_INVALID_ARGUMENT.
  static std::optional<FileURL> fromString(std::string_view url);

  // Copies and moves, as of the path they hold.
  FileURL(const FileURL& other);
  FileURL(FileURL&& other) noexcept;
  FileURL& operator=(const FileURL& other);
  FileURL& operator=(FileURL&& other) noexcept;
  ~FileURL();

  // The path; absent in a URL that was moved from or made of a path holding a NUL.
  const std::optional<std::string>& path() const;

 private:
  struct Parts;
  explicit FileURL(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace quorvane

#endif  // QUORVANE_URL_H
