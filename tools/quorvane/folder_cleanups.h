// The stale temporary files of each folder, removed once per run before the first of
// its files is rewritten, instead of the whole folder being read again for every file
// (a folder of 100,000 entries takes the kernel tens of milliseconds to list). Files
// that look like ours but that nothing shows we made stay; the folder's note says so
// once.
#ifndef QUORVANE_TOOL_FOLDER_CLEANUPS_H
#define QUORVANE_TOOL_FOLDER_CLEANUPS_H

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace quorvane::tool {

class FolderCleanups {
 public:
  // Whether the stale files of `path`'s folder are seen to (by this call or an earlier
  // one); `note` is set on the call that found some left alone. Safe from any thread.
  bool clean(const std::string& path, std::optional<std::string>& note);

  // The flags of a rewrite of `path` (MP4_OPTIMIZE_KEEP_STALE when its folder is seen
  // to; none, so that the rewrite looks at the folder itself, when it could not be).
  uint32_t rewriteFlags(const std::string& path, std::optional<std::string>& note);

 private:
  struct Folder {
    std::once_flag once;
    bool cleaned = false;
  };
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Folder>> folders_;
};

}  // namespace quorvane::tool

#endif
