// TagFile: texts, integers, booleans and number pairs of the catalogue's rows.
#include "container/item_catalogue.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"
#include "formats/utf8.h"

namespace quorvane {

using namespace edit;
using container::fourcc;

// ---- texts -----------------------------------------------------------------------

std::vector<std::string> TagFile::texts(std::string_view key) const {
  return query<std::vector<std::string>>([&] {
    std::vector<std::string> out;
    // A key that is unknown or whose row is of another kind gives no row, and so an empty list
    // rather than an error.
    const ItemRow* row = rowOf(key, {ItemKind::Text, ItemKind::TextList});
    if (!row) return out;
    for (const DataAtom* atom : atomsOf(listOf(handle_), itemsOfRow(*row))) {
      // Atoms that do not decode are left out, so a position in the result need not be the atom's
      // position in the file.
      if (auto text = decodeText(*atom)) out.push_back(std::move(*text));
    }
    return out;
  });
}

std::optional<std::string> TagFile::text(std::string_view key) const {
  auto all = texts(key);
  if (all.empty()) return std::nullopt;
  return std::move(all.front());
}

// The list given stands for all the texts of the key. Each value is checked before any atom is
// built, so one that is not UTF-8 leaves the file's texts unchanged.
Status TagFile::setTexts(std::string_view key, const std::vector<std::string>& values) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const ItemRow* row = rowOf(key, {ItemKind::Text, ItemKind::TextList});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    for (const std::string& v : values) {
      if (!formats::isUtf8(v)) return failed(MP4_REASON_INVALID_ARGUMENT);
    }
    // Order and count matter here: {A, B} in the file and {B, A} given are different, and are
    // written.
    if (texts(key) == values) return Status{};
    std::vector<Bytes> atoms;
    for (const std::string& v : values)
      atoms.push_back(dataAtom(writtenTypeCode(row->kind), 0, Bytes(v.begin(), v.end())));
    return writeTexts(handle_, *row, atoms);
  });
}

// With {A, B} in the file, setting A is a change, because the one-element list {A} differs from
// the two texts.
Status TagFile::setText(std::string_view key, const std::string& value) {
  return setTexts(key, {value});
}

// ---- numbers ---------------------------------------------------------------------

namespace {

// Gives the first atom that decodes, passing over earlier ones that do not. A null row gives no
// value, so callers can hand over the result of rowOf unchecked.
template <typename T, typename Decode>
std::optional<T> firstValue(MP4FileHandle handle, const ItemRow* row, Decode decode) {
  if (!row) return std::nullopt;
  for (const DataAtom* atom : atomsOf(listOf(handle), itemsOfCode(fourcc(row->code)))) {
    if (auto v = decode(*atom)) return v;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint64_t> TagFile::integer(std::string_view key) const {
  return query<std::optional<uint64_t>>([&] {
    return firstValue<uint64_t>(handle_, rowOf(key, {ItemKind::Integer, ItemKind::GenreId}),
                                decodeInteger);
  });
}

Status TagFile::setInteger(std::string_view key, uint64_t value) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const ItemRow* row = rowOf(key, {ItemKind::Integer, ItemKind::GenreId});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    // Compared before the range test, so a value the file already holds is accepted even above the
    // maximum: with a maximum of 255 and 300 stored, setting 300 succeeds and 301 is refused. An
    // absent value equals no number, so setting 0 on a missing item still writes it.
    if (integer(key) == value) return Status{};
    // Has to come before encodeInteger, which is given the row's width but not its maximum.
    if (value > row->maximum) return outOfRange(*row);
    const FourCC code = fourcc(row->code);
    // The items to replace are chosen by replacedBy(code), while setBoolean and setPair use
    // itemsOfCode(code). Keep that difference if the three are ever merged.
    return writeItem(handle_, code,
                     {dataAtom(writtenTypeCode(row->kind), 0, encodeInteger(value, row->width))},
                     replacedBy(code));
  });
}

// No value means that the item is missing or does not decode, which is not the same as false.
std::optional<bool> TagFile::boolean(std::string_view key) const {
  return query<std::optional<bool>>([&]() -> std::optional<bool> {
    const auto v = firstValue<uint64_t>(handle_, rowOf(key, {ItemKind::Boolean}), decodeInteger);
    if (!v) return std::nullopt;
    // Any number but zero counts as true, so a stored 2 reads as true.
    return *v != 0;
  });
}

Status TagFile::setBoolean(std::string_view key, bool value) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const ItemRow* row = rowOf(key, {ItemKind::Boolean});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    // The comparison is on the truth value: setting true over a stored 2 leaves the 2 in place,
    // while setting false on a missing item writes a 0 byte.
    if (boolean(key) == value) return Status{};
    const FourCC code = fourcc(row->code);
    return writeItem(handle_, code,
                     {dataAtom(writtenTypeCode(row->kind), 0, Bytes{uint8_t(value ? 1 : 0)})},
                     itemsOfCode(code));
  });
}

std::optional<NumberPair> TagFile::pair(std::string_view key) const {
  return query<std::optional<NumberPair>>([&] {
    return firstValue<NumberPair>(handle_, rowOf(key, {ItemKind::NumberPair}), decodePair);
  });
}

Status TagFile::setPair(std::string_view key, NumberPair value) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const ItemRow* row = rowOf(key, {ItemKind::NumberPair});
    if (!row) return failed(MP4_REASON_INVALID_ARGUMENT);
    // Both numbers must match for the write to be skipped; a missing pair matches nothing, not
    // even a pair of zeros.
    if (pair(key) == value) return Status{};
    const FourCC code = fourcc(row->code);
    return writeItem(handle_, code,
                     {dataAtom(writtenTypeCode(row->kind), 0, encodePair(value, row->width))},
                     itemsOfCode(code));
  });
}

}  // namespace quorvane
