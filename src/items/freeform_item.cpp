#include "items/freeform_item.h"

#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <vector>

namespace quorvane {
namespace {

struct ItemListFree {
  void operator()(MP4ItmfItemList* list) const { MP4ItmfItemListFree(list); }
};
using ItemList = std::unique_ptr<MP4ItmfItemList, ItemListFree>;

struct ItemFree {
  void operator()(MP4ItmfItem* item) const { MP4ItmfItemFree(item); }
};
using Item = std::unique_ptr<MP4ItmfItem, ItemFree>;

// The items of that name; null only for no handle. Memory running out is an
// exception, never "no items".
ItemList queryItems(MP4FileHandle handle, const char* name) {
  ItemList list(MP4ItmfGetItemsByMeaning(handle, kITunesMeaning, name));
  if (!list && handle != MP4_INVALID_FILE_HANDLE) throw std::bad_alloc();
  return list;
}

// Removes each item of the list from the file, first to last. A removal that
// fails is not noticed.
void MP4ItmfRemoveList(MP4FileHandle handle, const MP4ItmfItemList& list) {
  for (std::uint32_t i = 0; i < list.size; ++i) MP4ItmfRemoveItem(handle, &list.elements[i]);
}

// Replaces a malloc'd text of the item with a copy of the literal.
bool setItemText(char*& field, const char* text) {
  char* copy = strdup(text);
  if (!copy) return false;
  std::free(field);
  field = copy;
  return true;
}

// What a write of a dictionary stores: no item, or one whose element has this
// type code and these bytes.
struct StoredElement {
  bool added = false;
  int typeCode = 0;
  std::vector<std::uint8_t> bytes;
  bool operator==(const StoredElement&) const = default;
};

// False only when memory for the element cannot be had.
bool storedElementOf(const ItemDictionary* dictionary, const DataElementFill& fill,
                     StoredElement& out) {
  out = {};
  if (!dictionary || dictionary->empty()) return true;
  Item item(MP4ItmfItemAlloc("----", 1));
  if (!item || item->dataList.size != 1) return false;
  MP4ItmfData& element = item->dataList.elements[0];
  if (!fill(element, *dictionary)) return false;
  out.added = true;
  out.typeCode = element.typeCode;
  if (element.value) out.bytes.assign(element.value, element.value + element.valueSize);
  return true;
}

// True when the file's items already give what the dictionary would store.
bool storesTheSame(MP4FileHandle handle, const ItemDictionary* dictionary,
                   const DataElementFill& fill, ItemReader read) {
  const ItemDictionary present = read(handle);
  StoredElement wanted;
  StoredElement stored;
  return storedElementOf(dictionary, fill, wanted) && storedElementOf(&present, fill, stored) &&
         wanted == stored;
}

}  // namespace

void visitFreeformData(MP4FileHandle handle, const char* name, const DataElementVisitor& visit) {
  ItemList list = queryItems(handle, name);
  if (!list) return;
  for (std::uint32_t i = 0; i < list->size; ++i) {
    const MP4ItmfDataList& data = list->elements[i].dataList;
    for (std::uint32_t j = 0; j < data.size; ++j) {
      visit(data.elements[j].value, data.elements[j].valueSize);
    }
  }
}

bool replaceFreeformItem(MP4FileHandle handle, const char* name, const ItemDictionary* dictionary,
                         const DataElementFill& fill, ItemReader read) {
  if (storesTheSame(handle, dictionary, fill, read)) return true;
  if (!dictionary || dictionary->empty()) {
    if (ItemList existing = queryItems(handle, name)) MP4ItmfRemoveList(handle, *existing);
    return true;
  }
  return putFreeformItem(handle, name,
                         [&](MP4ItmfData& element) { return fill(element, *dictionary); });
}

bool putFreeformItem(MP4FileHandle handle, const char* name,
                     const std::function<bool(MP4ItmfData& element)>& fill) {
  if (ItemList existing = queryItems(handle, name)) MP4ItmfRemoveList(handle, *existing);
  Item item(MP4ItmfItemAlloc("----", 1));
  if (!item || item->dataList.size != 1) return false;
  if (!setItemText(item->mean, kITunesMeaning) || !setItemText(item->name, name)) return false;
  if (!fill(item->dataList.elements[0])) return false;
  return MP4ItmfAddItem(handle, item.get());
}

bool setUTF8Value(MP4ItmfData& element, const void* bytes, std::size_t size) {
  if (size > std::numeric_limits<std::uint32_t>::max()) return false;
  element.typeCode = MP4_ITMF_BT_UTF8;
  std::free(element.value);
  element.value = nullptr;
  element.valueSize = 0;
  if (size == 0) return true;
  auto* buffer = static_cast<std::uint8_t*>(std::malloc(size));
  if (!buffer) return false;
  std::memcpy(buffer, bytes, size);
  element.value = buffer;
  element.valueSize = static_cast<std::uint32_t>(size);
  return true;
}

}  // namespace quorvane
