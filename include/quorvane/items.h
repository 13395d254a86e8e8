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
// A freeform item's keys and their values.
using ItemDictionary = std::map<std::string, ItemValue, std::less<>>;

// "contentRating" from the first data element, in item then element order,
// whose bytes are valid UTF-8 (the element's type code is not looked at);
// empty when there is none. Zero bytes give the empty text.
QUORVANE_API ItemDictionary MP4ItmfReadItunEXTC(MP4FileHandle handle);
// Removes every "iTunEXTC" item, then adds one holding "contentRating" (its
// UTF-8 bytes up to the first NUL, type code 1) unless the dictionary is empty
// or null. A dictionary without "contentRating", or whose "contentRating" is
// not text, still adds the item, its element without value bytes. When the
// file's items already give what would be stored, nothing changes: they keep
// their bytes, however they were written.
QUORVANE_API bool MP4ItmfWriteItunEXTC(MP4FileHandle handle, const ItemDictionary* dictionary);

// "studio", "cast", "directors", "producers", "screenwriters" merged over every
// element of every "iTunMOVI" item (XML or binary property list), the last
// element carrying a key winning. Payloads of other shapes never fail the
// read; they give the nearest rule:
//   - bytes that are no property list, or whose top level is not a
//     dictionary: the element contributes nothing;
//   - "studio" that is not text, or a list key that is not an array: that key
//     of that element contributes nothing (an earlier element's value stays);
//   - an array element that is not a dictionary, or whose "name" is missing or
//     not text: skipped, the other names keep their order.
// So the dictionary only ever holds text under "studio" and name lists under
// the four list keys.
QUORVANE_API ItemDictionary MP4ItmfReadItunMOVI(MP4FileHandle handle);
// Removes every "iTunMOVI" item, then adds one whose payload is an XML
// property list of the five keys the dictionary holds, unless it is empty or
// null, merged into the payload read from the file: every other key of it
// ("asset-info", "screen-format", any other) keeps its value, and a credit
// that did not change keeps its value as read (other keys of its name
// dictionaries included); a credit the dictionary lacks goes. An empty or null
// dictionary removes the items, unless the payload holds other keys: they
// then stay, alone. A key whose value has the other kind (a list under
// "studio", a text under a list key) is left out, as if absent; a dictionary
// with none of the five still adds the item, with the other keys or an empty
// top-level dictionary. When the file's items already give what would be
// stored, nothing changes: they keep their bytes.
QUORVANE_API bool MP4ItmfWriteItunMOVI(MP4FileHandle handle, const ItemDictionary* dictionary);

}  // namespace quorvane

#endif  // QUORVANE_ITEMS_H
