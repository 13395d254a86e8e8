// quorvane optimize FILE...: rewrites each file with its metadata in front
// and room after it, so that later saves stay small.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"
#include "folder_cleanups.h"
#include "quorvane/mp4.h"
#include "tag_save.h"

namespace quorvane::tool {

namespace {

// Registers the optimize subcommand and runs it as a batch over the distinct files named. Each
// file passes the access checks and a trial open before it is rewritten, so an unsuitable one is
// reported without starting the rewrite. One FolderCleanups serves the whole run and supplies the
// flags for each rewrite.
struct OptimizeOptions {
  std::vector<std::string> files;
  std::optional<uint64_t> padding;
  BatchSettings batch;
};

Outcome optimizeFile(const std::string& path, const std::optional<uint64_t>& padding,
                     FolderCleanups& cleanups) {
  if (auto problem = checkFile(path, Access::Write)) return {false, "", *problem, {}};
  if (auto problem = checkFolderWritable(path)) return {false, "", *problem, {}};
  // Opened and closed again only to learn whether the library can read it; the handle is released
  // before the rewrite works on the same path.
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return {false, "", openFailure(path), {}};
  MP4Close(file, 0);
  Outcome outcome;
  std::optional<std::string> note;
  const uint32_t flags = cleanups.rewriteFlags(path, note);
  if (!optimizeWithPadding(path, padding, flags)) {
    const MP4Reason reason = MP4GetLastReason();
    const std::string why =
        reason == MP4_REASON_NONE ? "the rewrite failed" : std::string(MP4ReasonText(reason));
    outcome = {false, "", "cannot optimize " + path + ": " + why + "; the file is as it was", {}};
  }
  // Added after the outcome is settled, because a failure replaces the whole outcome and would
  // lose a note added earlier.
  if (note) outcome.notes.push_back(*note);
  return outcome;
}

}  // namespace

Command addOptimizeCommand(CLI::App& parent) {
  // Shared because the parser fills these options after this function has returned, and the
  // returned action reads them later still.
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
