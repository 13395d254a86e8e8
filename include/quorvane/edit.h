// The edit API: every item of a file's iTunes item list, typed through the catalogue
// (quorvane/catalogue.h), covers as their original bytes, freeform items by mean and
// name. Nothing goes through the record: a save writes only what was changed, through
// the engine's change-only, crash-safe commit, and every other item keeps its bytes.
//
// Keys: a typed call names its row by code ("\xa9nam" or "©nam"), JSON name ("sortArtist")
// or option name ("sort-artist").
//
// Reading follows what mutagen reads where readers disagree:
//   - several data atoms are several values; several items of one code are read in
//     file order as one list of values;
//   - integers of any width 1 to 8 bytes, whatever the row's width;
//   - trkn and disk of 6 to 8 bytes;
//   - text of type 1 or 4 (UTF-8), 2 or 5 (UTF-16; mutagen drops such items), and 0 (the
//     UTF-8 bytes that AtomicParsley writes for purl and egid);
//   - booleans: any integer, non-zero is true (mutagen drops those that are not 1 byte).
// Two places differ from mutagen:
//   - integers are unsigned in the width they are stored in, as iTunes, TagLib, ffprobe
//     and exiftool read them (a 4-byte FF FF FF FF is 4294967295), where mutagen reads
//     them signed (-1); and a row's numbers are written in its own width (tvsn in 4
//     bytes, hdvd in 1), where mutagen takes the smallest signed width that holds the
//     value (4294967295 in 8 bytes, 255 in 2, which those readers then misread);
//   - a freeform item's mean and name are found by their box types (as TagLib does);
//     mutagen takes the first two children by position and so misreads an item whose
//     name comes before its mean.
// gnre and ©gen are two rows (a genre id and genre texts), as in the record; mutagen
// shows gnre as a ©gen text, before the ©gen texts. A typed set of either takes the
// place of both, so that a file never holds the two.
//
// Record bridge: MP4Metadata::initWithTagFile, readFromTagFile and writeToTagFile
// (quorvane/metadata.h) read and write the record's forty fields on this open file,
// between the calls here; save() commits both. handle() is the engine handle they use.
//
// Writing: texts type 1; integers type 21, unsigned in the row's width (ItemRow::width),
// from 0 to the row's maximum (ItemRow::maximum: tmpo 65535 in 2 bytes, tvsn tves cnID
// atID geID cmID sfID 4294967295 in 4, plID in 8, hdvd stik rtng akID shwm 255 in 1);
// a value past it is refused (MP4_REASON_INVALID_ARGUMENT, Status::detail naming the
// range); booleans one byte; trkn 8 bytes, disk 6; gnre 2 bytes type 0; covers with
// the type code of their format; locale 0. A set whose values equal what the file
// holds changes nothing (so a value read past the row's range writes back as it is). A changed item
// takes the place of the first item of its code (the others of that code go); a new one goes at the
// end of the list.
#ifndef QUORVANE_EDIT_H
#define QUORVANE_EDIT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "quorvane/catalogue.h"
#include "quorvane/export.h"
#include "quorvane/field_homes.h"
#include "quorvane/mp4.h"
#include "quorvane/properties.h"
#include "quorvane/reason.h"
#include "quorvane/stream.h"
#include "quorvane/user_data.h"

namespace quorvane {

// Success, or the reason of a failure (also left on the thread: MP4GetLastReason).
struct [[nodiscard]] Status {
  MP4Reason reason = MP4_REASON_NONE;  // MP4_REASON_NONE on success
  // What was refused, when the reason alone does not say: "tempo takes a whole number
  // from 0 to 65535". Empty otherwise.
  std::string detail = {};
  // Whether the call succeeded.
  bool ok() const { return reason == MP4_REASON_NONE; }
  explicit operator bool() const { return ok(); }
};

// A value, or the reason there is none (also left on the thread).
template <typename T>
struct [[nodiscard]] Result {
  std::optional<T> value;              // absent on failure
  MP4Reason reason = MP4_REASON_NONE;  // why it is absent
  // Whether there is a value.
  bool ok() const { return value.has_value(); }
  explicit operator bool() const { return ok(); }
};

// The bytes of a data atom or a cover. Those a file gives are a view into the metadata
// its read holds, which they keep alive as long as any copy of them lives: reading items
// copies no value and no cover. Those made from a vector hold it. Immutable; a copy
// shares the same bytes. Compares by content.
class ItemBytes {
 public:
  ItemBytes() = default;
  // Takes the bytes over; implicit, so a vector is given wherever bytes are.
  ItemBytes(std::vector<uint8_t> bytes) {  // NOLINT(google-explicit-constructor)
    auto held = std::make_shared<const std::vector<uint8_t>>(std::move(bytes));
    data_ = held->data();
    size_ = held->size();
    owner_ = std::move(held);
  }
  // A copy of these bytes.
  ItemBytes(std::initializer_list<uint8_t> bytes) : ItemBytes(std::vector<uint8_t>(bytes)) {}
  // A run of bytes that `owner` keeps alive.
  ItemBytes(std::shared_ptr<const void> owner, std::span<const uint8_t> bytes)
      : owner_(std::move(owner)), data_(bytes.data()), size_(bytes.size()) {}

  // The bytes, as a contiguous range.
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }      // their count
  bool empty() const { return size_ == 0; }  // none
  // The bytes as a range, and one of them.
  const uint8_t* begin() const { return data_; }
  const uint8_t* end() const { return data_ + size_; }
  uint8_t operator[](size_t i) const { return data_[i]; }
  operator std::span<const uint8_t>() const { return {data_, size_}; }  // NOLINT
  // A copy of the bytes.
  std::vector<uint8_t> toVector() const { return {begin(), end()}; }
  // What keeps the bytes alive.
  const std::shared_ptr<const void>& owner() const { return owner_; }

  // Equal when the contents are.
  friend bool operator==(const ItemBytes& a, const ItemBytes& b) {
    return a.size_ == b.size_ && (a.data_ == b.data_ || std::equal(a.begin(), a.end(), b.begin()));
  }
  // Equal when the contents are.
  friend bool operator==(const ItemBytes& a, const std::vector<uint8_t>& b) {
    return a.size_ == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::shared_ptr<const void> owner_;
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// One data atom: its type code (low 24 bits), locale and value bytes.
struct ItemData {
  uint32_t typeCode = 0;  // 1 UTF-8 text, 21 signed integer, 0 binary, ...
  uint32_t locale = 0;    // 0: none
  ItemBytes value;        // the value's bytes
  // Equal when every part is.
  bool operator==(const ItemData&) const = default;
};

// One item as it stands in the file.
struct FileItem {
  std::string code;                 // the four bytes on disk (itemCodeText for display)
  std::optional<std::string> mean;  // "----" items
  std::optional<std::string> name;  // "----" items
  std::vector<ItemData> data;       // its data atoms in file order
  // Equal when every part is.
  bool operator==(const FileItem&) const = default;
};

// A track or disc number: the index and the total (0 when not given).
struct NumberPair {
  uint16_t index = 0;  // this one
  uint16_t total = 0;  // of how many
  // Equal when both parts are.
  bool operator==(const NumberPair&) const = default;
};

// The values are the data type codes.
enum class CoverFormat : uint32_t { Unknown = 0, Gif = 12, Jpeg = 13, Png = 14, Bmp = 27 };

// A format's name as imageFormatName gives it ("JPEG"); "unknown" for Unknown.
QUORVANE_API const char* coverFormatName(CoverFormat format);
// The format of that name (any case); absent for a name of no format with a type code.
QUORVANE_API std::optional<CoverFormat> coverFormatNamed(std::string_view name);
// Every format but Unknown, in type-code order.
QUORVANE_API const std::vector<CoverFormat>& coverFormats();

// A cover as stored: its format and its image file's bytes.
struct Cover {
  CoverFormat format = CoverFormat::Unknown;  // from the type code, else the magic bytes
  ItemBytes bytes;                            // exactly as stored
  // Equal when both parts are.
  bool operator==(const Cover&) const = default;
};

// Where a chapter list was read from: a QuickTime chapter track (a text track that a
// media track's tref/chap names; what Apple's players and ffmpeg read), or the Nero
// chpl box in moov/udta (what mutagen reads).
enum class ChapterKind : uint8_t { None, Nero, Track };

// Times in milliseconds.
struct Chapter {
  uint64_t startMs = 0;     // from the start of the movie
  uint64_t durationMs = 0;  // until the next chapter starts; the last until the end
  std::string title;        // UTF-8
  // Equal when every part is.
  bool operator==(const Chapter&) const = default;
};

// The most chapters a file takes (TagFile::setChapters refuses more).
inline constexpr std::size_t kMaxChapterCount = 100000;

// A file's chapter list and where it was read from.
struct Chapters {
  ChapterKind kind = ChapterKind::None;  // None when the file has no chapters
  std::vector<Chapter> list;             // in start order
};

// QuickTime metadata: a meta box with handler mdta (a keys box naming the keys, an item
// list whose items are typed by their key's index), the movie's in the moov and a
// track's in its trak. A value by its data type code:
//   std::string  text: 1 and 4 (UTF-8), 2 and 5 (UTF-16, given as UTF-8); the ISO 6709
//                location of com.apple.quicktime.location.ISO6709 is such a text
//   int64_t      signed integers of 1 to 8 bytes: 21, 65, 66, 67, 74
//   uint64_t     unsigned integers of 1 to 8 bytes: 22, 75, 76, 77, 78
//   double       23 (32-bit float) and 24 (64-bit float)
//   Cover        13 JPEG, 14 PNG, 27 BMP, 12 GIF
//   ItemData     any other type, or a value whose size does not fit its type, as stored
using QuickTimeValue = std::variant<std::string, int64_t, uint64_t, double, Cover, ItemData>;

// One key's item as it stands in the file.
struct QuickTimeItem {
  uint32_t trackId = 0;        // 0: the movie's; else the track's ID
  std::string key;             // the key's name: "com.apple.quicktime.make"
  uint32_t keySpace = 0;       // its namespace as a code: 0x6d647461 ("mdta")
  std::vector<ItemData> data;  // its data atoms, in file order
  // Equal when every part is.
  bool operator==(const QuickTimeItem&) const = default;
};

// The value of one data atom of a QuickTime item.
QUORVANE_API QuickTimeValue quickTimeValueOf(const ItemData& data);

// A box that the save of a changed XMP packet writes or makes free (TagFile::xmpBoxes).
enum class XmpBoxChange : uint8_t {
  Added,      // a new box in moov/udta
  Rewritten,  // the box in moov/udta, with the new packet
  Removed,    // the box in moov/udta, left out
  MadeFree,   // a top-level packet box, typed free once the new moov counts
};
// One box of that save and what the save does to it.
struct XmpBox {
  std::string path;  // "moov/udta/XMP_", "moov/udta/uuid", or "uuid" at the top level
  XmpBoxChange change = XmpBoxChange::Added;  // what the save does to it
  uint64_t offset = 0;                        // a top-level box's offset in the file
  bool empty = false;  // the box holds no packet: a removal's, which outranks a top-level one
  // Equal when every part is.
  bool operator==(const XmpBox&) const = default;
};

// One field's value, by its kind: texts (Text and TextList rows, and the credits), a
// number (Integer and GenreId rows), a boolean, a pair, the covers.
using TagValue =
    std::variant<std::vector<std::string>, uint64_t, bool, NumberPair, std::vector<Cover>>;

// The credits: fields kept inside the freeform items iTunEXTC ("contentRating", one
// text) and iTunMOVI ("studio", one text; "cast", "directors", "producers",
// "screenwriters", name lists), keys of value() and setValue() beside the catalogue's
// rows (by these names or their option names, "content-rating"). A change of one keeps
// every other key of its item as it was.

// Whether a key names a credit; whether that credit is a name list.
QUORVANE_API bool isCreditKey(std::string_view key);
QUORVANE_API bool isNameList(std::string_view key);

// What a TagFile is opened for: reading, or editing and saving.
enum class OpenMode : uint8_t { Read, Edit };

// A file open for reading (MP4Read) or editing (MP4Modify). Move-only, used by one
// thread at a time; the destructor closes without saving. After save() or close() the
// getters give nothing and the setters fail.
//
// A TagFile reads and saves a file by its path, bytes in memory, or a host's Stream;
// every call works alike on each. What a crash during save() can leave:
//   - a file: the old or the new metadata, never a mix (the commit orders its writes
//     with fdatasync barriers; MP4_MODIFY_NO_BARRIERS gives that up);
//   - a Stream: the same where the medium makes writes durable in order
//     (quorvane/stream.h says when);
//   - memory: there is no crash to survive; a failed save leaves the buffer as it was.
class QUORVANE_API TagFile {
 public:
  // `modifyFlags`: MP4Modify's flags (MP4_MODIFY_NO_BARRIERS) for OpenMode::Edit. A
  // path holding a NUL is refused (MP4_REASON_INVALID_ARGUMENT).
  static Result<TagFile> open(const std::string& path, OpenMode mode, uint32_t modifyFlags = 0);
  // The `size` bytes at `data`, for reading: read in place, they must stay unchanged
  // while the TagFile is open.
  static Result<TagFile> openMemory(const void* data, size_t size);
  // The bytes of `buffer`, which must outlive the TagFile and not change meanwhile. With
  // OpenMode::Edit, save() writes the new bytes into it, in place (it may grow or
  // shrink); a failed save leaves it as it was.
  static Result<TagFile> openMemory(std::vector<uint8_t>& buffer, OpenMode mode,
                                    uint32_t modifyFlags = 0);
  // A host's medium, which must outlive the TagFile. OpenMode::Edit takes its lock() and
  // saves through its write(), truncate() and sync().
  static Result<TagFile> open(Stream& stream, OpenMode mode, uint32_t modifyFlags = 0);

  // Moves the open file; the moved-from TagFile is closed.
  TagFile(TagFile&& other) noexcept;
  TagFile& operator=(TagFile&& other) noexcept;
  TagFile(const TagFile&) = delete;
  TagFile& operator=(const TagFile&) = delete;
  ~TagFile();

  // Whether it is open (not yet saved or closed), and open for editing.
  bool isOpen() const { return handle_ != nullptr; }
  bool isEditable() const { return editable_; }
  // Why this file, open for reading, could not be saved as far as reading it tells
  // (MP4FileReadOnlyReason): MP4_REASON_CUT_SHORT for a partial download, whose items
  // wholly inside the file are all that read; else MP4_REASON_NONE.
  MP4Reason readOnlyReason() const;
  // Whether the file, as opened, has its moov before its first mdat ("fast start"):
  // from the box headers the open walked, without reading. False once closed.
  bool metadataFirst() const;

  // Every item in file order.
  std::vector<FileItem> items() const;

  // Text rows (Text, TextList): every value; empty when the file has none. A
  // well-known freeform row ("musicbrainzTrackId") reads and writes the freeform items
  // of its mean and name.
  std::vector<std::string> texts(std::string_view key) const;
  std::optional<std::string> text(std::string_view key) const;  // the first
  // Sets the row's values (one, with setText).
  Status setTexts(std::string_view key, const std::vector<std::string>& values);
  Status setText(std::string_view key, const std::string& value);

  // Integer and GenreId rows: the first value, unsigned in its stored width.
  std::optional<uint64_t> integer(std::string_view key) const;
  Status setInteger(std::string_view key, uint64_t value);

  // Boolean rows: the value (any integer, non-zero is true), and setting it.
  std::optional<bool> boolean(std::string_view key) const;
  Status setBoolean(std::string_view key, bool value);

  // NumberPair rows (trkn, disk): the index and total, and setting them.
  std::optional<NumberPair> pair(std::string_view key) const;
  Status setPair(std::string_view key, NumberPair value);

  // Any field: a catalogue row (not "----") or a credit. Absent when the file holds
  // none (an empty list of texts or covers is absent too, but for a credit's names).
  std::optional<TagValue> value(std::string_view key) const;
  // Sets a field as the typed calls do (its values in the row's kind: else
  // MP4_REASON_INVALID_ARGUMENT, Status::detail saying what it takes); nothing removes
  // it. A value equal to what the file holds changes nothing.
  Status setValue(std::string_view key, const std::optional<TagValue>& value);

  // Removes every item of the row's code (or of any code but "----" and "uuid"); for a
  // well-known freeform row, the items of its mean and name.
  Status remove(std::string_view key);
  // Removes every child of the item list: every item of every code, freeform items
  // without a mean, name or data atom, and whatever follows the last item.
  Status removeEveryItem();

  // Covers, in the order of covr's data atoms.
  std::vector<Cover> covers() const;
  Status addCover(const Cover& cover);
  Status replaceCover(size_t index, const Cover& cover);
  Status removeCover(size_t index);
  Status removeCovers();
  // The covers, all at once: those the file holds keep their bytes.
  Status setCovers(const std::vector<Cover>& covers);

  // Freeform items with this mean and name: every data atom of every such item.
  std::vector<ItemData> freeform(std::string_view mean, std::string_view name) const;
  std::vector<std::string> freeformTexts(std::string_view mean, std::string_view name) const;
  // Sets them: one item with these data atoms (or UTF-8 texts) in place of them all.
  Status setFreeform(std::string_view mean, std::string_view name,
                     const std::vector<ItemData>& values);
  // The same with texts, each a data atom of type 1.
  Status setFreeformTexts(std::string_view mean, std::string_view name,
                          const std::vector<std::string>& values);
  // Removes them.
  Status removeFreeform(std::string_view mean, std::string_view name);

  // Any code but "----" and "uuid", catalogue row or not: the data atoms of its items,
  // and setting them as given (none: removing them). A four-byte key is always a code
  // ("work" is the item work, not the row ©wrk), so every code can be reached.
  std::vector<ItemData> data(std::string_view code) const;
  Status setData(std::string_view code, const std::vector<ItemData>& values);

  // Chapters: from the chapter track when the file has one that reads, else from chpl.
  // After setChapters or removeChapters, the list that the save will write.
  Result<Chapters> chapters() const;
  // Writes the list as both kinds at save: a chpl and a new chapter track that replaces
  // any old one (a movie without a media track gets only the chpl). The track's text
  // samples go into a new mdat beside the new moov, so no media moves; the old track's
  // mdat, when it holds only that track's samples and nothing else points into it, is
  // typed free in the same commit (a later save reuses the room). Starts must rise strictly;
  // durations are not taken: each chapter lasts until the next, the last until the movie ends.
  // A first chapter that starts after 0 keeps its start in the track (an empty edit before
  // its samples, which ffmpeg and Apple's players honour). A list equal to what the file holds
  // (starts and titles) changes nothing; an empty list removes.
  //
  // What the file cannot hold as given is refused, never cut: MP4_REASON_INVALID_ARGUMENT
  // for starts that do not rise, a title that is not UTF-8 or longer than 65,535 bytes; and
  // with Status::detail saying what: a chapter at or after the movie's end (its length
  // named), a first start the movie's timescale (under 1000 a second) cannot place
  // (INVALID_ARGUMENT); more than kMaxChapterCount (100,000) chapters, titles whose samples pass
  // the 16 MiB a chapter list is read with, a chapter longer than a sample's 32-bit duration (about
  // 49 days), and without a media track more than 255 chapters or a title over 255 bytes (what a
  // chpl holds; with a track, the chpl holds the first 255, titles cut to 255 bytes)
  // (MP4_REASON_TOO_LARGE).
  Status setChapters(const std::vector<Chapter>& list);
  // Removes both kinds and the track's references.
  Status removeChapters();

  // QuickTime metadata, read from the moov on the first call. Every item whose key the
  // keys box names, the movie's first, then each track's in file order.
  std::vector<QuickTimeItem> quickTimeItems() const;
  // The first value of the key (by name, any namespace) in the movie's metadata (track
  // 0) or a track's; absent when there is none.
  std::optional<QuickTimeValue> quickTimeValue(std::string_view key, uint32_t trackId = 0) const;
  // Makes the key's items one item with this value (locale 0): text type 1; a signed
  // integer type 21 and an unsigned one type 22, each in the first of 1, 2, 4 and 8
  // bytes that holds it (exiftool reads 8 bytes of these types, not the fixed-width 74
  // and 78; ffprobe reads at most 4 of any); a double type 23 when a 32-bit float holds
  // it exactly, else 24; a cover its format's code; ItemData as given. A key the keys box lacks is
  // appended to it (namespace mdta), so that every index stays; the meta (plain form,
  // hdlr mdta) is made when the movie or the track has none. A value equal to what the
  // file holds changes nothing. Refused (MP4_REASON_INVALID_ARGUMENT) for an empty key or
  // one holding a NUL, text that is not UTF-8, a cover of no known format, a track the
  // file lacks; (MP4_REASON_MALFORMED) for a new key when the keys box does not read to
  // its end.
  Status setQuickTimeValue(std::string_view key, const QuickTimeValue& value, uint32_t trackId = 0);
  // The same with several values, in this order: one item of as many data atoms (a key
  // in several locales, given as ItemData of its locale). None is refused.
  Status setQuickTimeValues(std::string_view key, const std::vector<QuickTimeValue>& values,
                            uint32_t trackId = 0);
  // Removes the key's items; the key stays in the keys box, so that the others' indices
  // hold.
  Status removeQuickTimeKey(std::string_view key, uint32_t trackId = 0);

  // The XMP packet's bytes (its XML text, as stored): moov/udta's XMP_ box, else the
  // XMP uuid box (BE7ACFCB-97A9-42E8-9C71-999491E3AFAC) in moov/udta, else one at the top
  // level. Absent when the file has none (or moov/udta's box is empty: see removeXmp).
  std::optional<std::string> xmp() const;
  // Sets the packet as a whole, in the box it was read from in moov/udta, else as a new
  // XMP_ box there; an equal packet changes nothing. Top-level packet boxes are typed
  // free after the save's commit point: a crash before it leaves the old moov and the old
  // packet, after it the new moov, whose packet counts over a top-level one. Empty text
  // or a NUL refused (MP4_REASON_INVALID_ARGUMENT).
  Status setXmp(const std::string& packet);
  // Removes the packet from moov/udta; top-level packet boxes are typed free as setXmp
  // says, an empty XMP_ box left in moov/udta so that no crash state reads one of them.
  Status removeXmp();
  // The boxes the save writes or frees for the XMP packet's change, moov/udta's first;
  // none when the packet is unchanged.
  std::vector<XmpBox> xmpBoxes() const;

  // What the file plays (quorvane/properties.h), read from its moov on the first call.
  Result<MovieProperties> properties() const;

  // A field of several families (quorvane/field_homes.h: "title", "make", ...), as the
  // first family that holds it gives it: the item list, then the movie's QuickTime
  // keys, its text boxes, its assets. Absent when none does.
  std::optional<SharedFieldValue> field(std::string_view name) const;
  // Every family's value of the field, in that order.
  std::vector<SharedFieldValue> fieldEverywhere(std::string_view name) const;
  // Writes the field in each of `families` that the file already holds, so that no
  // reader of one sees an old value: the item list always (made when missing) where the
  // field has a row there; the QuickTime keys when the movie has any; a text box when
  // the movie's udta has any; an asset when it has any (its language and album track
  // number kept). A family the file lacks is never made. Absent removes the field from
  // each. Refused (MP4_REASON_INVALID_ARGUMENT, Status::detail saying why): an unknown
  // field, text that is not UTF-8 or holds a NUL, a location that is not ISO 6709, a
  // field none of the families given can hold in this file.
  Status setField(std::string_view name, const std::optional<std::string>& value,
                  Families families = kEveryFamily);

  // QuickTime user data (quorvane/user_data.h) of the movie (track 0) or of a track by
  // its id; after a set, what the save will write. A file open for reading holds only
  // the movie's udta: a track's loads its moov (within the size MP4Modify loads). No
  // such track: MP4_REASON_INVALID_ARGUMENT.
  Result<UserData> userData(uint32_t track = 0) const;
  // The tracks whose udta holds a text box or an asset, in moov order.
  Result<std::vector<TrackUserData>> trackUserData() const;
  // Makes the text boxes of this code ("\xa9nam", or "©nam" in UTF-8) one box of these
  // strings, in the place of the first of them (at the end of the udta when there is
  // none, the udta made when missing); none removes them. Strings equal to what the
  // file holds change nothing. Refused (MP4_REASON_INVALID_ARGUMENT, Status::detail
  // saying why): a code that does not start with ©, a language that is not three
  // lower-case letters, text that is not UTF-8, holds a NUL or passes 65535 bytes.
  Status setUserDataText(std::string_view code, const std::vector<LocalizedText>& strings,
                         uint32_t track = 0);
  // Makes the asset boxes of this code ("titl") these assets (each of that code, or of
  // an empty one), in the place of the first, as setUserDataText does; none removes
  // them. Refused as there, and for a part out of its range (Asset says which parts a
  // code has; a place's degrees, four-character entities, keywords of up to 254 bytes).
  Status setAssets(std::string_view code, const std::vector<Asset>& assets, uint32_t track = 0);

  // Commits the changes (nothing is written when nothing changed) and closes the file;
  // a file open for reading is only closed.
  Status save();
  // Closes without saving.
  void close();

  // Saves several files together, each as save() would (and with the same guarantee
  // for each file: a crash leaves it old or new, a failure leaves it as it was), their
  // barriers shared so that the batch costs about the barriers of one save
  // (MP4CloseMany). A file that fails does not stop the others. Gives each file's
  // status, in order; a null pointer or a closed file is MP4_REASON_INVALID_ARGUMENT.
  // Every file is closed afterwards, unless even the statuses cannot be allocated:
  // then nothing is saved or closed and the result is empty (MP4_REASON_NO_MEMORY). The files stay
  // open until all are saved, one descriptor each.
  static std::vector<Status> saveAll(const std::vector<TagFile*>& files);

  // The engine handle, for the record's per-handle operations (readTagsOfHandle and
  // the like) on this same open file; owned by this object.
  MP4FileHandle handle() const { return handle_; }

 private:
  TagFile(MP4FileHandle handle, bool editable) : handle_(handle), editable_(editable) {}

  MP4FileHandle handle_ = nullptr;
  bool editable_ = false;
};

}  // namespace quorvane

#endif  // QUORVANE_EDIT_H
