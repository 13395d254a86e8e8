#include "tag_save.h"

#include "box_order.h"
#include "file_check.h"
#include "tag_json.h"
#include "tag_text.h"

namespace quorvane::tool {

namespace {

std::string optimizeCommand(const std::string& path) {
  return "quorvane optimize " + std::string(!path.empty() && path[0] == '-' ? "-- " : "") + path;
}

std::vector<ListedField> listing(const TagFile& file) {
  auto fields = listedFields(tagsJSON(file, *readCredits(file), ""), false);
  for (ListedField& other : otherItems(file.items())) fields.push_back(std::move(other));
  return fields;
}

}  // namespace

std::optional<TagFile> openTags(const std::string& path, OpenMode mode, std::string& error) {
  if (auto problem = checkFile(path, mode == OpenMode::Edit ? Access::Write : Access::Read)) {
    error = *problem;
    return std::nullopt;
  }
  Result<TagFile> opened = TagFile::open(path, mode);
  if (!opened) {
    error = openFailure(path);
    return std::nullopt;
  }
  return std::move(*opened.value);
}

Outcome editTags(const std::string& path, const SaveSettings& settings, const TagEdit& edit) {
  std::string error;
  const std::optional<bool> firstBefore =
      settings.optimize || settings.dryRun ? std::nullopt : startsWithMetadata(path);
  auto file = openTags(path, OpenMode::Edit, error);
  if (!file) return {false, "", error, {}};
  if (settings.dryRun) {
    const auto before = listing(*file);
    auto problem = edit(*file);
    const auto after = listing(*file);
    file->close();
    if (problem) return {false, "", "cannot change " + path + ": " + *problem, {}};
    return {true, changesText(before, after, path), "", {}};
  }
  if (auto problem = edit(*file)) {
    file->close();
    return {false, "", "cannot change " + path + ": " + *problem + "; the file is as it was", {}};
  }
  if (!file->save()) return {false, "", saveFailure(path), {}};
  Outcome outcome;
  if (settings.optimize) {
    if (!MP4Optimize(path.c_str())) {
      const MP4Reason reason = MP4GetLastReason();
      outcome.ok = false;
      outcome.error = "saved " + path + ", but cannot optimize it: " +
                      (reason == MP4_REASON_NONE ? "the rewrite failed" : MP4ReasonText(reason));
    }
  } else if (firstBefore == true && startsWithMetadata(path) == false) {
    outcome.notes.push_back(path + " no longer starts with its metadata; " + optimizeCommand(path) +
                            " puts it back");
  }
  return outcome;
}

}  // namespace quorvane::tool
