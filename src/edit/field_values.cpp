// TagFile: any field as one TagValue, the catalogue's rows and the credits alike.
#include <algorithm>

#include "edit/edit_calls.h"
#include "formats/utf8.h"
#include "items/freeform_item.h"
#include "quorvane/items.h"

namespace quorvane {

using namespace edit;

namespace {

// The credits: keys of the two freeform items' dictionaries.
struct Credit {
  // Holds the address of the library's key variable, which a constexpr table can store whatever
  // that variable holds; the text is read through it at each use.
  const char* const* key;
  bool names;        // a name list; else one text
  bool inMovieInfo;  // iTunMOVI; else iTunEXTC
};

constexpr Credit kCredits[] = {
    {&MP4ItmfContentRatingKey, false, false},
    {&MP4ItmfStudioKey, false, true},
    {&MP4ItmfCastKey, true, true},
    {&MP4ItmfDirectorsKey, true, true},
    {&MP4ItmfProducersKey, true, true},
    {&MP4ItmfScreenwritersKey, true, true},
};

// Matches a key in either of two spellings, the dictionary's own or its optionName form. The
// result points into the static table, so it stays valid; null means the key is no credit and
// belongs to the catalogue.
const Credit* creditOf(std::string_view key) {
  for (const Credit& c : kCredits) {
    if (key == *c.key || key == optionName(*c.key)) return &c;
  }
  return nullptr;
}

// Reads the whole dictionary rather than one entry, because setValue has to hand the whole of it
// back when it changes one credit.
ItemDictionary creditsOf(MP4FileHandle handle, const Credit& credit) {
  return credit.inMovieInfo ? movieInfoOf(handle) : contentRatingOf(handle);
}

// Why a credit cannot hold these texts: a text is one, without a NUL (its item ends
// there); a name carries no control character but tab, line feed and carriage return
// (its item is XML).
std::optional<std::string> creditProblem(const Credit& credit,
                                         const std::vector<std::string>& texts) {
  const std::string key = *credit.key;
  // An empty list is refused here too, which is what lets setValue take texts->front(). A name
  // list may be empty and passes.
  if (!credit.names && texts.size() != 1) return key + " takes one text";
  for (const std::string& text : texts) {
    if (!formats::isUtf8(text)) return key + " takes UTF-8 text";
    for (char c : text) {
      // Where char is signed, a UTF-8 byte such as 0xC3 would be -61 and count as a control
      // character below 0x20; unsigned it is 195 and passes.
      const auto u = static_cast<unsigned char>(c);
      if (c == '\0' && !credit.names) return key + " cannot hold a NUL character";
      if (u < 0x20 && credit.names && c != '\t' && c != '\n' && c != '\r') {
        return key + " names cannot hold control characters (its item is XML)";
      }
    }
  }
  return std::nullopt;
}

Status invalid(std::string detail) {
  Status s = failed(MP4_REASON_INVALID_ARGUMENT);
  s.detail = std::move(detail);
  return s;
}

// What a row's values are, for the detail of a value of another kind.
std::string takes(const ItemRow& row) {
  switch (row.kind) {
    case ItemKind::Text:
    case ItemKind::TextList:
      return std::string(row.name) + " takes texts";
    case ItemKind::CoverList:
      return std::string(row.name) + " takes covers";
    case ItemKind::Freeform:
      return "freeform items are set by mean and name";
    // The number, genre, boolean and pair kinds come here, where the text describes the row's
    // range.
    default:
      return valueRangeProblem(row);
  }
}

}  // namespace

bool isCreditKey(std::string_view key) { return creditOf(key) != nullptr; }

bool isNameList(std::string_view key) {
  const Credit* credit = creditOf(key);
  return credit && credit->names;
}

// Credits are looked up before the catalogue, so a key that is both reads as a credit. An unknown
// key, an absent item and an empty list all come back as nullopt.
std::optional<TagValue> TagFile::value(std::string_view key) const {
  return query<std::optional<TagValue>>([&]() -> std::optional<TagValue> {
    if (const Credit* credit = creditOf(key)) {
      const ItemDictionary all = creditsOf(handle_, *credit);
      const auto found = all.find(*credit->key);
      if (found == all.end()) return std::nullopt;
      // The shape is taken from what the file's dictionary holds, not from the credit's own names
      // flag. A single string is wrapped as a list of one, so a caller gets texts for either
      // shape.
      if (const auto* names = std::get_if<std::vector<std::string>>(&found->second)) {
        return TagValue{*names};
      }
      return TagValue{std::vector<std::string>{std::get<std::string>(found->second)}};
    }
    const ItemRow* row = findItemRow(key);
    if (!row) return std::nullopt;
    switch (row->kind) {
      case ItemKind::Text:
      case ItemKind::TextList: {
        auto all = texts(key);
        if (all.empty()) return std::nullopt;
        return TagValue{std::move(all)};
      }
      case ItemKind::Integer:
      case ItemKind::GenreId:
        // The test is for presence, not for the number: a stored 0 is still returned as a value.
        // The boolean case below likewise returns a stored false.
        if (auto v = integer(key)) return TagValue{*v};
        return std::nullopt;
      case ItemKind::Boolean:
        if (auto v = boolean(key)) return TagValue{*v};
        return std::nullopt;
      case ItemKind::NumberPair:
        if (auto v = pair(key)) return TagValue{*v};
        return std::nullopt;
      case ItemKind::CoverList: {
        auto all = covers();
        if (all.empty()) return std::nullopt;
        return TagValue{std::move(all)};
      }
      // A key alone cannot tell the mean and name of a freeform item, so such a row reads as no
      // value; freeform() takes both.
      case ItemKind::Freeform:
        break;
    }
    return std::nullopt;
  });
}

// A value of nullopt removes the field. Otherwise the kind of the row, or the credit, decides
// which alternative of TagValue is accepted, and the typed setter does the writing.
Status TagFile::setValue(std::string_view key, const std::optional<TagValue>& value) {
  return run([&] {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    if (const Credit* credit = creditOf(key)) {
      // Read, change one entry, write all: the copy starts with every credit the item holds, so
      // the others are still in the dictionary passed to the writer.
      ItemDictionary all = creditsOf(handle_, *credit);
      if (!value) {
        // Erasing a key that is not there does nothing, so removing an absent credit goes on to
        // the write like any other removal.
        all.erase(*credit->key);
      } else {
        const auto* texts = std::get_if<std::vector<std::string>>(&*value);
        if (!texts) return invalid(std::string(*credit->key) + " takes texts");
        if (auto problem = creditProblem(*credit, *texts)) return invalid(*problem);
        if (credit->names) {
          all.insert_or_assign(*credit->key, *texts);
        } else {
          all.insert_or_assign(*credit->key, texts->front());
        }
      }
      const bool written = credit->inMovieInfo ? MP4ItmfWriteItunMOVI(handle_, &all)
                                               : MP4ItmfWriteItunEXTC(handle_, &all);
      if (written) return Status{};
      // Read straight after the failed write, before another call can replace the thread's reason.
      // A failure that left none is reported as an I/O error, so it can't look like success.
      const MP4Reason why = MP4GetLastReason();
      return failed(why == MP4_REASON_NONE ? MP4_REASON_IO_ERROR : why);
    }
    const ItemRow* row = findItemRow(key);
    if (!row || row->kind == ItemKind::Freeform) return failed(MP4_REASON_INVALID_ARGUMENT);
    if (!value) return row->kind == ItemKind::CoverList ? setCovers({}) : remove(key);
    // The alternative's type is chosen at compile time and the row's kind tested at run time. A
    // number 5 given for a Text row enters the uint64_t branch, fails its kind test and drops out
    // of the chain to the refusal at the end.
    return std::visit(
        [&](const auto& v) -> Status {
          using V = std::decay_t<decltype(v)>;
          const ItemKind kind = row->kind;
          if constexpr (std::is_same_v<V, std::vector<std::string>>) {
            if (kind == ItemKind::Text || kind == ItemKind::TextList) return setTexts(key, v);
          } else if constexpr (std::is_same_v<V, uint64_t>) {
            if (kind == ItemKind::Integer || kind == ItemKind::GenreId) return setInteger(key, v);
          } else if constexpr (std::is_same_v<V, bool>) {
            if (kind == ItemKind::Boolean) return setBoolean(key, v);
          } else if constexpr (std::is_same_v<V, NumberPair>) {
            if (kind == ItemKind::NumberPair) return setPair(key, v);
          } else {
            // The last branch takes whatever alternative is left, which has to be one that
            // setCovers accepts.
            if (kind == ItemKind::CoverList) return setCovers(v);
          }
          return invalid(takes(*row));
        },
        *value);
  });
}

}  // namespace quorvane
