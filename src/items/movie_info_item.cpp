// The movie-info item "iTunMOVI": the credits as a property list.
#include <algorithm>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "container/guarded.h"
#include "items/freeform_item.h"
#include "platform/plist.h"
#include "quorvane/items.h"
#include "quorvane/metadata.h"

namespace quorvane {
namespace {

constexpr const char* kMovieInfoItem = "iTunMOVI";
constexpr const char* kNameKey = "name";

// The four list keys, in the order the reader looks them up.
constexpr const char* const* kListKeysRead[] = {&MP4ItmfCastKey, &MP4ItmfDirectorsKey,
                                                &MP4ItmfProducersKey, &MP4ItmfScreenwritersKey};
// ...and in the order the writer adds them.
constexpr const char* const* kListKeysWritten[] = {&MP4ItmfCastKey, &MP4ItmfDirectorsKey,
                                                   &MP4ItmfScreenwritersKey, &MP4ItmfProducersKey};

// Array of name dictionaries to name list. An element that is not a
// dictionary, has no "name", or whose name is not text is skipped.
std::vector<std::string> MP4ItmfParseNameDicts(const PlistArray& nameDicts) {
  std::vector<std::string> names;
  for (const PlistValue& element : nameDicts) {
    const PlistDict* dict = element.asDict();
    if (!dict) continue;
    const PlistValue* name = dict->find(kNameKey);
    if (!name || !name->asString()) continue;
    names.push_back(*name->asString());
  }
  return names;
}

// Name list to array of one-entry name dictionaries.
PlistArray MP4ItmfCreateNameDicts(const std::vector<std::string>& names) {
  PlistArray nameDicts;
  nameDicts.reserve(names.size());
  for (const std::string& name : names) {
    PlistDict dict;
    dict.set(kNameKey, PlistValue{name});
    nameDicts.push_back(PlistValue{std::move(dict)});
  }
  return nameDicts;
}

// Merges one payload into the dictionary, replacing what earlier payloads
// stored. A payload that is not a property list with a dictionary at the top
// contributes nothing; a key whose value has the wrong kind ("studio" not
// text, a list key not an array) contributes nothing either.
void mergeMovieInfo(const std::uint8_t* bytes, std::uint32_t size, ItemDictionary& dictionary) {
  std::optional<PlistValue> payload = parsePlist(bytes, size);
  if (!payload) return;
  const PlistDict* top = payload->asDict();
  if (!top) return;
  if (const PlistValue* studio = top->find(MP4ItmfStudioKey)) {
    if (const std::string* text = studio->asString()) {
      dictionary.insert_or_assign(MP4ItmfStudioKey, *text);
    }
  }
  for (const char* const* key : kListKeysRead) {
    const PlistValue* value = top->find(*key);
    if (!value || !value->asArray()) continue;
    dictionary.insert_or_assign(*key, MP4ItmfParseNameDicts(*value->asArray()));
  }
}

// An XML reader turns a CR (and CR LF) into LF, so a name holding one would
// come back changed. The document's own line ends are LF, so every CR in it
// is inside a value and is written as a character reference.
void keepCarriageReturns(std::string& document) {
  constexpr std::string_view kReference = "&#13;";
  for (std::size_t at = document.find('\r'); at != std::string::npos;
       at = document.find('\r', at + kReference.size()))
    document.replace(at, 1, kReference);
}

bool isCreditKey(std::string_view key) {
  if (key == MP4ItmfStudioKey) return true;
  for (const char* const* list : kListKeysRead) {
    if (key == *list) return true;
  }
  return false;
}

// Every top-level entry of the file's payloads, merged as the reader merges the
// credits: the last element holding a key gives its value, in the place it first took.
PlistDict payloadRead(MP4FileHandle handle) {
  PlistDict merged;
  visitFreeformData(handle, kMovieInfoItem, [&](const std::uint8_t* bytes, std::uint32_t size) {
    std::optional<PlistValue> payload = parsePlist(bytes, size);
    const PlistDict* top = payload ? payload->asDict() : nullptr;
    if (!top) return;
    for (std::size_t i = 0; i < top->keys.size(); ++i) merged.set(top->keys[i], top->values[i]);
  });
  return merged;
}

// The credit a key of a payload holds, as the reader takes it; nothing when it would
// contribute nothing.
std::optional<ItemValue> creditIn(const PlistDict& payload, std::string_view key) {
  const PlistValue* value = payload.find(key);
  if (!value) return std::nullopt;
  if (key == MP4ItmfStudioKey) {
    if (const std::string* text = value->asString()) return ItemValue{*text};
    return std::nullopt;
  }
  if (const PlistArray* names = value->asArray()) return ItemValue{MP4ItmfParseNameDicts(*names)};
  return std::nullopt;
}

// The payload the dictionary's credits make on top of `base`, the payload read: every
// key that is no credit keeps its place and value; a credit the dictionary holds as
// the base does keeps the base's value (name dictionaries' other keys included); a
// changed credit takes the dictionary's; a credit the dictionary lacks goes.
PlistDict mergedPayload(const ItemDictionary& dictionary, const PlistDict& base) {
  PlistDict payload;
  for (std::size_t i = 0; i < base.keys.size(); ++i) {
    if (!isCreditKey(base.keys[i])) payload.set(base.keys[i], base.values[i]);
  }
  for (const char* const* key : kListKeysWritten) {
    auto found = dictionary.find(*key);
    if (found == dictionary.end()) continue;
    if (const auto* names = std::get_if<std::vector<std::string>>(&found->second)) {
      if (creditIn(base, *key) == found->second) {
        payload.set(*key, *base.find(*key));
      } else {
        payload.set(*key, PlistValue{MP4ItmfCreateNameDicts(*names)});
      }
    }
  }
  auto studio = dictionary.find(MP4ItmfStudioKey);
  if (studio != dictionary.end()) {
    if (const auto* text = std::get_if<std::string>(&studio->second)) {
      payload.set(MP4ItmfStudioKey, PlistValue{*text});
    }
  }
  return payload;
}

// The payload of the five keys the dictionary holds with the expected kind, on top of
// what the file's payload holds beside them.
bool fillMovieInfo(MP4ItmfData& element, const ItemDictionary& dictionary, const PlistDict& base) {
  std::optional<std::string> document =
      serializePlistXML(PlistValue{mergedPayload(dictionary, base)});
  if (!document) return setUTF8Value(element, nullptr, 0);
  keepCarriageReturns(*document);
  return setUTF8Value(element, document->data(), document->size());
}

NameList nameListUnder(const ItemDictionary& dictionary, const char* key) {
  auto found = dictionary.find(key);
  if (found == dictionary.end()) return nullptr;
  const auto* names = std::get_if<std::vector<std::string>>(&found->second);
  return names ? makeNameList(*names) : nullptr;
}

}  // namespace

// The dictionary the file's items give; memory running out is an exception.
ItemDictionary movieInfoOf(MP4FileHandle handle) {
  ItemDictionary dictionary;
  visitFreeformData(handle, kMovieInfoItem, [&](const std::uint8_t* bytes, std::uint32_t size) {
    mergeMovieInfo(bytes, size, dictionary);
  });
  return dictionary;
}

ItemDictionary MP4ItmfReadItunMOVI(MP4FileHandle handle) {
  return container::guarded(ItemDictionary{}, [&] { return movieInfoOf(handle); });
}

// A mend of the writer that built the payload from the five keys alone: a change of
// one credit keeps every other key of the payload read, and its value.
bool MP4ItmfWriteItunMOVI(MP4FileHandle handle, const ItemDictionary* dictionary) {
  return container::guarded(false, [&] {
    const PlistDict base = payloadRead(handle);
    const auto fill = [&base](MP4ItmfData& element, const ItemDictionary& credits) {
      return fillMovieInfo(element, credits, base);
    };
    const bool othersStay = std::any_of(base.keys.begin(), base.keys.end(),
                                        [](const std::string& key) { return !isCreditKey(key); });
    const bool noCredits =
        !dictionary || std::none_of(dictionary->begin(), dictionary->end(),
                                    [](const auto& entry) { return isCreditKey(entry.first); });
    if (othersStay && noCredits) {
      // The keys beside the credits stay in an item of their own.
      if (movieInfoOf(handle).empty()) return true;
      return putFreeformItem(handle, kMovieInfoItem,
                             [&](MP4ItmfData& element) { return fill(element, {}); });
    }
    return replaceFreeformItem(handle, kMovieInfoItem, dictionary, fill, movieInfoOf);
  });
}

void readMovieInfoOfHandle(MP4Metadata& record, MP4FileHandle handle) {
  ItemDictionary dictionary = movieInfoOf(handle);
  Text studio;
  auto found = dictionary.find(MP4ItmfStudioKey);
  if (found != dictionary.end()) {
    if (const auto* text = std::get_if<std::string>(&found->second)) studio = makeText(*text);
  }
  NameList cast = nameListUnder(dictionary, MP4ItmfCastKey);
  NameList directors = nameListUnder(dictionary, MP4ItmfDirectorsKey);
  NameList producers = nameListUnder(dictionary, MP4ItmfProducersKey);
  NameList screenwriters = nameListUnder(dictionary, MP4ItmfScreenwritersKey);
  record.setStudio(std::move(studio));
  record.setCast(std::move(cast));
  record.setDirectors(std::move(directors));
  record.setProducers(std::move(producers));
  record.setScreenwriters(std::move(screenwriters));
}

void MP4Metadata::readItmfMOVIOfHandle(MP4FileHandle handle) {
  container::guarded(false, [&] {
    readMovieInfoOfHandle(*this, handle);
    return true;
  });
}

bool MP4Metadata::writeItmfMOVIOfHandle(MP4FileHandle handle) const {
  return container::guarded(false, [&] {
    ItemDictionary dictionary;
    if (Text value = studio()) dictionary.emplace(MP4ItmfStudioKey, *value);
    if (NameList value = cast()) dictionary.emplace(MP4ItmfCastKey, *value);
    if (NameList value = directors()) dictionary.emplace(MP4ItmfDirectorsKey, *value);
    if (NameList value = producers()) dictionary.emplace(MP4ItmfProducersKey, *value);
    if (NameList value = screenwriters()) dictionary.emplace(MP4ItmfScreenwritersKey, *value);
    return MP4ItmfWriteItunMOVI(handle, &dictionary);
  });
}

}  // namespace quorvane
