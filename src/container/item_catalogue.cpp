#include "container/item_catalogue.h"

#include <cctype>
#include <vector>

namespace quorvane {

std::span<const ItemRow> itemCatalogue() { return container::kItemCatalogue; }

std::optional<std::string> itemCodeBytes(std::string_view code) {
  if (code.size() == 4) return std::string(code);
  // Otherwise the code as itemCodeText gives it: characters up to U+00FF, each a byte
  // ("©" as UTF-8, C2 A9, stands for its Latin-1 byte A9).
  std::string out;
  for (size_t i = 0; i < code.size(); ++i) {
    const uint8_t b = uint8_t(code[i]);
    if (b < 0x80) {
      out.push_back(char(b));
    } else if ((b == 0xc2 || b == 0xc3) && i + 1 < code.size() &&
               (uint8_t(code[i + 1]) & 0xc0) == 0x80) {
      out.push_back(char(((b & 0x03) << 6) | (uint8_t(code[++i]) & 0x3f)));
    } else {
      return std::nullopt;
    }
  }
  if (out.size() != 4) return std::nullopt;
  return out;
}

std::string itemCodeText(std::string_view code) {
  std::string out;
  for (char c : code) {
    const uint8_t b = uint8_t(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      out.push_back(char(0xc0 | (b >> 6)));
      out.push_back(char(0x80 | (b & 0x3f)));
    }
  }
  return out;
}

std::string optionName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (std::isupper(c) && i > 0 && !std::isupper(static_cast<unsigned char>(name[i - 1]))) {
      out.push_back('-');
    }
    out.push_back(char(std::tolower(c)));
  }
  return out;
}

const ItemRow* findItemRow(std::string_view key) {
  if (const auto code = itemCodeBytes(key)) {
    if (const ItemRow* row = container::catalogueRow(container::codeOf(*code))) return row;
  }
  for (const ItemRow& row : container::kItemCatalogue) {
    if (row.name == key) return &row;
  }
  // An option name differs from its JSON name only when it has more than one word.
  if (key.find('-') == std::string_view::npos) return nullptr;
  static const std::vector<std::string> options = [] {
    std::vector<std::string> out;
    for (const ItemRow& row : container::kItemCatalogue) out.push_back(optionName(row.name));
    return out;
  }();
  for (size_t i = 0; i < options.size(); ++i) {
    if (options[i] == key) return &container::kItemCatalogue[i];
  }
  return nullptr;
}

const ItemRow* findFreeformRow(std::string_view mean, std::string_view name) {
  for (const ItemRow& row : container::kItemCatalogue) {
    if (row.isNamedFreeform() && row.mean == mean && row.freeformName == name) return &row;
  }
  return nullptr;
}

std::string_view itemKindName(ItemKind kind) {
  switch (kind) {
    case ItemKind::Text:
      return "text";
    case ItemKind::TextList:
      return "textList";
    case ItemKind::Integer:
      return "integer";
    case ItemKind::NumberPair:
      return "numberPair";
    case ItemKind::Boolean:
      return "boolean";
    case ItemKind::GenreId:
      return "genreId";
    case ItemKind::CoverList:
      return "coverList";
    case ItemKind::Freeform:
      return "freeform";
  }
  return "";
}

std::string valueRangeText(const ItemRow& row) {
  const std::string range = "from 0 to " + std::to_string(row.maximum);
  switch (row.kind) {
    case ItemKind::Integer:
    case ItemKind::GenreId:
      return "a whole number " + range;
    case ItemKind::NumberPair:
      return "an index and a total, each " + range;
    case ItemKind::Boolean:
      return "true or false";
    case ItemKind::Text:
    case ItemKind::TextList:
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      break;
  }
  return "";
}

std::string valueRangeProblem(const ItemRow& row) {
  return std::string(row.name) + " takes " + valueRangeText(row);
}

uint32_t writtenTypeCode(ItemKind kind) {
  switch (kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
    case ItemKind::Freeform:
      return 1;
    case ItemKind::Integer:
    case ItemKind::Boolean:
      return 21;
    case ItemKind::GenreId:
    case ItemKind::NumberPair:
    case ItemKind::CoverList:
      return 0;
  }
  return 0;
}

}  // namespace quorvane
