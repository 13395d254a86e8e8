/*
 * Builds the one list of fields the tool knows and looks keys up in it. tagFields() makes the list
 * on its first call and never changes it afterwards, so pointers to its elements stay good and can
 * be stored in changes. findTagField wants an exact name, option or item code, while nearestKey
 * settles for the closest name by edit distance, to be suggested in a message.
 */
#include "tag_fields.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "quorvane/items.h"

namespace quorvane::tool {

namespace {

// Each field points into the table it came from, so those tables must outlive the list. The second
// and third loops make text kinds only; numbers, flags, pairs and covers therefore always have a
// `row`, which code handling those kinds relies on.
std::vector<TagField> makeFields() {
  std::vector<TagField> out;
  for (const ItemRow& row : itemCatalogue()) {
    if (row.kind == ItemKind::Freeform) continue;
    out.push_back({std::string(row.name), optionName(row.name), row.kind, &row, nullptr, false});
  }
  for (const MetadataField& field : metadataFields()) {
    const bool isItem =
        std::any_of(itemCatalogue().begin(), itemCatalogue().end(),
                    [&](const ItemRow& row) { return row.recordField == field.name; });
    if (isItem) continue;
    const ItemKind kind = field.kind == FieldKind::NameList ? ItemKind::TextList : ItemKind::Text;
    out.push_back({field.name, optionName(field.name), kind, nullptr, &field,
                   std::string_view(field.name) == MP4ItmfContentRatingKey});
  }
  for (const FieldHome& home : fieldHomes()) {
    if (!home.itemRow.empty()) continue;
    out.push_back({std::string(home.name), optionName(home.name), ItemKind::Text, nullptr, nullptr,
                   false, &home});
  }
  return out;
}

// Edit distance, letters compared without case.
std::size_t distance(std::string_view a, std::string_view b) {
  // One row of the distance table is kept; `diagonal` saves the value up and to the left before
  // row[j] is overwritten. For "ab" against "b" the row goes 0 1, then 1 1, then 2 1: distance 1.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      const bool same = std::tolower(static_cast<unsigned char>(a[i - 1])) ==
                        std::tolower(static_cast<unsigned char>(b[j - 1]));
      const std::size_t next = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (same ? 0 : 1)});
      diagonal = row[j];
      row[j] = next;
    }
  }
  return row[b.size()];
}

}  // namespace

std::string nearestKey(const std::string& given) {
  // No name is this long: the start of a huge key is enough to compare, and cheap.
  const std::string key = given.substr(0, 128);
  std::string best = "file";
  std::size_t bestDistance = distance(key, best);
  const auto consider = [&](const std::string& name) {
    const std::size_t d = distance(key, name);
    // On a tie the earlier candidate stays, "file" being the first.
    if (d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  };
  for (const TagField& field : tagFields()) consider(field.name);
  consider("freeform");
  consider("items");
  return best;
}

const std::vector<TagField>& tagFields() {
  static const std::vector<TagField> fields = makeFields();
  return fields;
}

const TagField* findTagField(std::string_view key) {
  for (const TagField& field : tagFields()) {
    if (field.name == key || field.option == key) return &field;
  }
  // Codes are tried after names and options. A row without a field, such as the freeform one, ends
  // in null.
  if (const ItemRow* row = findItemRow(key)) {
    for (const TagField& field : tagFields()) {
      if (field.row == row) return &field;
    }
  }
  return nullptr;
}

bool isCreditItem(std::string_view mean, std::string_view name) {
  return mean == "com.apple.iTunes" && (name == "iTunEXTC" || name == "iTunMOVI");
}

std::uint64_t integerMaximum(const TagField& field) { return field.row ? field.row->maximum : 0; }

std::size_t labelWidth() {
  static const std::size_t width = [] {
    std::size_t longest = 0;
    for (const TagField& field : tagFields()) {
      if (field.row && field.row->isNamedFreeform()) continue;
      longest = std::max(longest, field.option.size());
    }
    return longest;
  }();
  return width;
}

}  // namespace quorvane::tool
