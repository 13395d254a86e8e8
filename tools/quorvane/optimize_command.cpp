// quorvane optimize FILE...: rewrites each file with its metadata in front
// and room after it, so that later saves stay small.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"
#include "quorvane/mp4.h"

namespace quorvane::tool {

namespace {

struct OptimizeOptions {
  std::vector<std::string> files;
  BatchSettings batch;
};

Outcome optimizeFile(const std::string& path) {
  if (auto problem = checkFile(path, Access::Write)) return {false, "", *problem, {}};
  if (auto problem = checkFolderWritable(path)) return {false, "", *problem, {}};
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return {false, "", openFailure(path), {}};
  MP4Close(file, 0);
  if (!MP4Optimize(path.c_str())) {
    const MP4Reason reason = MP4GetLastReason();
    const std::string why = reason == MP4_REASON_NONE
                                ? "the rewrite failed (fragmented files cannot be optimized)"
                                : std::string(MP4ReasonText(reason));
    return {false, "", "cannot optimize " + path + ": " + why + "; the file is as it was", {}};
  }
  return {};
}

}  // namespace

Command addOptimizeCommand(CLI::App& parent) {
  auto options = std::make_shared<OptimizeOptions>();
  CLI::App* app = addSubcommand(
      parent, "optimize", "Rewrite each file with its metadata first and room to grow after it");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addBatchOptions(*app, options->batch);
  return {app, [options] {
            return runBatch(distinctFiles(options->files), options->batch, optimizeFile);
          }};
}

}  // namespace quorvane::tool
