// TagFile: covers, each with its format and its bytes as stored.
#include "container/item_catalogue.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"

namespace quorvane {

using namespace edit;
using container::codeOf;

// ---- covers ----------------------------------------------------------------------

namespace {

constexpr FourCC kCoverCode = codeOf("covr");

// The covr data atoms, each with the item it lies in.
std::vector<std::pair<const Item*, const DataAtom*>> coverAtoms(const ItemList& list) {
  std::vector<std::pair<const Item*, const DataAtom*>> out;
  for (const Item* item : matchingItems(list, itemsOfCode(kCoverCode))) {
    for (const DataAtom& atom : item->data) out.emplace_back(item, &atom);
  }
  return out;
}

// Makes covr hold these covers; a cover that the file already holds keeps its data
// atom's bytes.
Status writeCovers(MP4FileHandle handle, const std::vector<Cover>& wanted) {
  const auto old = coverAtoms(handle->tree.items);
  std::vector<Cover> current;
  for (const auto& [item, atom] : old) current.push_back(decodeCover(*atom));
  if (current == wanted) return {};
  std::vector<bool> used(old.size(), false);
  std::vector<Bytes> atoms;
  for (const Cover& cover : wanted) {
    size_t i = 0;
    while (i < old.size() && (used[i] || !(current[i] == cover))) ++i;
    if (i < old.size()) {
      used[i] = true;
      const container::SharedBytes& raw = old[i].first->bytes;
      const DataAtom& atom = *old[i].second;
      atoms.emplace_back(raw.begin() + atom.rawOffset, raw.begin() + atom.rawOffset + atom.rawSize);
    } else {
      atoms.push_back(dataAtom(coverTypeCode(cover), 0, cover.bytes));
    }
  }
  return writeItem(handle, kCoverCode, atoms, itemsOfCode(kCoverCode));
}

}  // namespace

std::vector<Cover> TagFile::covers() const {
  return query<std::vector<Cover>>([&] {
    std::vector<Cover> out;
    for (const auto& [item, atom] : coverAtoms(listOf(handle_))) out.push_back(decodeCover(*atom));
    return out;
  });
}

Status TagFile::addCover(const Cover& cover) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    auto all = covers();
    all.push_back(cover);
    return writeCovers(handle_, all);
  });
}

Status TagFile::replaceCover(size_t index, const Cover& cover) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    auto all = covers();
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all[index] = cover;
    return writeCovers(handle_, all);
  });
}

Status TagFile::removeCover(size_t index) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    auto all = covers();
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all.erase(all.begin() + ptrdiff_t(index));
    return writeCovers(handle_, all);
  });
}

Status TagFile::setCovers(const std::vector<Cover>& covers) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    return writeCovers(handle_, covers);
  });
}

Status TagFile::removeCovers() {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    return writeCovers(handle_, {});
  });
}

}  // namespace quorvane
