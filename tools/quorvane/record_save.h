// Editing a file's record and saving it back, as set, copy and clear do.
#ifndef QUORVANE_TOOL_RECORD_SAVE_H
#define QUORVANE_TOOL_RECORD_SAVE_H

#include <functional>
#include <string>

#include "batch.h"
#include "quorvane/metadata.h"

namespace quorvane::tool {

struct SaveSettings {
  bool dryRun = false;    // list what would change; the file is only read
  bool optimize = false;  // after the save, rewrite the file with its metadata first
};

using RecordEdit = std::function<void(MP4Metadata& record)>;

// Reads the file's record, edits it and saves it (or, on a dry run, lists
// what the save would change). A file that started with its metadata and no
// longer does after the save gets a note saying how to put it back.
Outcome editFile(const std::string& path, const SaveSettings& settings, const RecordEdit& edit);

}  // namespace quorvane::tool

#endif
