// quorvane set FILE... [--FIELD VALUE]... [--remove FIELD]... [--from-json FILE]
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "field_options.h"
#include "file_check.h"
#include "record_json.h"

namespace quorvane::tool {

namespace {

struct SetOptions {
  std::vector<std::string> files;
  FieldOptions fields;
  std::string fromJSON;
  CLI::Option* fromJSONOption = nullptr;
  unsigned jobs = 1;
};

Outcome setFile(const FieldChanges& changes, const std::string& path) {
  std::string error;
  auto record = openRecord(path, Access::Write, error);
  if (!record) return {false, "", error};
  applyChanges(*record, changes);
  if (!record->writeToURL(FileURL::fromPath(path))) {
    return {false, "", "cannot write " + path + ": the save failed; the file is as it was"};
  }
  return {};
}

int runSet(const SetOptions& options) {
  // Everything is checked, and every image decoded, before a file is opened.
  FieldChanges changes;
  std::string error;
  if (options.fromJSONOption->count() > 0 &&
      !changesFromJSONFile(options.fromJSON, changes, error)) {
    return usageError("--from-json: " + error);
  }
  if (!changesFromOptions(options.fields, changes, error)) return usageError(error);
  if (changes.empty()) return usageError("set: nothing to change (see quorvane set --help)");
  return runBatch(distinctFiles(options.files), options.jobs,
                  [&changes](const std::string& path) { return setFile(changes, path); });
}

}  // namespace

Command addSetCommand(CLI::App& parent) {
  auto options = std::make_shared<SetOptions>();
  CLI::App* app = parent.add_subcommand("set", "Change fields of each file");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addFieldOptions(*app, options->fields);
  options->fromJSONOption =
      app->add_option("--from-json", options->fromJSON,
                      "Set fields from a JSON object (\"-\": standard input) as `show --json` "
                      "prints it: null clears "
                      "a field, a missing key leaves it, an artwork object leaves the cover "
                      "as it is (a string there names an image file); options given as well "
                      "take precedence")
          ->type_name("JSON");
  addJobsOption(*app, options->jobs);
  return {app, [options] { return runSet(*options); }};
}

}  // namespace quorvane::tool
