// quorvane copy SOURCE TARGET...: the source's forty fields onto each target.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"

namespace quorvane::tool {

namespace {

struct CopyOptions {
  std::string source;
  std::vector<std::string> targets;
  unsigned jobs = 1;
};

Outcome copyOnto(const std::shared_ptr<const MP4Metadata>& source, const std::string& path) {
  std::string error;
  auto record = openRecord(path, Access::Write, error);
  if (!record) return {false, "", error};
  record->copyFromMetadata(source);
  if (!record->writeToURL(FileURL::fromPath(path))) {
    return {false, "", "cannot write " + path + ": the save failed; the file is as it was"};
  }
  return {};
}

int runCopy(const CopyOptions& options) {
  std::string error;
  std::shared_ptr<const MP4Metadata> source = openRecord(options.source, Access::Read, error);
  if (!source) {
    std::fprintf(stderr, "quorvane: %s\n", error.c_str());
    return kExitFailed;
  }
  return runBatch(distinctFiles(options.targets), options.jobs,
                  [&source](const std::string& path) { return copyOnto(source, path); });
}

}  // namespace

Command addCopyCommand(CLI::App& parent) {
  auto options = std::make_shared<CopyOptions>();
  CLI::App* app = parent.add_subcommand(
      "copy", "Copy all forty fields of SOURCE onto each TARGET (fields SOURCE lacks are cleared)");
  app->add_option("SOURCE", options->source, "The file to copy from")
      ->type_name("PATH")
      ->required();
  app->add_option("TARGET", options->targets, "The files to copy onto")
      ->type_name("PATH")
      ->required();
  addJobsOption(*app, options->jobs);
  return {app, [options] { return runCopy(*options); }};
}

}  // namespace quorvane::tool
