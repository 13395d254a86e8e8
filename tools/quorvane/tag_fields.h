// The fields the tool names: one per catalogue row (the items of the file), one per
// record field that is no item of its own (the content rating and the credits, kept in
// the iTunEXTC and iTunMOVI freeform items), and one per field of several families that
// has no item (make, model, location: kept in the QuickTime keys, the text boxes and the
// 3GPP assets). Options, listings, JSON and dry runs all go through this list, which is
// derived from the catalogue, the record's field table and the field homes; nothing here
// names a field by hand.
#ifndef QUORVANE_TOOL_TAG_FIELDS_H
#define QUORVANE_TOOL_TAG_FIELDS_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/catalogue.h"
#include "quorvane/field_homes.h"
#include "quorvane/metadata.h"

namespace quorvane::tool {

struct TagField {
  std::string name;              // JSON key: the catalogue row's name, or the record field's
  std::string option;            // option name and label: optionName(name)
  ItemKind kind;                 // a credit text is Text, a credit name list TextList
  const ItemRow* row = nullptr;  // for an item
  const MetadataField* credit = nullptr;  // for a record field that is no item
  bool inContentRatingItem = false;       // a credit kept in iTunEXTC (else iTunMOVI)
  const FieldHome* home = nullptr;        // for a field of several families with no item
};

// Every catalogue row but the freeform one, in the catalogue's order, then the credits
// in the record's order, then the fields of several families that have no item.
const std::vector<TagField>& tagFields();

// The field a JSON name, option name or item code names; null when none.
const TagField* findTagField(std::string_view key);

// The known key (a field's JSON name, "file", "freeform" or "items") an unknown one
// is most likely meant as.
std::string nearestKey(const std::string& key);

// The freeform items that hold the credits (mean com.apple.iTunes): listed through the
// credit fields, not as freeform items of their own.
bool isCreditItem(std::string_view mean, std::string_view name);

// The largest value a number field takes: its catalogue row's.
std::uint64_t integerMaximum(const TagField& field);

// Width of the longest option name but those of the well-known freeform items, for
// aligned listings (which widen for a longer label they hold).
std::size_t labelWidth();

}  // namespace quorvane::tool

#endif
