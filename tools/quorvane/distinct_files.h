// One entry per file for commands that write: two threads saving the same
// file at once would race, so a file named twice (or through another path)
// is worked on once.
#ifndef QUORVANE_TOOL_DISTINCT_FILES_H
#define QUORVANE_TOOL_DISTINCT_FILES_H

#include <string>
#include <vector>

namespace quorvane::tool {

// The paths in order, without those naming a file met earlier (same device
// and inode). A path that cannot be looked at is kept, to fail on its own.
std::vector<std::string> distinctFiles(const std::vector<std::string>& paths);

}  // namespace quorvane::tool

#endif
