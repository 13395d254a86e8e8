// Reading and replacing the freeform items of meaning "com.apple.iTunes",
// shared by the content-rating and the movie-info item.
#ifndef QUORVANE_ITEMS_FREEFORM_ITEM_H
#define QUORVANE_ITEMS_FREEFORM_ITEM_H

#include <cstdint>
#include <functional>

#include "container/item_catalogue.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"
#include "quorvane/mp4.h"

namespace quorvane {

inline constexpr const char* kITunesMeaning = container::kITunesMean;

// The bytes of one data element.
using DataElementVisitor = std::function<void(const std::uint8_t* bytes, std::uint32_t size)>;

// Every data element of every item of that name, in item order and then
// element order. The type code and locale are not looked at. Memory running out
// is an exception (std::bad_alloc) here and in the functions below: the public
// entry points turn it into their failure with its reason.
void visitFreeformData(MP4FileHandle handle, const char* name, const DataElementVisitor& visit);

// Fills the new item's one data element from a non-empty dictionary; false
// only when memory for the value cannot be had.
using DataElementFill = std::function<bool(MP4ItmfData& element, const ItemDictionary& dictionary)>;

// The dictionary that the file's items of one name give.
using ItemReader = ItemDictionary (*)(MP4FileHandle handle);

// Removes every item of that name, then, unless the dictionary is null or
// empty, adds one item whose element `fill` sets. The removal stands whatever
// follows. The result is the add's, or true when nothing is added.
// When the file's items, as `read` gives them, would be stored just as the
// dictionary is, nothing changes: writing back what was read keeps the items'
// bytes, however they were written (UTF-16, a trailing NUL, another type
// code, keys beside the ones read, several items).
bool replaceFreeformItem(MP4FileHandle handle, const char* name, const ItemDictionary* dictionary,
                         const DataElementFill& fill, ItemReader read);

// Removes every item of that name and adds one whose one element `fill` sets; false
// when the add fails (the removal stands).
bool putFreeformItem(MP4FileHandle handle, const char* name,
                     const std::function<bool(MP4ItmfData& element)>& fill);

// The record's credit fields from the file's items (content rating; studio, cast,
// directors, producers, screenwriters), for the file layer's readers: memory running
// out is an exception (the read fails), never an absent field.
void readContentRatingOfHandle(MP4Metadata& record, MP4FileHandle handle);
void readMovieInfoOfHandle(MP4Metadata& record, MP4FileHandle handle);
// The dictionaries MP4ItmfReadItunEXTC and MP4ItmfReadItunMOVI give, the same way.
ItemDictionary contentRatingOf(MP4FileHandle handle);
ItemDictionary movieInfoOf(MP4FileHandle handle);

// Stores a copy of the bytes as the element's value, type code 1 (UTF-8).
bool setUTF8Value(MP4ItmfData& element, const void* bytes, std::size_t size);

}  // namespace quorvane

#endif  // QUORVANE_ITEMS_FREEFORM_ITEM_H
