// quorvane show FILE...: the fields of each file, as text or JSON, its raw items, or
// the record's own dump.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "field_output.h"
#include "file_check.h"
#include "properties_output.h"
#include "quorvane/log.h"
#include "stream_output.h"
#include "tag_csv.h"
#include "tag_json.h"
#include "tag_save.h"
#include "tag_text.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

struct ShowOptions {
  std::vector<std::string> files;
  bool all = false;
  bool json = false;
  bool csv = false;
  bool items = false;
  bool dump = false;
  bool noProperties = false;
  BatchSettings batch;
};

// The dump goes through the log; each thread collects its own file's entries.
thread_local std::string* dumpBuffer = nullptr;

void collectDumpEntry(std::string_view entry) {
  if (dumpBuffer) {
    dumpBuffer->append(visibleText(entry, 0));
    dumpBuffer->push_back('\n');
  }
}

Outcome dumpFile(const std::string& path) {
  std::string error;
  auto record = openRecord(path, Access::Read, error);
  if (!record) return {false, "", error, {}};
  Outcome outcome;
  outcome.output = visibleText(path) + "\n";
  dumpBuffer = &outcome.output;
  record->printAll();
  dumpBuffer = nullptr;
  return outcome;
}

// A getter that runs out of memory gives nothing, as a file without the value would: the
// reason it leaves on the thread (which the open set to none) tells the two apart, so that
// a listing with values missing is never printed as the file's.
bool ranOutOfMemory() { return MP4GetLastReason() == MP4_REASON_NO_MEMORY; }

Outcome outOfMemory(const std::string& path) {
  return {false, "", "cannot read " + path + ": " + outOfMemoryText(), {}};
}

Outcome showFile(const ShowOptions& options, const std::string& path) {
  if (options.dump) return dumpFile(path);
  std::string error;
  auto file = openTags(path, OpenMode::Read, error);
  if (!file) return {false, "", error, {}};
  Outcome outcome;
  if (file->readOnlyReason() == MP4_REASON_CUT_SHORT) {
    outcome.notes.push_back(visibleText(path) +
                            " is cut short: it ends inside its metadata, so only what lies "
                            "wholly inside the file is shown, and it cannot be saved");
  }
  if (options.items) {
    const std::vector<FileItem> items = file->items();
    if (ranOutOfMemory()) return outOfMemory(path);
    outcome.output = itemsText(items, path);
    return outcome;
  }
  const TagsUse use = options.json ? TagsUse::Json : TagsUse::Listing;
  auto tags = std::make_shared<nlohmann::ordered_json>(tagsJSON(*file, path, use));
  std::optional<MovieProperties> properties;
  if (!options.noProperties) {
    auto read = file->properties();
    if (!read) return {false, "", "cannot read " + path + ": " + MP4ReasonText(read.reason), {}};
    properties = std::move(read.value);
  }
  if (ranOutOfMemory()) return outOfMemory(path);
  file.reset();  // what is shown is all in `tags` now
  if (options.csv) {
    outcome.print = [tags](std::FILE* out) { writeCsvRow(fileSink(out), *tags); };
    return outcome;
  }
  // The output is written when its turn comes, in pieces: a value of any size is never
  // held twice nor made into one line in memory.
  if (options.json) {
    if (properties) (*tags)["properties"] = propertiesJSON(*properties);
    // One object per line (JSON Lines), so that a list of files reads back.
    outcome.print = [tags](std::FILE* out) { printJSONLine(out, *tags); };
  } else {
    nlohmann::ordered_json several = std::move((*tags)["fields"]);
    auto fields = std::make_shared<std::vector<ListedField>>(
        withFieldsOnce(std::move(several), listedFields(std::move(*tags), options.all)));
    tags.reset();
    if (properties) {
      for (auto& field : propertiesFields(*properties)) fields->push_back(std::move(field));
    }
    outcome.print = [fields, path](std::FILE* out) { writeFields(fileSink(out), *fields, path); };
  }
  return outcome;
}

int runShow(const ShowOptions& options) {
  if (options.dump) setLogSink(collectDumpEntry);
  // Text listings are set apart by a blank line; JSON objects and rows follow each other.
  const std::string separator = options.json || options.csv ? "" : "\n";
  if (options.csv) std::fputs(csvHeader().c_str(), stdout);
  return runBatch(
      options.files, options.batch,
      [&options](const std::string& path) { return showFile(options, path); }, separator);
}

}  // namespace

Command addShowCommand(CLI::App& parent) {
  auto options = std::make_shared<ShowOptions>();
  CLI::App* app = addSubcommand(parent, "show", "Show the metadata of each file");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  auto* all = app->add_flag("--all", options->all, "Also list the fields that are absent");
  auto* json = app->add_flag("--json", options->json,
                             "One JSON object per line for each file: its \"file\", every "
                             "field (absent as null) and its freeform items "
                             "(docs/quorvane-show.schema.json)");
  auto* items = app->add_flag("--items", options->items,
                              "The raw items in file order: code (or MEAN:NAME), each value's "
                              "type code and size, and a short preview")
                    ->excludes(json)
                    ->excludes(all);
  app->add_flag("--csv", options->csv,
                "A table for spreadsheets (RFC 4180): a header row, then a row for each "
                "file, a column per field under its JSON name, each value as its option "
                "takes it (the values of a list one per line within the cell; covers, "
                "freeform and other items are JSON's alone); set --from-csv reads it back")
      ->excludes(json)
      ->excludes(all)
      ->excludes(items);
  app->add_flag("--dump", options->dump, "The record's own listing of its forty fields")
      ->excludes(json)
      ->excludes(all)
      ->excludes(items);
  app->add_flag("--no-properties", options->noProperties,
                "Leave out the stream properties (duration, tracks), read from the moov")
      ->excludes(items);
  addBatchOptions(*app, options->batch);
  return {app, [options] { return runShow(*options); }};
}

}  // namespace quorvane::tool
