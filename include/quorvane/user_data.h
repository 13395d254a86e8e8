// QuickTime user data: the boxes of moov/udta (and of a track's udta) beside the item
// list. Two kinds are read and written:
//   - the QuickTime text boxes, whose code starts with the byte 0xA9 ("\xa9nam" title,
//     "\xa9ART" artist, "\xa9day" date, "\xa9xyz" location, "\xa9mak" make, ...): one or
//     more strings, each with its language;
//   - the 3GPP asset boxes (titl, auth, perf, gnre, dscp, cprt, albm, yrrc, kywd, loci,
//     rtng, clsf): one language each, a file holding one box per language.
// Every other child of a udta (the item list's meta, chpl, a maker's boxes) keeps its
// bytes, as does every box no call changed.
//
// Languages are ISO 639-2 codes of three lower-case letters ("eng", "und" for none
// given). A text box's string may carry a Macintosh language code instead (below
// 0x400); it reads as the ISO code of that language (0 is "eng"), or as "und" for a
// code without one.
//
// Text reads as UTF-8; a text box's string that is not valid UTF-8 under a Macintosh
// language code reads as Mac OS Roman, as QuickTime wrote it; an asset's UTF-16 string
// (byte-order mark first) reads converted. Written text is UTF-8 with an ISO language
// code, which tells readers so.
#ifndef QUORVANE_USER_DATA_H
#define QUORVANE_USER_DATA_H

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "quorvane/export.h"

namespace quorvane {

// One string of a QuickTime text box.
struct LocalizedText {
  std::string text = {};         // UTF-8
  std::string language = "und";  // ISO 639-2
  // Equal when both parts are.
  bool operator==(const LocalizedText&) const = default;
};

// A QuickTime text box: its code and its strings in file order.
struct UserDataText {
  std::string code = {};                    // the four bytes on disk ("\xa9nam")
  std::vector<LocalizedText> strings = {};  // at least one
  // Equal when both parts are.
  bool operator==(const UserDataText&) const = default;
};

// The point of a loci box. Degrees and metres, kept to 1/65536.
struct AssetPlace {
  uint8_t role = 0;        // 0 shooting location, 1 real location, 2 fictional location
  double longitude = 0;    // -180 to 180, east positive
  double latitude = 0;     // -90 to 90, north positive
  double altitude = 0;     // metres above sea level
  std::string body = {};   // astronomical body ("earth")
  std::string notes = {};  // additional notes
  // Equal when every part is.
  bool operator==(const AssetPlace&) const = default;
};

// A 3GPP asset box. Which parts it has follows its code (assetLayout):
//   titl auth perf gnre dscp cprt: language, text
//   albm: language, text, and the track number when it has one
//   yrrc: year
//   kywd: language, keywords
//   loci: language, text (the place's name), place
//   rtng: entity, criteria, language, text (rating information)
//   clsf: entity, table, language, text (classification information)
// The other parts are empty or 0.
struct Asset {
  std::string code = {};                   // "titl"
  std::string language = "und";            // ISO 639-2; "und" for yrrc
  std::string text = {};                   // the string (loci: the place's name)
  std::optional<uint8_t> track = {};       // albm's track number
  uint16_t year = 0;                       // yrrc
  std::vector<std::string> keywords = {};  // kywd's
  AssetPlace place = {};                   // loci's
  std::string entity = {};    // four characters: rtng's rating entity ("BBFC"), clsf's entity
  std::string criteria = {};  // four characters: rtng's rating criteria
  uint16_t table = 0;         // clsf's classification table
  // Equal when every part is.
  bool operator==(const Asset&) const = default;
};

// The parts an asset box holds, by the layouts of its code.
enum class AssetLayout : uint8_t { Text, Album, Year, Keywords, Place, Rating, Classification };

// The layout of an asset box's code; absent for a code that is no asset box.
QUORVANE_API std::optional<AssetLayout> assetLayout(std::string_view code);

// The text boxes and asset boxes of one udta, each in file order, and the codes of its
// other children (kept as they are).
struct UserData {
  std::vector<UserDataText> texts = {};  // QuickTime text boxes
  std::vector<Asset> assets = {};        // 3GPP asset boxes
  std::vector<std::string> others = {};  // the codes of the other children
  // Whether it holds no text box and no asset.
  bool empty() const { return texts.empty() && assets.empty(); }
};

// A track's user data.
struct TrackUserData {
  uint32_t track = 0;  // its id
  UserData data = {};  // its udta's
};

}  // namespace quorvane

#endif  // QUORVANE_USER_DATA_H
