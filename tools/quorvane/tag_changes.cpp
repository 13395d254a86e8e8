/*
 * Gathers the changes meant for one file and carries them out on an open TagFile. The add
 * functions keep one change per target, a later one replacing an earlier, and mergeChanges uses
 * them to lay one set over another. applyChanges first looks up which user data and QuickTime
 * entries the file already holds, then works in a fixed order: fields, freeform items, raw items,
 * user data, QuickTime values, XMP, covers. The first failure ends it and comes back as a message;
 * no message means success. The functions at the end classify items and check text before it is
 * stored.
 */
#include "tag_changes.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>
#include <type_traits>
#include <utility>

#include "quorvane/metadata.h"
#include "visible_text.h"

namespace quorvane::tool {

// Counts the images to be stored, added or replacing; removals carry no bytes.
std::size_t CoverChanges::imageBytes() const {
  std::size_t bytes = 0;
  for (const SharedCover& cover : add) bytes += cover->bytes.size();
  if (replaceWith) {
    for (const SharedCover& cover : *replaceWith) bytes += cover->bytes.size();
  }
  return bytes;
}

// Fields are matched by pointer, so both changes must refer to the same TagField object. The later
// change takes over the earlier one's position: name=A, genre=X, name=B leaves name=B, genre=X.
void addChange(TagChanges& changes, FieldChange change) {
  for (FieldChange& existing : changes.fields) {
    if (existing.field == change.field) {
      existing = std::move(change);
      return;
    }
  }
  changes.fields.push_back(std::move(change));
}

namespace {

// What a change is to: a later change to the same replaces it.
auto targetOf(const FreeformChange& c) { return std::tie(c.mean, c.name); }
auto targetOf(const ItemChange& c) { return std::tie(c.code); }
auto targetOf(const UserDataChange& c) { return std::tie(c.track, c.code); }
auto targetOf(const QuickTimeChange& c) { return std::tie(c.track, c.everyTrack, c.key); }

template <typename Change>
void addOne(std::vector<Change>& into, Change change) {
  for (Change& existing : into) {
    if (targetOf(existing) == targetOf(change)) {
      existing = std::move(change);
      return;
    }
  }
  into.push_back(std::move(change));
}

// A copy of a target, to keep while the changes it was taken from move.
template <typename... T>
std::tuple<std::remove_cvref_t<T>...> ownedTarget(const std::tuple<T...>& target) {
  return target;
}

// addOne for each of `more`, with one lookup a change rather than a pass over `into`.
template <typename Change>
void addEach(std::vector<Change>& into, std::vector<Change> more) {
  using Target = decltype(ownedTarget(targetOf(std::declval<const Change&>())));
  // The keys own their strings because targetOf only refers to those of a change, which move away
  // when the change is moved or the vector grows.
  std::map<Target, std::size_t> at;
  for (std::size_t i = 0; i < into.size(); ++i) at.emplace(ownedTarget(targetOf(into[i])), i);
  for (Change& change : more) {
    // into.size() is the index a new target is about to get from push_back. With [A, B] in `into`
    // and [C, A, C] in `more`, the first C goes to index 2, A overwrites index 0 and the second C
    // overwrites index 2, which leaves three changes.
    const auto [found, added] = at.emplace(ownedTarget(targetOf(change)), into.size());
    if (added) {
      into.push_back(std::move(change));
    } else {
      into[found->second] = std::move(change);
    }
  }
}

}  // namespace

void addChange(TagChanges& changes, FreeformChange change) {
  addOne(changes.freeform, std::move(change));
}
void addChange(TagChanges& changes, ItemChange change) { addOne(changes.items, std::move(change)); }
void addChange(TagChanges& changes, UserDataChange change) {
  addOne(changes.userData, std::move(change));
}
void addChange(TagChanges& changes, QuickTimeChange change) {
  addOne(changes.quickTime, std::move(change));
}

void addChanges(TagChanges& changes, std::vector<FreeformChange> more) {
  addEach(changes.freeform, std::move(more));
}
void addChanges(TagChanges& changes, std::vector<ItemChange> more) {
  addEach(changes.items, std::move(more));
}
void addChanges(TagChanges& changes, std::vector<UserDataChange> more) {
  addEach(changes.userData, std::move(more));
}
void addChanges(TagChanges& changes, std::vector<QuickTimeChange> more) {
  addEach(changes.quickTime, std::move(more));
}

// Where both sets touch a target, `over` wins. It is copied from, not moved, because runSet lays
// the same options over the changes of many files. Covers are not combined: any cover change in
// `over` displaces all of those in `base`, additions included.
void mergeChanges(TagChanges& base, const TagChanges& over) {
  for (const FieldChange& change : over.fields) addChange(base, change);
  if (over.removeEveryFreeform) {
    // applyChanges removes everything first and sets the listed items afterwards, so items kept
    // from `base` would come back after the removal. Those of `over` are added after the clear and
    // survive. Raw items below follow the same rule.
    base.removeEveryFreeform = true;
    base.freeform.clear();
  }
  addChanges(base, over.freeform);
  if (over.removeEveryItem) {
    base.removeEveryItem = true;
    base.items.clear();
  }
  addChanges(base, over.items);
  addChanges(base, over.userData);
  addChanges(base, over.quickTime);
  if (over.xmp) base.xmp = over.xmp;
  if (over.covers.any()) base.covers = over.covers;
}

std::string reasonText(const Status& status) {
  if (!status.detail.empty()) return status.detail;
  return status.reason == MP4_REASON_NONE ? "the change failed" : MP4ReasonText(status.reason);
}

namespace {

std::optional<std::string> applyCovers(TagFile& file, const CoverChanges& changes) {
  if (!changes.any()) return std::nullopt;
  Status status;
  if (changes.replaceWith) {
    status = file.removeCovers();
    for (const SharedCover& cover : *changes.replaceWith) {
      if (status) status = file.addCover(*cover);
    }
  } else if (!changes.remove.empty()) {
    const std::size_t count = file.covers().size();
    std::vector<std::size_t> indexes = changes.remove;
    // Highest index first, without duplicates: removing a cover shifts the later ones down, so {0,
    // 2, 2} is done as 2, then 0. The front is then the largest, and one comparison checks them
    // all before anything is removed. Messages count from 1: index 3 in a file with 3 covers is
    // reported as cover 4.
    std::sort(indexes.rbegin(), indexes.rend());
    indexes.erase(std::unique(indexes.begin(), indexes.end()), indexes.end());
    if (indexes.front() >= count) {
      return "there is no cover " + std::to_string(indexes.front() + 1) + " (the file has " +
             std::to_string(count) + ")";
    }
    for (std::size_t index : indexes) {
      if (status) status = file.removeCover(index);
    }
  }
  for (const SharedCover& cover : changes.add) {
    if (status) status = file.addCover(*cover);
  }
  if (!status) return "cannot change the covers: " + reasonText(status);
  return std::nullopt;
}

// The one text of a field of several families; nothing for none.
std::optional<std::string> sharedText(const std::optional<TagValue>& value) {
  // The texts {A, B} become "A, B". An empty list or a value of another type counts as no value.
  if (!value) return std::nullopt;
  const auto* texts = std::get_if<std::vector<std::string>>(&*value);
  if (!texts || texts->empty()) return std::nullopt;
  std::string joined;
  for (const std::string& t : *texts) joined += (joined.empty() ? "" : ", ") + t;
  return joined;
}

// The case is recognised by the wording of the detail, so that wording and this search have to
// change together.
bool holdsNoFamily(const Status& s) {
  return s.detail.find("holds none of the families") != std::string::npos;
}

// A field of several families without an item: every family the file holds takes it; a
// file holding none gets the QuickTime key, which phones write and the readers tried
// (exiftool, ffprobe) read in an MPEG-4 file as in a QuickTime one.
std::optional<std::string> applySharedField(TagFile& file, const FieldChange& change) {
  const FieldHome& home = *change.field->home;
  const std::optional<std::string> value = sharedText(change.value);
  if (sharedText(fieldValue(file, *change.field)) == value) return std::nullopt;
  Status s = file.setField(home.name, value, kEveryFamily);
  if (!s && value && holdsNoFamily(s)) {
    s = file.setQuickTimeValue(home.quickTimeKey, QuickTimeValue(*value));
  }
  if (!s) return "cannot change " + change.field->option + ": " + reasonText(s);
  return std::nullopt;
}

// A field with a home in other families takes the new value in each the file holds, so
// that no reader of one sees the old value.
std::optional<std::string> updateOtherFamilies(TagFile& file, const FieldChange& change) {
  const FieldHome* home = fieldHomeOfItemRow(change.field->name);
  if (!home) return std::nullopt;
  if (change.value && !std::holds_alternative<std::vector<std::string>>(*change.value)) {
    return std::nullopt;
  }
  const std::optional<std::string> value = sharedText(change.value);
  // The item list is masked out because applyChanges has already written it through setValue.
  const Status s = file.setField(home->name, value, kEveryFamily & ~familyBit(Family::ItemList));
  // A field none of the other families holds is only the item list's.
  if (!s && value && holdsNoFamily(s)) return std::nullopt;
  if (!s) return "cannot change " + change.field->option + ": " + reasonText(s);
  return std::nullopt;
}

// Whether the udta holds exactly the boxes of this code that the change gives.
bool userDataHolds(const TagFile& file, const UserDataChange& change) {
  // Collects the texts and assets from every box of this code; their order counts in the
  // comparison. A change that gives neither matches a udta without such a box, so removing what is
  // absent is skipped. If the user data cannot be read, the answer is false and the change is
  // attempted.
  const auto data = file.userData(change.track);
  if (!data) return false;
  std::vector<LocalizedText> strings;
  for (const UserDataText& box : data.value->texts) {
    if (box.code == change.code)
      strings.insert(strings.end(), box.strings.begin(), box.strings.end());
  }
  std::vector<Asset> assets;
  for (const Asset& asset : data.value->assets) {
    if (asset.code == change.code) assets.push_back(asset);
  }
  return strings == change.strings && assets == change.assets;
}

std::optional<std::string> applyXmp(TagFile& file, const XmpChange& change) {
  if (file.xmp() == change.packet) return std::nullopt;
  const Status s = change.packet ? file.setXmp(*change.packet) : file.removeXmp();
  if (!s) return "cannot change the XMP packet: " + reasonText(s);
  return std::nullopt;
}

}  // namespace

// The lookups come first because setting a field can also write the same value in other families.
// Take a file's printed JSON with one field changed from Old to New, while its user data entry
// still says Old. Compared before the fields, that entry matches the file and is skipped, so New
// stays; compared afterwards, it would differ and put Old back.
std::optional<std::string> applyChanges(TagFile& file, const TagChanges& changes) {
  // Before any field changes: which family entries the file holds already.
  std::vector<bool> userDataHeld;
  for (const UserDataChange& change : changes.userData)
    userDataHeld.push_back(userDataHolds(file, change));
  const QuickTimeHeld quickTime = changes.quickTime.empty() ? QuickTimeHeld{} : quickTimeHeld(file);
  std::vector<bool> quickTimeHeldAlready;
  for (const QuickTimeChange& change : changes.quickTime)
    quickTimeHeldAlready.push_back(quickTimeHolds(quickTime, change));
  // Items and credits alike; a credit changes its item and keeps every other key of it.
  for (const FieldChange& change : changes.fields) {
    if (change.field->home) {
      if (auto problem = applySharedField(file, change)) return problem;
      continue;
    }
    // Only a value that changes goes to the other families: writing back what was read
    // changes nothing.
    const bool changes = file.value(change.field->name) != change.value;
    if (Status s = file.setValue(change.field->name, change.value); !s) {
      return "cannot change " + change.field->option + ": " + reasonText(s);
    }
    if (changes) {
      if (auto problem = updateOtherFamilies(file, change)) return problem;
    }
  }
  if (changes.removeEveryFreeform) {
    // Credits and catalogued fields can be "----" items too, and the loop above may just have
    // written them; isFreeformItem spares them. The freeform changes listed are set only after
    // this removal, so they remain.
    for (const FileItem& item : file.items()) {
      if (item.code != "----" || !item.mean || !item.name) continue;
      if (!isFreeformItem(*item.mean, *item.name)) continue;
      if (Status s = file.removeFreeform(*item.mean, *item.name); !s) {
        return "cannot remove " + *item.mean + ":" + *item.name + ": " + reasonText(s);
      }
    }
  }
  for (const FreeformChange& change : changes.freeform) {
    if (Status s = file.setFreeform(change.mean, change.name, change.values); !s) {
      return "cannot change " + change.mean + ":" + change.name + ": " + reasonText(s);
    }
  }
  if (changes.removeEveryItem) {
    for (const FileItem& item : file.items()) {
      if (!isRawItemCode(item.code)) continue;
      // setData takes a code as a code, even one that is also a field's name.
      if (Status s = file.setData(item.code, {}); !s) {
        return "cannot remove " + itemCodeText(item.code) + ": " + reasonText(s);
      }
    }
  }
  for (const ItemChange& change : changes.items) {
    if (Status s = file.setData(change.code, change.values); !s) {
      return "cannot change " + itemCodeText(change.code) + ": " + reasonText(s);
    }
  }
  for (std::size_t i = 0; i < changes.userData.size(); ++i) {
    if (userDataHeld[i]) continue;
    if (auto problem = applyUserDataChange(file, changes.userData[i])) return problem;
  }
  for (std::size_t i = 0; i < changes.quickTime.size(); ++i) {
    if (quickTimeHeldAlready[i]) continue;
    if (auto problem = applyQuickTimeChange(file, changes.quickTime[i], quickTime)) return problem;
  }
  if (changes.xmp) {
    if (auto problem = applyXmp(file, *changes.xmp)) return problem;
  }
  return applyCovers(file, changes.covers);
}

// A field with a home comes back as a list of one text, so that sharedText can compare it with a
// new value in applySharedField.
std::optional<TagValue> fieldValue(const TagFile& file, const TagField& field) {
  if (!field.home) return file.value(field.name);
  const auto held = file.field(field.home->name);
  if (!held) return std::nullopt;
  return TagValue(std::vector<std::string>{held->value});
}

bool isFreeformItem(std::string_view mean, std::string_view name) {
  return !isCreditItem(mean, name) && !findFreeformRow(mean, name);
}

bool isRawItemCode(std::string_view code) {
  if (code.size() != 4 || code == "----" || code == "uuid") return false;
  // By code alone: an item "work" is no ©wrk, whose row is named "work".
  return std::none_of(itemCatalogue().begin(), itemCatalogue().end(),
                      [code](const ItemRow& row) { return row.code == code; });
}

std::optional<std::string> textProblem(std::string_view bytes) {
  if (!isUtf8(bytes)) return "is not valid UTF-8";
  if (bytes.find('\0') != std::string_view::npos) {
    return "holds a NUL character, which a tag cannot store (the text would end there)";
  }
  return std::nullopt;
}

std::optional<std::string> nameProblem(std::string_view bytes) {
  if (auto problem = textProblem(bytes)) return problem;
  for (char c : bytes) {
    const unsigned char u = static_cast<unsigned char>(c);
    // XML 1.0 allows only tab, line feed and carriage return below U+0020. The byte is compared
    // unsigned, so those of a multi-byte character, all 0x80 or above, pass instead of looking
    // negative. A byte 0x07 is reported as U+0007.
    if (u < 0x20 && c != '\t' && c != '\n' && c != '\r') {
      char code[8];
      std::snprintf(code, sizeof code, "U+%04X", u);
      return std::string("holds the control character ") + code +
             ", which the credits item (XML) cannot carry";
    }
  }
  return std::nullopt;
}

std::optional<std::string> valueProblem(const TagField* field, std::string_view bytes) {
  // `field` may be null, and the text then gets the plain test. Only credits that are lists of
  // text get the stricter one.
  if (field && field->credit) {
    return field->kind == ItemKind::TextList ? nameProblem(bytes) : textProblem(bytes);
  }
  return textProblem(bytes);
}

std::optional<std::pair<std::string, std::string>> splitFreeformKey(std::string_view key) {
  // The first colon divides the key, so the name may hold more of them: "A:B:C" gives "A" and
  // "B:C". An empty side, as in ":B" or "A:", gives nothing.
  const auto colon = key.find(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 == key.size()) {
    return std::nullopt;
  }
  return std::make_pair(std::string(key.substr(0, colon)), std::string(key.substr(colon + 1)));
}

}  // namespace quorvane::tool
