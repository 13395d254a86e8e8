// The listings `show` prints: the fields of a file, its raw items, and what a save
// would change.
#ifndef QUORVANE_TOOL_TAG_TEXT_H
#define QUORVANE_TOOL_TAG_TEXT_H

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "quorvane/edit.h"
#include "stream_output.h"

namespace quorvane::tool {

// A field as listed: its label (option name, or MEAN:NAME) and its values as text.
struct ListedField {
  std::string label;
  std::vector<std::string> values;
};

// The fields of a tags object (as tagsJSON makes it), in its order; with `all`, the
// absent ones too (without values). Freeform items follow under MEAN:NAME, then the
// other items under their codes, their values previewed as in itemsText.
// The values are taken out of `tags`, so that none is held twice.
std::vector<ListedField> listedFields(nlohmann::ordered_json tags, bool all);

// The path, then one aligned line per value ("(none)" for an absent field); a field
// of several values gets a line for each.
std::string fieldsText(const std::vector<ListedField>& fields, const std::string& path);
// The same, given to `sink` a piece at a time.
void writeFields(const TextSink& sink, const std::vector<ListedField>& fields,
                 const std::string& path);

// The path, then one line per data atom of every item in file order: its code (or
// MEAN:NAME), type code, size and a short preview with control characters visible.
std::string itemsText(const std::vector<FileItem>& items, const std::string& path);

// The path, then one line per field whose values differ ("name  Old -> New"), or a
// line saying that nothing would change.
std::string changesText(const std::vector<ListedField>& before,
                        const std::vector<ListedField>& after, const std::string& path);

}  // namespace quorvane::tool

#endif
