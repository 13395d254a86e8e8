// quorvane clear FILE...: removes all forty fields from each file.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "record_save.h"

namespace quorvane::tool {

namespace {

struct ClearOptions {
  std::vector<std::string> files;
  BatchSettings batch;
  SaveSettings save;
};

}  // namespace

Command addClearCommand(CLI::App& parent) {
  auto options = std::make_shared<ClearOptions>();
  CLI::App* app = addSubcommand(parent, "clear", "Remove every field from each file");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  app->add_flag("-n,--dry-run", options->save.dryRun,
                "List what would be removed from each file; change nothing");
  addBatchOptions(*app, options->batch);
  return {app, [options] {
            return runBatch(distinctFiles(options->files), options->batch,
                            [&options](const std::string& path) {
                              return editFile(path, options->save,
                                              [](MP4Metadata& record) { record.clearAll(); });
                            });
          }};
}

}  // namespace quorvane::tool
