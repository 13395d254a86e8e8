// File URLs: the way a file is named to the record.
#ifndef QUORVANE_URL_H
#define QUORVANE_URL_H

#include <optional>
#include <string>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

class QUORVANE_API FileURL {
 public:
  // A URL for a file-system path, used as it stands.
  static FileURL fromPath(std::string path);
  // Parses "file:///a/b%20c" (percent-decoded, optional "localhost" host). Any
  // other scheme, or no path, gives a URL whose path is absent.
  static FileURL fromString(std::string_view url);

  const std::optional<std::string>& path() const { return path_; }

 private:
  std::optional<std::string> path_;
};

}  // namespace quorvane

#endif  // QUORVANE_URL_H
