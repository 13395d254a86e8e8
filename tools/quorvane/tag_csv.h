// `show --csv` and `set --from-csv`: one row per file, a column per field under its
// JSON name, each value as the field's option takes it (yes/no, N/TOTAL, numbers; the
// values of a list one per line within the cell); an empty cell is an absent field.
// The covers, freeform items and other items are JSON's alone.
#ifndef QUORVANE_TOOL_TAG_CSV_H
#define QUORVANE_TOOL_TAG_CSV_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tag_json.h"

namespace quorvane::tool {

// The header row: "file", then every field a table carries.
std::string csvHeader();

// A file's row, from its tags object (as tagsJSON makes it), given to `sink` in pieces.
void writeCsvRow(const TextSink& sink, const nlohmann::ordered_json& tags);

// Reads a table ("-": standard input) whose header names "file" and any fields:
// each row's changes for the file it names (an empty cell removes the field, a column
// left out leaves it). False with the reason, naming the line and column, in `error`:
// an unknown column (with the nearest name), one given twice, a row without a file, a
// value its field cannot take, or a table that does not read.
bool readCsvManifest(const std::string& path, std::vector<ManifestEntry>& entries,
                     std::string& error);

}  // namespace quorvane::tool

#endif
