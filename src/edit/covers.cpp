// TagFile: covers, each with its format and its bytes as stored.
#include <algorithm>

#include "container/cover_codec.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"

namespace quorvane {

using namespace edit;

// ---- covers ----------------------------------------------------------------------

namespace {

std::vector<Cover> coversOf(const ItemList& list) {
  std::vector<Cover> out;
  for (const container::StoredCover& cover : container::readCovers(list)) {
    // The stored code is cast with no check here; coverFormatName answers "unknown" for one that
    // the table lacks.
    out.push_back({CoverFormat(cover.typeCode), viewOf(cover.bytes)});
  }
  return out;
}

// Writes the whole set of covers at once. Adding, replacing and removing one cover all read the
// set, change the copy and come here.
Status writeCovers(MP4FileHandle handle, const std::vector<Cover>& wanted) {
  std::vector<container::CoverValue> covers;
  for (const Cover& cover : wanted) covers.push_back({cover.bytes, uint32_t(cover.format)});
  container::ItemList& list = itemsOf(handle->tree);
  // Covers where there are none take a new item, which a list at its bound refuses.
  const bool appending =
      container::atItemBound(list) &&
      std::none_of(list.items.begin(), list.items.end(), [](const container::Item& item) {
        return !item.removed && item.code == container::fourcc("covr");
      });
  const MP4Reason reason = container::writeCovers(list, covers);
  if (reason != MP4_REASON_NONE) return appending ? failedAppending(reason) : failed(reason);
  return {};
}

}  // namespace

std::vector<Cover> TagFile::covers() const {
  return query<std::vector<Cover>>([&] { return coversOf(listOf(handle_)); });
}

Status TagFile::addCover(const Cover& cover) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    // covers() runs inside a changing call here, so an exception in it goes on to run. Were it
    // turned into an empty list, the write below would replace all the stored covers with the new
    // one.
    auto all = covers();
    all.push_back(cover);
    return writeCovers(handle_, all);
  });
}

Status TagFile::replaceCover(size_t index, const Cover& cover) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    auto all = covers();
    // The index counts covers in the order covers() gives them. With two covers, 0 and 1 are valid
    // and 2 is refused, as a replacement does not append.
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all[index] = cover;
    return writeCovers(handle_, all);
  });
}

Status TagFile::removeCover(size_t index) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    auto all = covers();
    // The check has to come before erase, which is undefined at or past the end.
    if (index >= all.size()) return failed(MP4_REASON_INVALID_ARGUMENT);
    all.erase(all.begin() + ptrdiff_t(index));
    return writeCovers(handle_, all);
  });
}

Status TagFile::setCovers(const std::vector<Cover>& covers) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    // The parameter hides the method of the same name: this is the caller's list, and nothing is
    // read from the file first.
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
