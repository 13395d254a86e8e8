// What the edit API's calls share: failures as values with their reason, the rows and
// codes a key names, and writing an item in place of those it replaces.
#ifndef QUORVANE_EDIT_EDIT_CALLS_H
#define QUORVANE_EDIT_EDIT_CALLS_H

#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "container/guarded.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "edit/item_edits.h"
#include "quorvane/edit.h"

namespace quorvane::edit {

using container::DataAtom;

// Sets the reason on the thread and gives it as a status.
Status failed(MP4Reason reason);
// The failure of an item that had to be appended: for MP4_REASON_TOO_LARGE, the item
// list's bound named in its detail.
Status failedAppending(MP4Reason reason);
// A value past the row's range: invalid, with the range in the status's detail.
Status outOfRange(const ItemRow& row);

// Changing calls running on this thread: a reading call inside one lets its exception
// go on to it, so that a read that failed is never taken for an empty value.
inline thread_local int changingCalls = 0;

// Runs a changing call; an exception (memory) is its failure with its reason.
template <typename Body>
Status run(Body&& body) noexcept {
  struct Inside {
    Inside() { ++changingCalls; }
    ~Inside() { --changingCalls; }
  } inside;
  return container::guardedWith([](MP4Reason reason) { return Status{reason}; }, body);
}

// The result of a call that failed for this reason.
template <typename T>
Result<T> failedResult(MP4Reason reason) {
  Result<T> out;
  out.reason = reason;
  return out;
}

// Runs a reading call; an exception gives the empty value, its reason on the thread
// (inside a changing call, the exception goes on to it).
template <typename T, typename Body>
T query(Body&& body) {
  if (changingCalls > 0) return body();
  return container::guarded(T{}, body);
}

Status checkEditable(MP4FileHandle handle, bool editable);

// The row a key names when it is of one of these kinds.
const ItemRow* rowOf(std::string_view key, std::initializer_list<ItemKind> kinds);
// The code of a row or of a plain four-byte code that the generic calls may touch
// (not "----", not "uuid").
std::optional<FourCC> plainCode(std::string_view key);
// The same, but a four-byte key is always that code ("disc" is the item disc, not the
// disc row's disk), for the calls that take any code.
std::optional<FourCC> literalCode(std::string_view key);

// The file's item list when it is open, else an empty one.
const ItemList& listOf(MP4FileHandle handle);
// Every data atom of the matching items, in file order.
std::vector<const DataAtom*> atomsOf(const ItemList& list, const ItemMatch& match);
// The same of the freeform items of this mean and name (freeformItems(mean, name)).
std::vector<const DataAtom*> freeformAtomsOf(const ItemList& list, const std::string& mean,
                                             const std::string& name);
// The same of the items of `code` (itemsOfCode(code)).
std::vector<const DataAtom*> codeAtomsOf(const ItemList& list, FourCC code);
ItemData dataOf(const DataAtom& atom);

// The items a value of `code` replaces. gnre and ©gen stand for one genre: a value of
// either takes the place of both, so that a file never holds the two.
ItemMatch replacedBy(FourCC code);

// The items that hold a row's values: those of its code, or for a well-known freeform
// row those of its mean and name.
ItemMatch itemsOfRow(const ItemRow& row);

// Makes the items of a text row hold these values (none: removes them).
Status writeTexts(MP4FileHandle handle, const ItemRow& row, const std::vector<Bytes>& atoms);

// Makes the matching items one item of `code` with these data atoms (none: removes
// them).
Status writeItem(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms,
                 const ItemMatch& match, const std::string* mean = nullptr,
                 const std::string* name = nullptr);
// The same for the items of `code` alone (itemsOfCode), found through the list's index.
Status writeItemOfCode(MP4FileHandle handle, FourCC code, const std::vector<Bytes>& atoms);

}  // namespace quorvane::edit

#endif
