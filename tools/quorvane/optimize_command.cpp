// quorvane optimize FILE...: rewrites each file with its metadata in front
// and room after it, so that later saves stay small.
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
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

// Files that look like our temporary files but that nothing shows we made stay; each
// folder holding some is told once per run.
std::optional<std::string> leftAloneNote(const std::string& path) {
  const size_t left = MP4OptimizeLeftAlone();
  if (left == 0) return std::nullopt;
  static std::mutex mutex;
  static std::set<std::string> told;
  std::string folder = std::filesystem::path(path).parent_path().string();
  if (folder.empty()) folder = ".";
  const std::lock_guard<std::mutex> lock(mutex);
  if (!told.insert(folder).second) return std::nullopt;
  return "left " + std::to_string(left) + (left == 1 ? " file" : " files") + " in " + folder +
         " named like quorvane's temporary files: nothing shows that quorvane made " +
         (left == 1 ? "it" : "them");
}

Outcome optimizeFile(const std::string& path, const std::optional<uint64_t>& padding) {
  if (auto problem = checkFile(path, Access::Write)) return {false, "", *problem, {}};
  if (auto problem = checkFolderWritable(path)) return {false, "", *problem, {}};
  MP4FileHandle file = MP4Read(path.c_str());
  if (file == MP4_INVALID_FILE_HANDLE) return {false, "", openFailure(path), {}};
  MP4Close(file, 0);
  Outcome outcome;
  if (!optimizeWithPadding(path, padding)) {
    const MP4Reason reason = MP4GetLastReason();
    const std::string why =
        reason == MP4_REASON_NONE ? "the rewrite failed" : std::string(MP4ReasonText(reason));
    outcome = {false, "", "cannot optimize " + path + ": " + why + "; the file is as it was", {}};
  }
  if (auto note = leftAloneNote(path)) outcome.notes.push_back(*note);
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
            return runBatch(
                distinctFiles(options->files), options->batch,
                [&](const std::string& path) { return optimizeFile(path, options->padding); });
          }};
}

}  // namespace quorvane::tool
