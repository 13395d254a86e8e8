// TagFile: freeform items by mean and name.
#include "container/item_catalogue.h"
#include "edit/edit_calls.h"
#include "edit/item_values.h"
#include "formats/utf8.h"

namespace quorvane {

using namespace edit;
using container::fourcc;

// ---- freeform items --------------------------------------------------------------

std::vector<ItemData> TagFile::freeform(std::string_view mean, std::string_view name) const {
  return query<std::vector<ItemData>>([&] {
    std::vector<ItemData> out;
    for (const DataAtom* atom :
         freeformAtomsOf(listOf(handle_), std::string(mean), std::string(name))) {
      out.push_back(dataOf(*atom));
    }
    return out;
  });
}

// Atoms that do not decode as text are left out, so this list can be shorter than the one
// freeform() gives for the same item, and positions in the two need not match.
std::vector<std::string> TagFile::freeformTexts(std::string_view mean,
                                                std::string_view name) const {
  return query<std::vector<std::string>>([&] {
    std::vector<std::string> out;
    for (const DataAtom* atom :
         freeformAtomsOf(listOf(handle_), std::string(mean), std::string(name))) {
      if (auto text = decodeText(*atom)) out.push_back(std::move(*text));
    }
    return out;
  });
}

Status TagFile::setFreeform(std::string_view mean, std::string_view name,
                            const std::vector<ItemData>& values) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (mean.empty() || name.empty()) return failed(MP4_REASON_INVALID_ARGUMENT);
    std::vector<Bytes> atoms;
    // Every atom is built before anything is written, so one refused value leaves the item as it
    // was.
    for (const ItemData& v : values) {
      // A type code has 24 bits: 0xffffff is the largest accepted and 0x1000000 is refused.
      if (v.typeCode > 0xffffff) return failed(MP4_REASON_INVALID_ARGUMENT);
      atoms.push_back(dataAtom(v.typeCode, v.locale, v.value));
    }
    // Values equal to those held, in the same order, succeed without a write.
    if (freeform(mean, name) == values) return Status{};
    const std::string m(mean), n(name);
    return writeItem(handle_, container::kFreeformCode, atoms, freeformItems(m, n), &m, &n);
  });
}

Status TagFile::setFreeformTexts(std::string_view mean, std::string_view name,
                                 const std::vector<std::string>& values) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    for (const std::string& v : values) {
      if (!formats::isUtf8(v)) return failed(MP4_REASON_INVALID_ARGUMENT);
    }
    // The count is compared as well because freeformTexts skips other data. With the text "a" and
    // a binary atom held, setting {"a"} matches the texts, but 2 atoms against 1 value forces the
    // write.
    if (freeformTexts(mean, name) == values && freeform(mean, name).size() == values.size()) {
      return Status{};
    }
    std::vector<ItemData> data;
    for (const std::string& v : values) data.push_back({1, 0, Bytes(v.begin(), v.end())});
    return setFreeform(mean, name, data);
  });
}

// With nothing held, the empty list equals what is there and setFreeform returns at once;
// otherwise writeItem gets no atoms.
Status TagFile::removeFreeform(std::string_view mean, std::string_view name) {
  return setFreeform(mean, name, {});
}

}  // namespace quorvane
