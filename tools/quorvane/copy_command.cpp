// quorvane copy SOURCE TARGET...: the source's forty fields onto each target.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "file_check.h"
#include "record_save.h"

namespace quorvane::tool {

namespace {

struct CopyOptions {
  std::string source;
  std::vector<std::string> targets;
  BatchSettings batch;
  SaveSettings save;
};

int runCopy(const CopyOptions& options) {
  std::string error;
  std::shared_ptr<const MP4Metadata> source = openRecord(options.source, Access::Read, error);
  if (!source) {
    printError(error);
    return kExitFailed;
  }
  return runBatch(distinctFiles(options.targets), options.batch, [&](const std::string& path) {
    return editFile(path, options.save,
                    [&source](MP4Metadata& record) { record.copyFromMetadata(source); });
  });
}

}  // namespace

Command addCopyCommand(CLI::App& parent) {
  auto options = std::make_shared<CopyOptions>();
  CLI::App* app = addSubcommand(
      parent, "copy",
      "Copy all forty fields of SOURCE onto each TARGET (fields SOURCE lacks are cleared)");
  app->add_option("SOURCE", options->source, "The file to copy from")
      ->type_name("PATH")
      ->required();
  app->add_option("TARGET", options->targets, "The files to copy onto")
      ->type_name("PATH")
      ->required();
  app->add_flag("-n,--dry-run", options->save.dryRun,
                "List what would change in each target; change nothing");
  addBatchOptions(*app, options->batch);
  return {app, [options] { return runCopy(*options); }};
}

}  // namespace quorvane::tool
