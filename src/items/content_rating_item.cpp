// The content-rating item "iTunEXTC": the rating label as UTF-8 text.
#include <cstring>
#include <string>

#include "container/guarded.h"
#include "items/freeform_item.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

constexpr const char* kContentRatingItem = "iTunEXTC";

// The label's bytes up to its first NUL, as a C string would carry them.
bool fillContentRating(MP4ItmfData& element, const ItemDictionary& dictionary) {
  auto found = dictionary.find(MP4ItmfContentRatingKey);
  if (found == dictionary.end()) return true;
  const std::string* label = std::get_if<std::string>(&found->second);
  // A value that is not text is treated as no value: the element stays as
  // allocated.
  if (!label) return true;
  return setUTF8Value(element, label->c_str(), std::strlen(label->c_str()));
}

}  // namespace

// The dictionary the file's items give; memory running out is an exception.
ItemDictionary contentRatingOf(MP4FileHandle handle) {
  ItemDictionary dictionary;
  // The first element whose bytes are valid UTF-8 wins.
  visitFreeformData(handle, kContentRatingItem, [&](const std::uint8_t* bytes, std::uint32_t size) {
    if (dictionary.contains(MP4ItmfContentRatingKey)) return;
    if (Text label = textFromUTF8(bytes, size)) {
      dictionary.emplace(MP4ItmfContentRatingKey, *label);
    }
  });
  return dictionary;
}

ItemDictionary MP4ItmfReadItunEXTC(MP4FileHandle handle) {
  return container::guarded(ItemDictionary{}, [&] { return contentRatingOf(handle); });
}

bool MP4ItmfWriteItunEXTC(MP4FileHandle handle, const ItemDictionary* dictionary) {
  return container::guarded(false, [&] {
    return replaceFreeformItem(handle, kContentRatingItem, dictionary, fillContentRating,
                               contentRatingOf);
  });
}

void readContentRatingOfHandle(MP4Metadata& record, MP4FileHandle handle) {
  ItemDictionary dictionary = contentRatingOf(handle);
  Text label;
  auto found = dictionary.find(MP4ItmfContentRatingKey);
  if (found != dictionary.end()) {
    if (const auto* text = std::get_if<std::string>(&found->second)) label = makeText(*text);
  }
  record.setContentRating(std::move(label));
}

void MP4Metadata::readItmfEXTCOfHandle(MP4FileHandle handle) {
  container::guarded(false, [&] {
    readContentRatingOfHandle(*this, handle);
    return true;
  });
}

bool MP4Metadata::writeItmfEXTCOfHandle(MP4FileHandle handle) const {
  return container::guarded(false, [&] {
    ItemDictionary dictionary;
    if (Text label = contentRating()) dictionary.emplace(MP4ItmfContentRatingKey, *label);
    return MP4ItmfWriteItunEXTC(handle, &dictionary);
  });
}

}  // namespace quorvane
