// quorvane clear FILE...: removes all forty fields from each file.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"

namespace quorvane::tool {

namespace {

struct ClearOptions {
  std::vector<std::string> files;
  unsigned jobs = 1;
};

Outcome clearFile(const std::string& path) {
  std::string error;
  auto record = openRecord(path, Access::Write, error);
  if (!record) return {false, "", error};
  record->clearAll();
  if (!record->writeToURL(FileURL::fromPath(path))) {
    return {false, "", "cannot write " + path + ": the save failed; the file is as it was"};
  }
  return {};
}

}  // namespace

Command addClearCommand(CLI::App& parent) {
  auto options = std::make_shared<ClearOptions>();
  CLI::App* app = parent.add_subcommand("clear", "Remove every field from each file");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addJobsOption(*app, options->jobs);
  return {app,
          [options] { return runBatch(distinctFiles(options->files), options->jobs, clearFile); }};
}

}  // namespace quorvane::tool
