/*
 * Filters a list of paths down to one per device and inode, keeping the first path met for each.
 */
#include "distinct_files.h"

#include <sys/stat.h>

#include <set>
#include <utility>

namespace quorvane::tool {

std::vector<std::string> distinctFiles(const std::vector<std::string>& paths) {
  std::set<std::pair<dev_t, ino_t>> seen;
  std::vector<std::string> distinct;
  distinct.reserve(paths.size());
  for (const std::string& path : paths) {
    struct stat info {};
    // stat follows symbolic links, so a link and its target count as one file.
    if (::stat(path.c_str(), &info) == 0 && !seen.insert({info.st_dev, info.st_ino}).second) {
      continue;
    }
    distinct.push_back(path);
  }
  return distinct;
}

}  // namespace quorvane::tool
