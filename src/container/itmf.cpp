// The generic item API: independent malloc copies out, copies in.
#include <cstdlib>
#include <cstring>
#include <memory>

#include "container/guarded.h"
#include "container/item_catalogue.h"
#include "container/item_codec.h"
#include "container/mp4_file.h"
#include "container/reason.h"

using namespace quorvane::container;

namespace {

// More data elements than one item can hold on disk in any file we load.
constexpr uint32_t kMaxAllocData = 1u << 20;

// Text holding a zero byte is copied whole, though a reader of C strings sees it end there.
char* copyText(const std::string& s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

// Works on a half-filled item too: parts not yet allocated are null, which free ignores. The reset
// at the end leaves no freed pointers behind.
void freeItemParts(MP4ItmfItem& item) {
  std::free(item.code);
  std::free(item.mean);
  std::free(item.name);
  for (uint32_t i = 0; item.dataList.elements && i < item.dataList.size; ++i) {
    std::free(item.dataList.elements[i].value);
  }
  std::free(item.dataList.elements);
  item = MP4ItmfItem{};
}

// On false the item is left partly filled, and the caller must free it.
bool copyItem(const Item& from, MP4ItmfItem& to) {
  to = MP4ItmfItem{};
  // The handle is the item's id in pointer form, never an address to read through.
  // MP4ItmfRemoveItem turns it back into the id.
  to.__handle = reinterpret_cast<void*>(uintptr_t(from.id));
  to.code = copyText(fourccText(from.code));
  if (!to.code) return false;
  if (from.code == kFreeformCode) {
    // An absent mean stays null, while one that is present but empty becomes "". The name works
    // the same way.
    if (from.hasMean && !(to.mean = copyText(from.mean))) return false;
    if (from.hasName && !(to.name = copyText(from.name))) return false;
  }
  if (!from.data.empty()) {
    to.dataList.elements =
        static_cast<MP4ItmfData*>(std::calloc(from.data.size(), sizeof(MP4ItmfData)));
    if (!to.dataList.elements) return false;
    // The size is set before any value is copied, so a failure midway frees every element; calloc
    // left the values not reached null.
    to.dataList.size = uint32_t(from.data.size());
  }
  for (size_t i = 0; i < from.data.size(); ++i) {
    const DataAtom& atom = from.data[i];
    MP4ItmfData& d = to.dataList.elements[i];
    d.typeSetIdentifier = atom.typeSet;
    // The enum holds codes up to 255; larger 24-bit codes (none are defined) show as
    // undefined, and the item's bytes stay as they are.
    d.typeCode = atom.typeCode <= 255 ? MP4ItmfBasicType(atom.typeCode) : MP4_ITMF_BT_UNDEFINED;
    d.locale = atom.locale;
    d.valueSize = uint32_t(atom.value.size());
    // An empty value leaves the pointer null and the size 0, which MP4ItmfAddItem accepts.
    if (!atom.value.empty()) {
      d.value = static_cast<uint8_t*>(std::malloc(atom.value.size()));
      if (!d.value) return false;
      std::memcpy(d.value, atom.value.data(), atom.value.size());
    }
  }
  return true;
}

MP4ItmfItemList* noMemory() {
  setReason(MP4_REASON_NO_MEMORY);
  return nullptr;
}

template <typename Keep>
MP4ItmfItemList* copyItems(MP4FileHandle hFile, Keep keep) {
  if (!hFile) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return nullptr;
  }
  const ItemList& items = itemsOf(hFile->tree);
  size_t count = 0;
  // The array is sized from this count and filled in a second pass, so `keep` must answer the same
  // both times or the copies would run past the end.
  for (const Item& item : items.items) count += !item.removed && keep(item);
  auto* list = static_cast<MP4ItmfItemList*>(std::calloc(1, sizeof(MP4ItmfItemList)));
  if (!list) return noMemory();
  // No matching items gives an empty list with null elements, not a null result, so a caller can
  // tell it from a failure.
  if (count > 0) {
    list->elements = static_cast<MP4ItmfItem*>(std::calloc(count, sizeof(MP4ItmfItem)));
    if (!list->elements) {
      std::free(list);
      return noMemory();
    }
  }
  for (const Item& item : items.items) {
    if (item.removed || !keep(item)) continue;
    // The size grows before the copy, so that when copyItem fails, MP4ItmfItemListFree also frees
    // the item it left half filled.
    MP4ItmfItem& out = list->elements[list->size++];
    if (!copyItem(item, out)) {
      MP4ItmfItemListFree(list);
      return noMemory();
    }
  }
  return list;
}

// The item code of a caller's text (© as Latin-1 or UTF-8). Codes that are boxes of
// their own are no item codes: a "uuid" header carries 16 more bytes, so the item's
// data would be read as its user type.
std::optional<FourCC> parseCode(const char* code) {
  if (!code) return std::nullopt;
  const auto bytes = quorvane::itemCodeBytes(code);
  if (!bytes || isBoxOfItsOwn(fourcc(*bytes))) return std::nullopt;
  return fourcc(*bytes);
}

}  // namespace

extern "C" {

MP4ItmfItemList* MP4ItmfGetItems(MP4FileHandle hFile) {
  return guarded(static_cast<MP4ItmfItemList*>(nullptr),
                 [&] { return copyItems(hFile, [](const Item&) { return true; }); });
}

MP4ItmfItemList* MP4ItmfGetItemsByMeaning(MP4FileHandle hFile, const char* meaning,
                                          const char* name) {
  return guarded(static_cast<MP4ItmfItemList*>(nullptr), [&] {
    if (!meaning) return static_cast<MP4ItmfItemList*>(nullptr);
    // A null name accepts any freeform item of this mean, even one without a name; an empty name
    // accepts only items whose name is present and empty.
    return copyItems(
        hFile, freeformItems(meaning, name ? std::optional<std::string>(name) : std::nullopt));
  });
}

MP4ItmfItem* MP4ItmfItemAlloc(const char* code, uint32_t numData) {
  if (numData > kMaxAllocData) return nullptr;
  auto* item = static_cast<MP4ItmfItem*>(std::calloc(1, sizeof(MP4ItmfItem)));
  if (!item) return nullptr;
  // The code is copied unchecked; MP4ItmfAddItem is where it is parsed and may be refused.
  if (code && !(item->code = strdup(code))) {
    std::free(item);
    return nullptr;
  }
  if (numData > 0) {
    item->dataList.elements = static_cast<MP4ItmfData*>(std::calloc(numData, sizeof(MP4ItmfData)));
    if (!item->dataList.elements) {
      // No elements exist yet, so this frees just the code.
      freeItemParts(*item);
      std::free(item);
      return nullptr;
    }
    item->dataList.size = numData;
  }
  return item;
}

void MP4ItmfItemFree(MP4ItmfItem* item) {
  if (!item) return;
  freeItemParts(*item);
  std::free(item);
}

void MP4ItmfItemListFree(MP4ItmfItemList* list) {
  if (!list) return;
  // The items lie inside the elements array, so only their parts are freed one by one. An item
  // taken from a list must not be passed to MP4ItmfItemFree, which would free the item itself.
  for (uint32_t i = 0; list->elements && i < list->size; ++i) freeItemParts(list->elements[i]);
  std::free(list->elements);
  std::free(list);
}

bool MP4ItmfAddItem(MP4FileHandle hFile, const MP4ItmfItem* item) {
  return guarded(false, [&] {
    // All arguments are checked and the box is rendered before the list is touched, so a refused
    // item leaves the list unchanged.
    if (!hFile || !hFile->writable || !item) return fail(MP4_REASON_INVALID_ARGUMENT);
    const auto code = parseCode(item->code);
    if (!code) return fail(MP4_REASON_INVALID_ARGUMENT);
    if (item->dataList.size > 0 && !item->dataList.elements)
      return fail(MP4_REASON_INVALID_ARGUMENT);
    std::vector<Bytes> atoms;
    for (uint32_t i = 0; i < item->dataList.size; ++i) {
      const MP4ItmfData& d = item->dataList.elements[i];
      if (!d.value && d.valueSize > 0) return fail(MP4_REASON_INVALID_ARGUMENT);
      atoms.push_back(renderDataAtom(d.typeSetIdentifier, uint32_t(d.typeCode), d.locale, d.value,
                                     d.valueSize));
    }
    const std::string mean = item->mean ? item->mean : "";
    const std::string name = item->name ? item->name : "";
    // A null pointer, not an empty string, tells renderItem to leave the child out, so an absent
    // mean or name is not written as an empty one.
    const Bytes bytes =
        renderItem(*code, item->mean ? &mean : nullptr, item->name ? &name : nullptr, atoms);
    ItemList& items = itemsOf(hFile->tree);
    // An item removed on this handle that had exactly these bytes comes back where it
    // stood, so that replacing an item by an equal one leaves the file as it was.
    for (Item& old : items.items) {
      if (old.removed && old.bytes == bytes) {
        old.removed = false;
        // The fresh id keeps handles from before the removal from naming the item again. The index
        // needs no update, since removed items stay in it.
        old.id = newItemId();
        return true;
      }
    }
    const MP4Reason reason = appendItem(items, bytes);
    return reason == MP4_REASON_NONE || fail(reason);
  });
}

bool MP4ItmfRemoveItem(MP4FileHandle hFile, const MP4ItmfItem* item) {
  return guarded(false, [&] {
    if (!hFile || !hFile->writable || !item || !item->__handle)
      return fail(MP4_REASON_INVALID_ARGUMENT);
    const uint64_t id = uint64_t(reinterpret_cast<uintptr_t>(item->__handle));
    for (Item& old : itemsOf(hFile->tree).items) {
      // Removing by the same handle twice fails the second time, because a removed item no longer
      // matches.
      if (!old.removed && old.id == id) {
        // The item keeps its place and its bytes, which is what lets MP4ItmfAddItem bring it back.
        old.removed = true;
        return true;
      }
    }
    return fail(MP4_REASON_INVALID_ARGUMENT);
  });
}

}  // extern "C"
