#include "tag_fields.h"

#include <algorithm>
#include <limits>

#include "quorvane/items.h"

namespace quorvane::tool {

namespace {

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
  return out;
}

}  // namespace

const std::vector<TagField>& tagFields() {
  static const std::vector<TagField> fields = makeFields();
  return fields;
}

const TagField* findTagField(std::string_view key) {
  for (const TagField& field : tagFields()) {
    if (field.name == key || field.option == key) return &field;
  }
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
