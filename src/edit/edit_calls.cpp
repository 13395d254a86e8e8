/*
 * Resolves the keys of the edit calls to item codes or matches, and reads or rewrites the items
 * these pick. A key is looked up in the row table or taken as the four bytes of a code. Reads
 * collect pointers to the data atoms in the file's item list. Writes all end in writeFound, which
 * checks the size, renders one item and places it over the positions its caller's finder gives. A
 * failure goes through failed, so its reason is both on the thread and in the returned status.
 */
#include "edit/edit_calls.h"

#include "container/item_catalogue.h"
#include "edit/item_values.h"

namespace quorvane::edit {

using container::fourcc;

Status failed(MP4Reason reason) {
  container::setReason(reason);
  return Status{reason};
}

Status outOfRange(const ItemRow& row) {
  Status status = failed(MP4_REASON_INVALID_ARGUMENT);
  // The detail is added after failed, which builds a status from the reason alone.
  status.detail = valueRangeProblem(row);
  return status;
}

// A missing handle and a file that is not editable give the same reason, so callers need only this
// one check before they use the handle.
Status checkEditable(MP4FileHandle handle, bool editable) {
  if (!handle || !editable) return failed(MP4_REASON_INVALID_ARGUMENT);
  return {};
}

const ItemRow* rowOf(std::string_view key, std::initializer_list<ItemKind> kinds) {
  const ItemRow* row = findItemRow(key);
  if (!row) return nullptr;
  for (ItemKind kind : kinds) {
    if (row->kind == kind) return row;
  }
  // A key of another kind gives the same null as an unknown key.
  return nullptr;
}

std::optional<FourCC> plainCode(std::string_view key) {
  FourCC code = 0;
  // The row table comes first, so a key that is both a row's name and four bytes long means the
  // row.
  if (const ItemRow* row = findItemRow(key)) {
    code = fourcc(row->code);
  } else if (const auto bytes = itemCodeBytes(key)) {
    code = fourcc(*bytes);
  } else {
    return std::nullopt;
  }
  // Stands after both branches, so a row whose code is one of these is refused just as the raw
  // code is.
  if (code == container::kFreeformCode || container::isBoxOfItsOwn(code)) return std::nullopt;
  return code;
}

std::optional<FourCC> literalCode(std::string_view key) {
  const auto bytes = itemCodeBytes(key);
  // Only a key that is no four-byte code gets as far as the row names, by way of plainCode.
  if (!bytes) return plainCode(key);
  const FourCC code = fourcc(*bytes);
  if (code == container::kFreeformCode || container::isBoxOfItsOwn(code)) return std::nullopt;
  return code;
}

const ItemList& listOf(MP4FileHandle handle) {
  // The result is a reference, so the empty list has to outlive the call; it is const because all
  // calls without a handle share it.
  static const ItemList kNone;
  return handle ? itemsOf(handle->tree) : kNone;
}

std::vector<const DataAtom*> atomsOf(const ItemList& list, const ItemMatch& match) {
  std::vector<const DataAtom*> out;
  for (const Item* item : matchingItems(list, match)) {
    for (const DataAtom& atom : item->data) out.push_back(&atom);
  }
  return out;
}

std::vector<const DataAtom*> freeformAtomsOf(const ItemList& list, const std::string& mean,
                                             const std::string& name) {
  // The pointers lead into the list's own items and hold only until the list changes.
  std::vector<const DataAtom*> out;
  for (size_t at : container::freeformPositions(list, mean, name)) {
    for (const DataAtom& atom : list.items[at].data) out.push_back(&atom);
  }
  return out;
}

std::vector<const DataAtom*> codeAtomsOf(const ItemList& list, FourCC code) {
  std::vector<const DataAtom*> out;
  for (size_t at : container::codePositions(list, code)) {
    for (const DataAtom& atom : list.items[at].data) out.push_back(&atom);
  }
  return out;
}

ItemData dataOf(const DataAtom& atom) { return {atom.typeCode, atom.locale, viewOf(atom.value)}; }

namespace {

// The hex escape ends at g, which is no hex digit, so the literal is the four bytes A9, g, e, n.
constexpr FourCC kGenreText = fourcc("\xa9gen");
constexpr FourCC kGenreId = fourcc("gnre");

Status checkValues(const std::vector<Bytes>& atoms) {
  // A 64-bit sum does not wrap where size_t has 32 bits. A total equal to the bound still passes.
  uint64_t total = 0;
  for (const Bytes& atom : atoms) total += atom.size();
  if (total > container::kMaxMoovBytes) return failed(MP4_REASON_TOO_LARGE);
  return {};
}

}  // namespace

// Used by writeTexts; writeItemOfCode goes by the one code alone and leaves an item of the other
// genre code in place.
ItemMatch replacedBy(FourCC code) {
  if (code == kGenreText || code == kGenreId) {
    return [](const Item& item) { return item.code == kGenreText || item.code == kGenreId; };
  }
  return itemsOfCode(code);
}

ItemMatch itemsOfRow(const ItemRow& row) {
  if (row.isNamedFreeform()) {
    return freeformItems(std::string(row.mean), std::string(row.freeformName));
  }
  return itemsOfCode(fourcc(row.code));
}

Status writeTexts(MP4FileHandle handle, const ItemRow& row, const std::vector<Bytes>& atoms) {
  if (row.isNamedFreeform()) {
    // writeItem takes these by pointer, so they are named variables that live until it returns.
    const std::string mean(row.mean), name(row.freeformName);
    return writeItem(handle, container::kFreeformCode, atoms, freeformItems(mean, name), &mean,
                     &name);
  }
  const FourCC code = fourcc(row.code);
  return writeItem(handle, code, atoms, replacedBy(code));
}

namespace {

// Makes the items at the places `find` gives one item of `code` with these data atoms.
template <typename Find>
Status writeFound(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms,
                  const std::string* mean, const std::string* name, Find find) {
  // Checked before anything is rendered, so values over the bound are refused with the list
  // unchanged and no large item built.
  if (Status s = checkValues(atoms); !s) return s;
  ItemList& list = itemsOf(handle->tree);
  // Without atoms there is nothing to render, and the null item passed below asks for the found
  // items to be removed.
  const Bytes item = atoms.empty() ? Bytes{} : container::renderItem(code, mean, name, atoms);
  const MP4Reason reason =
      container::placeItemAt(list, find(list), atoms.empty() ? nullptr : &item);
  // Placing fails only where the item has to be appended.
  if (reason != MP4_REASON_NONE) return failedAppending(reason);
  return {};
}

}  // namespace

// With a mean and a name for a freeform code, `match` is not consulted, so it has to describe the
// same items as that pair does.
Status writeItem(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms,
                 const ItemMatch& match, const std::string* mean, const std::string* name) {
  // A named freeform item is found through the list's index, not by a pass over it.
  if (code == container::kFreeformCode && mean && name) {
    return writeFound(handle, code, atoms, mean, name, [&](const ItemList& list) {
      return container::freeformPositions(list, *mean, *name);
    });
  }
  return writeFound(handle, code, atoms, mean, name, [&](const ItemList& list) {
    return container::matchingPositions(list, match);
  });
}

Status writeItemOfCode(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms) {
  return writeFound(handle, code, atoms, nullptr, nullptr,
                    [&](const ItemList& list) { return container::codePositions(list, code); });
}

Status failedAppending(MP4Reason reason) {
  Status status = failed(reason);
  // Other reasons keep an empty detail, since the bound's text would not explain them.
  if (reason == MP4_REASON_TOO_LARGE) status.detail = container::kItemBoundText;
  return status;
}

}  // namespace quorvane::edit
