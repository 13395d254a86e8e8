#include "folder_cleanups.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>

#include "quorvane/mp4.h"

namespace quorvane::tool {

bool FolderCleanups::clean(const std::string& path, std::optional<std::string>& note) {
  char resolved[PATH_MAX];
  if (!::realpath(path.c_str(), resolved)) return false;
  std::string folder = std::filesystem::path(resolved).parent_path().string();
  struct stat st {};
  if (folder.empty() || ::stat(folder.c_str(), &st) != 0) return false;
  std::shared_ptr<Folder> entry;
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    auto& slot = folders_[{st.st_dev, st.st_ino}];
    if (!slot) slot = std::make_shared<Folder>();
    entry = slot;
  }
  std::call_once(entry->once, [&] {
    const size_t left = MP4OptimizeRemoveStale(folder.c_str());
    entry->cleaned = left != SIZE_MAX;
    if (!entry->cleaned || left == 0) return;
    const std::string shown = std::filesystem::path(path).parent_path().string();
    note = "left " + std::to_string(left) + (left == 1 ? " file" : " files") + " in " +
           (shown.empty() ? "." : shown) +
           " named like quorvane's temporary files: nothing shows that quorvane made " +
           (left == 1 ? "it" : "them");
  });
  return entry->cleaned;
}

uint32_t FolderCleanups::rewriteFlags(const std::string& path, std::optional<std::string>& note) {
  return clean(path, note) ? MP4_OPTIMIZE_KEEP_STALE : 0;
}

}  // namespace quorvane::tool
