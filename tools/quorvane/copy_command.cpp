// quorvane copy SOURCE TARGET...: the source's items onto each target, as they are.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "command.h"
#include "distinct_files.h"
#include "tag_json.h"
#include "tag_options.h"
#include "tag_save.h"

namespace quorvane::tool {

namespace {

struct CopyOptions {
  std::string source;
  std::vector<std::string> targets;
  std::vector<std::string> fields;
  BatchSettings batch;
  SaveSettings save;
};

// What is copied, read from the source once.
struct Source {
  std::vector<FileItem> items;
  // every credit, and each field of several families without an item, as the source holds it
  std::vector<FieldChange> credits;
};

bool sameItem(const FileItem& a, const FileItem& b) {
  return a.code == b.code && (a.code != "----" || (a.mean == b.mean && a.name == b.name));
}

// The data of every source item like `item` (of its code, or its mean and name).
std::vector<ItemData> dataLike(const std::vector<FileItem>& items, const FileItem& like) {
  std::vector<ItemData> out;
  for (const FileItem& item : items) {
    if (sameItem(item, like)) out.insert(out.end(), item.data.begin(), item.data.end());
  }
  return out;
}

Status writeLike(TagFile& file, const FileItem& like, const std::vector<ItemData>& data) {
  if (like.code == "----") return file.setFreeform(*like.mean, *like.name, data);
  return file.setData(like.code, data);
}

bool copiable(const FileItem& item) { return item.code != "----" || (item.mean && item.name); }

// The target's items become the source's, in the source's order and byte for byte:
// the target's go, then the source's are added. Where that leaves an item as it was,
// the save writes nothing for it.
std::optional<std::string> copyItems(TagFile& file, const std::vector<FileItem>& source,
                                     bool (*chosen)(const FileItem&)) {
  for (const FileItem& item : file.items()) {
    if (!copiable(item) || !chosen(item)) continue;
    if (Status s = writeLike(file, item, {}); !s) {
      return "cannot remove " + itemCodeText(item.code) + ": " + reasonText(s);
    }
  }
  for (std::size_t i = 0; i < source.size(); ++i) {
    const FileItem& item = source[i];
    if (!copiable(item) || !chosen(item)) continue;
    // Items of one code (or mean and name) become one, at the first one's place.
    if (std::any_of(source.begin(), source.begin() + std::ptrdiff_t(i),
                    [&](const FileItem& earlier) { return sameItem(earlier, item); })) {
      continue;
    }
    if (Status s = writeLike(file, item, dataLike(source, item)); !s) {
      return "cannot copy " + itemCodeText(item.code) + ": " + reasonText(s);
    }
  }
  return std::nullopt;
}

bool everyItem(const FileItem&) { return true; }
bool freeformItem(const FileItem& item) {
  // Every freeform item but the credits' (also those of the well-known fields).
  return item.code == "----" && item.mean && item.name && !isCreditItem(*item.mean, *item.name);
}

std::optional<std::string> copySelected(TagFile& file, const Source& source,
                                        const FieldSelection& selection) {
  TagChanges credits;
  for (const TagField* field : selection.fields) {
    if (field->credit || field->home) {
      for (const FieldChange& change : source.credits) {
        if (change.field == field) addChange(credits, change);
      }
      continue;
    }
    const ItemRow& row = *field->row;
    if (row.isNamedFreeform()) {
      const std::string mean(row.mean), name(row.freeformName);
      FileItem like{"----", mean, name, {}};
      if (Status s = file.setFreeform(mean, name, dataLike(source.items, like)); !s) {
        return "cannot copy " + field->option + ": " + reasonText(s);
      }
      continue;
    }
    FileItem like{std::string(row.code), {}, {}, {}};
    if (Status s = file.setData(like.code, dataLike(source.items, like)); !s) {
      return "cannot copy " + field->option + ": " + reasonText(s);
    }
  }
  if (selection.covers) {
    FileItem like{"covr", {}, {}, {}};
    if (Status s = file.setData("covr", dataLike(source.items, like)); !s) {
      return "cannot copy the covers: " + reasonText(s);
    }
  }
  if (selection.everyFreeform) {
    if (auto problem = copyItems(file, source.items, freeformItem)) return problem;
  }
  for (const auto& [mean, name] : selection.freeform) {
    FileItem like{"----", mean, name, {}};
    if (Status s = file.setFreeform(mean, name, dataLike(source.items, like)); !s) {
      return "cannot copy " + mean + ":" + name + ": " + reasonText(s);
    }
  }
  return applyChanges(file, credits);
}

int runCopy(const CopyOptions& options) {
  FieldSelection selection;
  std::string error;
  if (!selectFields(options.fields, selection, error)) return usageError(error);
  Source source;
  {
    auto file = openTags(options.source, OpenMode::Read, error);
    if (!file) {
      printError(error);
      return kExitFailed;
    }
    source.items = file->items();
    for (const TagField& field : tagFields()) {
      if (field.credit || field.home) source.credits.push_back({&field, fieldValue(*file, field)});
    }
  }
  const bool everything = options.fields.empty();
  const TagEdit edit = [&](TagFile& file) {
    return everything ? copyItems(file, source.items, everyItem)
                      : copySelected(file, source, selection);
  };
  return editTagsOfFiles(distinctFiles(options.targets), options.batch, options.save,
                         [&](const std::string&) { return edit; });
}

}  // namespace

Command addCopyCommand(CLI::App& parent) {
  auto options = std::make_shared<CopyOptions>();
  CLI::App* app = addSubcommand(parent, "copy",
                                "Copy every metadata item of SOURCE onto each TARGET, byte for "
                                "byte (covers and freeform items included; items SOURCE lacks "
                                "are removed), or only the fields --fields names");
  app->add_option("SOURCE", options->source, "The file to copy from")
      ->type_name("PATH")
      ->required();
  app->add_option("TARGET", options->targets, "The files to copy onto")
      ->type_name("PATH")
      ->required();
  addFieldsOption(*app, options->fields);
  app->add_flag("-n,--dry-run", options->save.dryRun,
                "List what would change in each target; change nothing");
  addBatchOptions(*app, options->batch);
  return {app, [options] { return runCopy(*options); }};
}

}  // namespace quorvane::tool
