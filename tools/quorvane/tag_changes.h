// Changes to a file's items, gathered and checked before any file is opened, then
// applied to each file through the edit API: only what a change names is touched.
#ifndef QUORVANE_TOOL_TAG_CHANGES_H
#define QUORVANE_TOOL_TAG_CHANGES_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "quicktime_json.h"
#include "quorvane/edit.h"
#include "tag_fields.h"
#include "user_data_output.h"

namespace quorvane::tool {

using quorvane::TagValue;

struct FieldChange {
  const TagField* field = nullptr;
  std::optional<TagValue> value;  // nothing: remove the field
};

struct FreeformChange {
  std::string mean;
  std::string name;
  std::vector<ItemData> values;  // none: remove the item
};

// An item of a code the catalogue has no row for, set to these data atoms.
struct ItemChange {
  std::string code;              // the four bytes on disk
  std::vector<ItemData> values;  // none: remove the item
};

// An image read once and shared by every file that gets it.
using SharedCover = std::shared_ptr<const Cover>;

struct CoverChanges {
  std::optional<std::vector<SharedCover>> replaceWith;  // every cover goes; these take their place
  std::vector<std::size_t> remove;                      // covers by their index (from 0)
  std::vector<SharedCover> add;                         // after the others
  std::vector<std::string> notes;                       // what was done with images of type 0
  bool any() const { return replaceWith || !remove.empty() || !add.empty(); }
  // The bytes of the images it stores.
  std::size_t imageBytes() const;
};

// The XMP packet's new text; nothing: remove it.
struct XmpChange {
  std::optional<std::string> packet;
};

struct TagChanges {
  std::vector<FieldChange> fields;
  std::vector<FreeformChange> freeform;
  bool removeEveryFreeform = false;  // before the freeform changes; those of fields stay
  std::vector<ItemChange> items;
  bool removeEveryItem = false;  // every item of a code outside the catalogue, before `items`
  CoverChanges covers;
  std::vector<UserDataChange> userData;    // after the items
  std::vector<QuickTimeChange> quickTime;  // in order: a removal of every key first
  std::optional<XmpChange> xmp;
  bool empty() const {
    return fields.empty() && freeform.empty() && !removeEveryFreeform && items.empty() &&
           !removeEveryItem && !covers.any() && userData.empty() && quickTime.empty() && !xmp;
  }
};

// A later change of the same field or freeform item replaces an earlier one.
void addChange(TagChanges& changes, FieldChange change);
void addChange(TagChanges& changes, FreeformChange change);
void addChange(TagChanges& changes, ItemChange change);
void addChange(TagChanges& changes, UserDataChange change);
void addChange(TagChanges& changes, QuickTimeChange change);
// addChange for each of a batch, in order, at the cost of a lookup a change.
void addChanges(TagChanges& changes, std::vector<FreeformChange> more);
void addChanges(TagChanges& changes, std::vector<ItemChange> more);
void addChanges(TagChanges& changes, std::vector<UserDataChange> more);
void addChanges(TagChanges& changes, std::vector<QuickTimeChange> more);
// `over`'s changes on top of `base`'s (its covers, when it changes any, in place of
// `base`'s).
void mergeChanges(TagChanges& base, const TagChanges& over);

// A field's value as the file holds it: a field of several families without an item as
// the first family holding it gives it (one text).
std::optional<TagValue> fieldValue(const TagFile& file, const TagField& field);

// Applies the changes to a file open for editing; nothing, or what went wrong (the file
// is then to be closed without saving). What the user data and QuickTime entries ask for
// that the file holds as it was opened is left alone: a field's new value reaches every
// family, and the other families read back as shown do not put its old value back. A
// field of several families without an item goes to every family the file holds; a file
// holding none of them gets its QuickTime key.
std::optional<std::string> applyChanges(TagFile& file, const TagChanges& changes);
// Why an edit failed, for a message: the detail the edit gave, else the library's
// phrase for the reason.
std::string reasonText(const Status& status);

// Why bytes cannot be stored as a text value ("is not valid UTF-8", "holds a NUL
// character ..."), or nothing.
std::optional<std::string> textProblem(std::string_view bytes);
// The same for a credit name, which the credits item keeps as XML: XML 1.0 carries no
// control characters but tab, line feed and carriage return.
std::optional<std::string> nameProblem(std::string_view bytes);

// What keeps a value from being stored in a field or a freeform item (null field):
// text is UTF-8 without NUL (a reader of the item would end the text there); the
// credits go through the record, whose names are XML.
std::optional<std::string> valueProblem(const TagField* field, std::string_view bytes);

// Whether a freeform item goes by "MEAN:NAME": not one of the credits' items nor a
// well-known one that has a field of its own.
bool isFreeformItem(std::string_view mean, std::string_view name);

// Whether an item of this code is one the catalogue has no row for, which the tool
// carries as a raw item: any code but "----" and "uuid" (whose boxes are of their own).
bool isRawItemCode(std::string_view code);

// "MEAN:NAME" split at its first colon; nothing when either part is empty.
std::optional<std::pair<std::string, std::string>> splitFreeformKey(std::string_view key);

}  // namespace quorvane::tool

#endif
