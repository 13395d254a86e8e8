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
  unsigned jobs = 1;
};

bool isMPEG4(const std::string& path) {
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return false;
  MP4Close(file, 0);
  return true;
}

Outcome optimizeFile(const std::string& path) {
  if (auto problem = checkFile(path, Access::Write)) return {false, "", *problem};
  if (auto problem = checkFolderWritable(path)) return {false, "", *problem};
  if (!isMPEG4(path)) return {false, "", "cannot open " + path + ": not an MPEG-4 file"};
  if (!MP4Optimize(path.c_str())) {
    return {false, "",
            "cannot optimize " + path +
                ": the rewrite failed (fragmented files cannot be optimized); the file is as "
                "it was"};
  }
  return {};
}

}  // namespace

Command addOptimizeCommand(CLI::App& parent) {
  auto options = std::make_shared<OptimizeOptions>();
  CLI::App* app = parent.add_subcommand(
      "optimize", "Rewrite each file with its metadata first and room to grow after it");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addJobsOption(*app, options->jobs);
  return {app, [options] {
            return runBatch(distinctFiles(options->files), options->jobs, optimizeFile);
          }};
}

}  // namespace quorvane::tool
