// Arbitrary bytes as the body of an ilst: the tags a fetch reads from the item boxes
// must be the ones the parsed list gives, and the list written back must be the bytes.
#include <cstdint>
#include <cstdlib>

#include "container/item_list.h"
#include "container/tag_fields.h"

using namespace quorvane::container;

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
  return 0;
}
