/*
 * Looks up catalogue rows by code, JSON name, option name or freeform mean and name, and describes
 * the values a row takes and the type code they are written with. The lookups scan the
 * compile-time table and return pointers into it, or null when nothing matches. itemCodeBytes and
 * itemCodeText convert between a code's four raw bytes and its UTF-8 text.
 */
#include "container/item_catalogue.h"

#include <cctype>
#include <vector>

#include "formats/utf8.h"
#include "quorvane/mp4.h"

namespace quorvane {

std::span<const ItemRow> itemCatalogue() { return container::kItemCatalogue; }

std::optional<std::string> itemCodeBytes(std::string_view code) {
  // Four bytes are taken as raw, without decoding; "©wrk" in UTF-8 has five and goes through the
  // loop.
  if (code.size() == 4) return std::string(code);
  // Otherwise the code as itemCodeText gives it: characters up to U+00FF, each a byte
  // ("©" as UTF-8, C2 A9, stands for its Latin-1 byte A9).
  std::string out;
  while (!code.empty() && out.size() < 4) {
    const auto c = formats::firstCodePoint(code);
    if (!c || c->value > 0xff) return std::nullopt;
    out.push_back(char(c->value));
    code.remove_prefix(c->size);
  }
  if (!code.empty() || out.size() != 4) return std::nullopt;
  return out;
}

std::string itemCodeText(std::string_view code) {
  std::string out;
  for (char c : code) formats::appendUtf8(out, uint8_t(c));
  return out;
}

std::string optionName(std::string_view name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    // Only a capital after a non-capital starts a word: "musicbrainzTrackId" becomes
    // "musicbrainz-track-id", while a run such as "ID" stays together.
    if (std::isupper(c) && i > 0 && !std::isupper(static_cast<unsigned char>(name[i - 1]))) {
      out.push_back('-');
    }
    out.push_back(char(std::tolower(c)));
  }
  return out;
}

const ItemRow* findItemRow(std::string_view key) {
  // A four-letter name such as "mood" is tried as a code first, finds no row and falls through to
  // the names. The table's static_assert keeps names and codes distinct, so this order hides no
  // row.
  if (const auto code = itemCodeBytes(key)) {
    if (const ItemRow* row = container::catalogueRow(container::fourcc(*code))) return row;
  }
  for (const ItemRow& row : container::kItemCatalogue) {
    if (row.name == key) return &row;
  }
  // An option name differs from its JSON name only when it has more than one word.
  if (key.find('-') == std::string_view::npos) return nullptr;
  // Built once, on the first key with a hyphen that gets this far. It follows the table's order,
  // so an index here is also the row's index.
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
    // The comparison is exact, case included: "originaldate" matches its row, "ORIGINALDATE" does
    // not.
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

// For movementNumber this gives "movementNumber takes a whole number from 0 to 65535". Text, cover
// and freeform kinds have no range text, so this is meant for the other kinds.
std::string valueRangeProblem(const ItemRow& row) {
  return std::string(row.name) + " takes " + valueRangeText(row);
}

uint32_t writtenTypeCode(ItemKind kind) {
  switch (kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
    case ItemKind::Freeform:
      return MP4_ITMF_BT_UTF8;
    case ItemKind::Integer:
    case ItemKind::Boolean:
      return MP4_ITMF_BT_INTEGER;
    // Genre ids and number pairs are numeric but do not share the integer type code; they are
    // written as implicit, like covers.
    case ItemKind::GenreId:
    case ItemKind::NumberPair:
    case ItemKind::CoverList:
      return MP4_ITMF_BT_IMPLICIT;
  }
  return MP4_ITMF_BT_IMPLICIT;
}

}  // namespace quorvane
