// Arbitrary bytes as the body of an ilst: the tags a fetch reads from the item boxes
// must be the ones the parsed list gives, and the list written back must be the bytes;
// the items of a code and the freeform items found through the list's index must be the
// ones a pass finds, as read and after a set and a removal.
#include <cstdint>
#include <cstdlib>

#include "container/item_codec.h"
#include "container/item_list.h"
#include "container/tag_fields.h"

using namespace quorvane::container;

namespace {

std::vector<size_t> scanned(const ItemList& list, const std::string& mean,
                            const std::string& name) {
  const ItemMatch match = freeformItems(mean, name);
  std::vector<size_t> out;
  for (size_t i = 0; i < list.items.size(); ++i) {
    if (!list.items[i].removed && match(list.items[i])) out.push_back(i);
  }
  return out;
}

void checkIndex(ItemList list) {
  std::vector<std::pair<std::string, std::string>> names = {{"com.apple.iTunes", "fuzz"}};
  for (const Item& item : list.items) {
    if (item.hasMean && item.hasName && names.size() < 4) names.push_back({item.mean, item.name});
  }
  const auto check = [&] {
    for (const auto& [mean, name] : names) {
      if (freeformPositions(list, mean, name) != scanned(list, mean, name)) std::abort();
    }
    for (FourCC code : {kFreeformCode, list.items.empty() ? 0u : list.items.front().code}) {
      if (codePositions(list, code) != matchingPositions(list, itemsOfCode(code))) std::abort();
    }
  };
  check();
  for (const auto& [mean, name] : names) {
    const Bytes item = renderItem(kFreeformCode, &mean, &name, {});
    placeItemAt(list, freeformPositions(list, mean, name), &item);
    check();
  }
  placeItemAt(list, freeformPositions(list, names.back().first, names.back().second), nullptr);
  check();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const SharedBytes body{Bytes(data, data + size)};
  TagValues fromBoxes;
  readTagsFromItemBoxes(body, fromBoxes);
  const ItemList list = parseItemList(body);
  TagValues parsed;
  readTags(list, parsed);
  if (fromBoxes.members != parsed.members || fromBoxes.art != parsed.art) std::abort();
  Bytes written;
  appendItemList(written, list);
  if (!(body == written)) std::abort();
  checkIndex(list);
  return 0;
}
