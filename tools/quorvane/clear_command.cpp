// quorvane clear FILE...: removes every metadata item from each file, or the fields
// --fields names.
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "tag_options.h"
#include "tag_save.h"

namespace quorvane::tool {

namespace {

struct ClearOptions {
  std::vector<std::string> files;
  std::vector<std::string> fields;
  BatchSettings batch;
  SaveSettings save;
};

// Every child of the item list, whatever it is.
std::optional<std::string> removeEveryItem(TagFile& file) {
  if (const Status status = file.removeEveryItem(); !status) {
    return "cannot remove the items: " + reasonText(status);
  }
  return std::nullopt;
}

// Builds one change set used for each file. A FieldChange or FreeformChange with an empty value
// stands for removal, so no separate delete operation is needed.
TagChanges removalOf(const FieldSelection& selection) {
  TagChanges changes;
  for (const TagField* field : selection.fields) addChange(changes, FieldChange{field, {}});
  // emplace() with no arguments sets replaceWith to an empty value, which asks for the covers to
  // be replaced by none. Leaving it unset would ask for no change to them.
  if (selection.covers) changes.covers.replaceWith.emplace();
  changes.removeEveryFreeform = selection.everyFreeform;
  // "freeform" is every freeform item but the credits', those of fields too.
  for (const TagField& field : tagFields()) {
    // The row pointer is tested before isNamedFreeform() is called on it, since a field may have
    // no row.
    if (selection.everyFreeform && field.row && field.row->isNamedFreeform()) {
      addChange(changes, FieldChange{&field, {}});
    }
  }
  for (const auto& [mean, name] : selection.freeform) {
    addChange(changes, FreeformChange{mean, name, {}});
  }
  return changes;
}

// selectFields runs before any file is opened, so a bad field name ends the command with the usage
// status and nothing edited.
int runClear(const ClearOptions& options) {
  FieldSelection selection;
  std::string error;
  if (!selectFields(options.fields, selection, error)) return usageError(error);
  const TagChanges changes = removalOf(selection);
  // An empty --fields list means everything. That path goes through removeEveryItem, which also
  // takes items that no known field describes; the change set is then not applied.
  const bool everything = options.fields.empty();
  // The lambda refers to locals of this function, so it must not be kept after editTagsOfFiles
  // returns.
  const TagEdit edit = [&](TagFile& file) {
    return everything ? removeEveryItem(file) : applyChanges(file, changes);
  };
  return editTagsOfFiles(distinctFiles(options.files), options.batch, options.save,
                         [&](const std::string&) { return edit; });
}

}  // namespace

Command addClearCommand(CLI::App& parent) {
  auto options = std::make_shared<ClearOptions>();
  CLI::App* app = addSubcommand(parent, "clear",
                                "Remove every metadata item (every tag, cover, freeform item "
                                "and the credits) from each file, or only the fields --fields "
                                "names");
  app->add_option("FILE", options->files, "MPEG-4 files")->type_name("PATH")->required();
  addFieldsOption(*app, options->fields);
  app->add_flag("-n,--dry-run", options->save.dryRun,
                "List what would be removed from each file; change nothing");
  addBatchOptions(*app, options->batch);
  // The parser writes into the fields of options while parsing and run reads them later, so the
  // lambda holds a shared pointer that keeps them alive after this function returns.
  return {app, [options] { return runClear(*options); }};
}

}  // namespace quorvane::tool
