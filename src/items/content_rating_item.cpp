// The content-rating item "iTunEXTC": the rating label as UTF-8 text.
#include <cstring>
#include <exception>
#include <string>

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

ItemDictionary MP4ItmfReadItunEXTC(MP4FileHandle handle) {
  ItemDictionary dictionary;
  try {
    // The first element whose bytes are valid UTF-8 wins.
    visitFreeformData(handle, kContentRatingItem,
                      [&](const std::uint8_t* bytes, std::uint32_t size) {
                        if (dictionary.contains(MP4ItmfContentRatingKey)) return;
                        if (Text label = textFromUTF8(bytes, size)) {
                          dictionary.emplace(MP4ItmfContentRatingKey, *label);
                        }
                      });
  } catch (const std::exception&) {
    return {};
  }
  return dictionary;
}

bool MP4ItmfWriteItunEXTC(MP4FileHandle handle, const ItemDictionary* dictionary) {
  try {
    return replaceFreeformItem(handle, kContentRatingItem, dictionary, fillContentRating,
                               MP4ItmfReadItunEXTC);
  } catch (const std::exception&) {
    return false;
  }
}

void MP4Metadata::readItmfEXTCOfHandle(MP4FileHandle handle) {
  ItemDictionary dictionary = MP4ItmfReadItunEXTC(handle);
  Text label;
  auto found = dictionary.find(MP4ItmfContentRatingKey);
  if (found != dictionary.end()) {
    if (const auto* text = std::get_if<std::string>(&found->second)) label = makeText(*text);
  }
  setContentRating(std::move(label));
}

bool MP4Metadata::writeItmfEXTCOfHandle(MP4FileHandle handle) const {
  ItemDictionary dictionary;
  if (Text label = contentRating()) dictionary.emplace(MP4ItmfContentRatingKey, *label);
  return MP4ItmfWriteItunEXTC(handle, &dictionary);
}

}  // namespace quorvane
