// Crafting and inspecting "com.apple.iTunes" freeform items of a file through
// the container API.
#ifndef QUORVANE_TESTS_ITEMS_FREEFORM_FILE_H
#define QUORVANE_TESTS_ITEMS_FREEFORM_FILE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "file/scratch_file.h"
#include "quorvane/mp4.h"

namespace quorvane::testing {

struct DataElement {
  MP4ItmfBasicType typeCode;
  Bytes value;
};
using FreeformItem = std::vector<DataElement>;  // its data elements

inline Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Opens the file for modification, runs the edit and commits.
inline void modify(const std::filesystem::path& path,
                   const std::function<void(MP4FileHandle)>& edit) {
  MP4FileHandle handle = MP4Modify(path.c_str(), 0);
  ASSERT_NE(handle, MP4_INVALID_FILE_HANDLE) << path;
  edit(handle);
  ASSERT_TRUE(MP4Close(handle, 0)) << "commit of " << path;
}

// Opens the file read-only and runs the reader.
inline void read(const std::filesystem::path& path,
                 const std::function<void(MP4FileHandle)>& reader) {
  MP4FileHandle handle = MP4Read(path.c_str());
  ASSERT_NE(handle, MP4_INVALID_FILE_HANDLE) << path;
  reader(handle);
  MP4Close(handle, 0);
}

// Appends a freeform item of that name with the given data elements.
inline void addItem(MP4FileHandle handle, const char* name, const FreeformItem& elements) {
  MP4ItmfItem* item = MP4ItmfItemAlloc("----", static_cast<std::uint32_t>(elements.size()));
  ASSERT_NE(item, nullptr);
  std::free(item->mean);
  std::free(item->name);
  item->mean = strdup("com.apple.iTunes");
  item->name = strdup(name);
  for (std::size_t i = 0; i < elements.size(); ++i) {
    MP4ItmfData& data = item->dataList.elements[i];
    data.typeCode = elements[i].typeCode;
    data.valueSize = static_cast<std::uint32_t>(elements[i].value.size());
    data.value = static_cast<std::uint8_t*>(std::malloc(elements[i].value.size() + 1));
    if (!elements[i].value.empty()) {
      std::memcpy(data.value, elements[i].value.data(), elements[i].value.size());
    }
  }
  EXPECT_TRUE(MP4ItmfAddItem(handle, item));
  MP4ItmfItemFree(item);
}

// A copy of the fixture holding the given items of that name after its own.
inline std::filesystem::path withItems(const ScratchDir& dir, const std::string& base,
                                       const char* name, const std::vector<FreeformItem>& items) {
  std::filesystem::path path = dir.copy(base);
  modify(path, [&](MP4FileHandle handle) {
    for (const FreeformItem& item : items) addItem(handle, name, item);
  });
  return path;
}

// The file's items of that mean and name, in file order.
inline std::vector<FreeformItem> itemsOf(const std::filesystem::path& path, const char* mean,
                                         const char* name) {
  std::vector<FreeformItem> items;
  read(path, [&](MP4FileHandle handle) {
    MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(handle, mean, name);
    if (!list) return;
    for (std::uint32_t i = 0; i < list->size; ++i) {
      FreeformItem item;
      const MP4ItmfDataList& data = list->elements[i].dataList;
      for (std::uint32_t j = 0; j < data.size; ++j) {
        const std::uint8_t* value = data.elements[j].value;
        item.push_back({data.elements[j].typeCode,
                        value ? Bytes(value, value + data.elements[j].valueSize) : Bytes{}});
      }
      items.push_back(item);
    }
    MP4ItmfItemListFree(list);
  });
  return items;
}

inline std::vector<FreeformItem> iTunesItems(const std::filesystem::path& path, const char* name) {
  return itemsOf(path, "com.apple.iTunes", name);
}

}  // namespace quorvane::testing

#endif  // QUORVANE_TESTS_ITEMS_FREEFORM_FILE_H
