// Freeform items of meaning "com.apple.iTunes": the content-rating item
// "iTunEXTC" (UTF-8 label text) and the movie-info item "iTunMOVI" (a property
// list of credits), exchanged as item dictionaries.
#ifndef QUORVANE_ITEMS_H
#define QUORVANE_ITEMS_H

#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "quorvane/export.h"
#include "quorvane/mp4.h"

namespace quorvane {

// Keys of item dictionaries.
QUORVANE_API extern const char* const MP4ItmfContentRatingKey;  // "contentRating": text
QUORVANE_API extern const char* const MP4ItmfCastKey;           // "cast": name list
QUORVANE_API extern const char* const MP4ItmfStudioKey;         // "studio": text
QUORVANE_API extern const char* const MP4ItmfDirectorsKey;      // "directors": name list
QUORVANE_API extern const char* const MP4ItmfProducersKey;      // "producers": name list
QUORVANE_API extern const char* const MP4ItmfScreenwritersKey;  // "screenwriters": name list
QUORVANE_API extern const char* const MP4ItmfAssetInfoKey;      // "asset-info": not used here
QUORVANE_API extern const char* const MP4ItmfScreenFormatKey;   // "screen-format": not used here

// A text or a name list. A key is present only with a value.
using ItemValue = std::variant<std::string, std::vector<std::string>>;
using ItemDictionary = std::map<std::string, ItemValue, std::less<>>;

// "contentRating" from the first data element, in item then element order,
// whose bytes are valid UTF-8; empty when there is none.
QUORVANE_API ItemDictionary MP4ItmfReadItunEXTC(MP4FileHandle handle);
// Removes every "iTunEXTC" item, then adds one holding "contentRating" unless
// the dictionary is empty or null. A "contentRating" value that is not text
// leaves the added item's element without value bytes.
QUORVANE_API bool MP4ItmfWriteItunEXTC(MP4FileHandle handle, const ItemDictionary* dictionary);

// "studio", "cast", "directors", "producers", "screenwriters" merged over every
// element of every "iTunMOVI" item, the last element carrying a key winning.
QUORVANE_API ItemDictionary MP4ItmfReadItunMOVI(MP4FileHandle handle);
// Removes every "iTunMOVI" item, then adds one whose payload is an XML
// property list of the five keys the dictionary holds, unless it is empty or
// null.
QUORVANE_API bool MP4ItmfWriteItunMOVI(MP4FileHandle handle, const ItemDictionary* dictionary);

}  // namespace quorvane

#endif  // QUORVANE_ITEMS_H
