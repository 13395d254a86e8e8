// What `show` prints of the fields with a home in several families
// (quorvane/field_homes.h): "fields" in the JSON, {"title": {"value", "family"}} for each
// field some family holds, from the first that does (item list first); in the listing,
// each such field once.
#ifndef QUORVANE_TOOL_FIELD_OUTPUT_H
#define QUORVANE_TOOL_FIELD_OUTPUT_H

#include <nlohmann/json.hpp>
#include <vector>

#include "quorvane/edit.h"
#include "tag_text.h"

namespace quorvane::tool {

// The "fields" object; null when the file holds none of them. With `rows` (a tags object
// with its rows' values), only the fields whose item-list row is null there.
nlohmann::ordered_json fieldsJSON(const TagFile& file,
                                  const nlohmann::ordered_json* rows = nullptr);
nlohmann::ordered_json fieldsSchema();

// The listing with each field of several families once: the lines of its QuickTime key,
// text box and asset (the movie's) give way to one line under the field's name, with
// the family it came from, where the item list does not hold it.
// `several` is the tags object's "fields", whose values are taken out of it.
std::vector<ListedField> withFieldsOnce(nlohmann::ordered_json several,
                                        std::vector<ListedField> fields);

}  // namespace quorvane::tool

#endif
