// quorvane optimize FILE...: rewrites each file with its metadata in front
// and room after it, so that later saves stay small.
#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"
#include "quorvane/mp4.h"
#include "tag_save.h"

namespace quorvane::tool {

namespace {

struct OptimizeOptions {
  std::vector<std::string> files;
  std::optional<uint64_t> padding;
  BatchSettings batch;
};

// The stale temporary files of each folder are removed once per run, before the first
// of its files is rewritten, instead of the whole folder being read again for every
// file (a folder of 100,000 entries takes the kernel tens of milliseconds to list).
// Files that look like ours but that nothing shows we made stay; the folder's note
// says so once.
class FolderCleanups {
 public:
  // Whether the stale files of `path`'s folder are seen to (by this call or an earlier
  // one); `note` is set on the call that found some left alone.
  bool clean(const std::string& path, std::optional<std::string>& note) {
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

 private:
  struct Folder {
    std::once_flag once;
    bool cleaned = false;
  };
  std::mutex mutex_;
  std::map<std::pair<dev_t, ino_t>, std::shared_ptr<Folder>> folders_;
};

Outcome optimizeFile(const std::string& path, const std::optional<uint64_t>& padding,
                     FolderCleanups& cleanups) {
  if (auto problem = checkFile(path, Access::Write)) return {false, "", *problem, {}};
  if (auto problem = checkFolderWritable(path)) return {false, "", *problem, {}};
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return {false, "", openFailure(path), {}};
  MP4Close(file, 0);
  Outcome outcome;
  std::optional<std::string> note;
  // A folder that could not be seen to: the rewrite looks at it itself.
  const uint32_t flags = cleanups.clean(path, note) ? MP4_OPTIMIZE_KEEP_STALE : 0;
  if (!optimizeWithPadding(path, padding, flags)) {
    const MP4Reason reason = MP4GetLastReason();
    const std::string why =
        reason == MP4_REASON_NONE ? "the rewrite failed" : std::string(MP4ReasonText(reason));
    outcome = {false, "", "cannot optimize " + path + ": " + why + "; the file is as it was", {}};
  }
  if (note) outcome.notes.push_back(*note);
  return outcome;
}

}  // namespace

Command addOptimizeCommand(CLI::App& parent) {
  auto options = std::make_shared<OptimizeOptions>();
  CLI::App* app = addSubcommand(
      parent, "optimize", "Rewrite each file with its metadata first and room to grow after it");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addPaddingOption(*app, options->padding);
  addBatchOptions(*app, options->batch);
  return {app, [options] {
            FolderCleanups cleanups;
            return runBatch(distinctFiles(options->files), options->batch,
                            [&](const std::string& path) {
                              return optimizeFile(path, options->padding, cleanups);
                            });
          }};
}

}  // namespace quorvane::tool
