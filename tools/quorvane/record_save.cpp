/*
 * Opens a record, applies the caller's edit and saves it or, on a dry run, edits a copy and
 * returns the differences as text. A save may be followed by an optimize pass; otherwise the
 * file's layout is checked before and after the write.
 */
#include "record_save.h"

#include "box_order.h"
#include "file_check.h"
#include "quorvane/mp4.h"
#include "record_text.h"

namespace quorvane::tool {

namespace {

// A leading '-' would read as an option, so -a.mp4 gives "quorvane optimize -- -a.mp4".
std::string optimizeCommand(const std::string& path) {
  return "quorvane optimize " + std::string(!path.empty() && path[0] == '-' ? "-- " : "") + path;
}

Outcome saveRecord(MP4Metadata& record, const std::string& path, bool optimize) {
  // Must be read before the write changes the file; not needed when optimizing.
  const std::optional<bool> firstBefore = optimize ? std::nullopt : startsWithMetadata(path);
  if (!record.writeToURL(FileURL::fromPath(path))) return {false, "", saveFailure(path), {}};
  Outcome outcome;
  if (optimize) {
    // The save is already done here, so a failure is reported although the edited record is in the
    // file.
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

}  // namespace

Outcome editFile(const std::string& path, const SaveSettings& settings, const RecordEdit& edit) {
  std::string error;
  auto record = openRecord(path, Access::Write, error);
  if (!record) return {false, "", error, {}};
  if (settings.dryRun) {
    auto edited = MP4Metadata::initWithMetadata(record);
    edit(*edited);
    return {true, changesText(*record, *edited, path), "", {}};
  }
  edit(*record);
  return saveRecord(*record, path, settings.optimize);
}

}  // namespace quorvane::tool
