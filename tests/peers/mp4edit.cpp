// mp4edit: a command-line driver over the public container API (quorvane/mp4.h)
// for the peer interoperability tests.
//
//   mp4edit FILE dump-json                 MP4Read, print tags and items as JSON
//   mp4edit FILE optimize                  MP4Optimize
//   mp4edit FILE save-loop N [PAUSE_MS]    N saves: title "Save R", a comment of
//                                          commentLength(R) bytes (slots and appends),
//                                          PAUSE_MS between two saves
//   mp4edit FILE watch STOPFILE            MP4Read the file in a loop until STOPFILE
//                                          exists; print the reads whose title and
//                                          comment are one save's, and the others
//   mp4edit [--no-barriers] [--read-only] [--hold-ms=N] FILE OP...
//       set NAME=VALUE                     tag member (names as in MP4Tags)
//       remove NAME                        member set to null
//       add-art TYPE PATH                  TYPE: undefined bmp gif jpeg png
//       set-art INDEX TYPE PATH
//       remove-art INDEX
//       add-item CODE TYPECODE VALUE       one data atom; VALUE text or hex:..
//       add-freeform MEAN NAME TYPECODE VALUE
//       remove-freeform MEAN NAME [N]      every match, or only the N-th
//   Ops run in order on one handle (tags fetched once, stored once after the
//   last tag op); then MP4Close.
//
// Exit status: 0 done, 1 usage or open failure, 2 an API call returned false,
// 3 MP4Close returned false. Failures print the library's reason.
#include <quorvane/mp4.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace {

// ---- member table ----------------------------------------------------------

enum class Kind { Text, U8, U16, U32, U64, Track, Disk };

// One row of the table that drives both output and editing. The kind tells which type the pointer
// from get refers to and which one of the setters is filled in; the others stay null, so a call
// must always pick the setter by kind. tagsJson reads through get, and setMember writes through
// the setter.
struct Member {
  const char* name;
  Kind kind;
  // Returns the address of the tag's value, or null when the tag is absent. The type is erased so
  // that members of different types fit one table.
  const void* (*get)(const MP4Tags*);
  bool (*setText)(const MP4Tags*, const char*) = nullptr;
  bool (*setU8)(const MP4Tags*, const uint8_t*) = nullptr;
  bool (*setU16)(const MP4Tags*, const uint16_t*) = nullptr;
  bool (*setU32)(const MP4Tags*, const uint32_t*) = nullptr;
  bool (*setU64)(const MP4Tags*, const uint64_t*) = nullptr;
  bool (*setTrack)(const MP4Tags*, const MP4TagTrack*) = nullptr;
  bool (*setDisk)(const MP4Tags*, const MP4TagDisk*) = nullptr;
};

// The member pointer is a template argument, not a parameter, so each instantiation is a plain
// function without state, and its address can be stored in a row.
template <auto Field>
const void* get(const MP4Tags* tags) {
  return tags->*Field;
}

// Builds a row for a text member. The first three fields are set by position and the setter by
// name, so the row can't end up with a setter in the wrong slot. The number builders below follow
// the same pattern for their widths.
template <auto Field>
Member text(const char* n, bool (*s)(const MP4Tags*, const char*)) {
  Member m{n, Kind::Text, get<Field>};
  m.setText = s;
  return m;
}
template <auto Field>
Member u8(const char* n, bool (*s)(const MP4Tags*, const uint8_t*)) {
  Member m{n, Kind::U8, get<Field>};
  m.setU8 = s;
  return m;
}
template <auto Field>
Member u16(const char* n, bool (*s)(const MP4Tags*, const uint16_t*)) {
  Member m{n, Kind::U16, get<Field>};
  m.setU16 = s;
  return m;
}
template <auto Field>
Member u32(const char* n, bool (*s)(const MP4Tags*, const uint32_t*)) {
  Member m{n, Kind::U32, get<Field>};
  m.setU32 = s;
  return m;
}
template <auto Field>
Member u64(const char* n, bool (*s)(const MP4Tags*, const uint64_t*)) {
  Member m{n, Kind::U64, get<Field>};
  m.setU64 = s;
  return m;
}
// Track and disk need no template, as each kind has a single member.
Member track() {
  Member m{"track", Kind::Track, get<&MP4Tags::track>};
  m.setTrack = MP4TagsSetTrack;
  return m;
}
Member disk() {
  Member m{"disk", Kind::Disk, get<&MP4Tags::disk>};
  m.setDisk = MP4TagsSetDisk;
  return m;
}

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// names are what set and remove accept, and the order of the rows is the order of the keys in the
// JSON output.
const std::vector<Member>& members() {
  static const std::vector<Member> table = {
      text<&MP4Tags::name>("name", MP4TagsSetName),
      text<&MP4Tags::artist>("artist", MP4TagsSetArtist),
      text<&MP4Tags::albumArtist>("albumArtist", MP4TagsSetAlbumArtist),
      text<&MP4Tags::album>("album", MP4TagsSetAlbum),
      text<&MP4Tags::grouping>("grouping", MP4TagsSetGrouping),
      text<&MP4Tags::composer>("composer", MP4TagsSetComposer),
      text<&MP4Tags::comments>("comments", MP4TagsSetComments),
      text<&MP4Tags::genre>("genre", MP4TagsSetGenre),
      u16<&MP4Tags::genreType>("genreType", MP4TagsSetGenreType),
      text<&MP4Tags::releaseDate>("releaseDate", MP4TagsSetReleaseDate),
      track(),
      disk(),
      u16<&MP4Tags::tempo>("tempo", MP4TagsSetTempo),
      u8<&MP4Tags::compilation>("compilation", MP4TagsSetCompilation),
      text<&MP4Tags::tvShow>("tvShow", MP4TagsSetTVShow),
      text<&MP4Tags::tvNetwork>("tvNetwork", MP4TagsSetTVNetwork),
      text<&MP4Tags::tvEpisodeID>("tvEpisodeID", MP4TagsSetTVEpisodeID),
      u32<&MP4Tags::tvSeason>("tvSeason", MP4TagsSetTVSeason),
      u32<&MP4Tags::tvEpisode>("tvEpisode", MP4TagsSetTVEpisode),
      text<&MP4Tags::description>("description", MP4TagsSetDescription),
      text<&MP4Tags::longDescription>("longDescription", MP4TagsSetLongDescription),
      text<&MP4Tags::lyrics>("lyrics", MP4TagsSetLyrics),
      text<&MP4Tags::sortName>("sortName", MP4TagsSetSortName),
      text<&MP4Tags::sortArtist>("sortArtist", MP4TagsSetSortArtist),
      text<&MP4Tags::sortAlbumArtist>("sortAlbumArtist", MP4TagsSetSortAlbumArtist),
      text<&MP4Tags::sortAlbum>("sortAlbum", MP4TagsSetSortAlbum),
      text<&MP4Tags::sortComposer>("sortComposer", MP4TagsSetSortComposer),
      text<&MP4Tags::sortTVShow>("sortTVShow", MP4TagsSetSortTVShow),
      text<&MP4Tags::copyright>("copyright", MP4TagsSetCopyright),
      text<&MP4Tags::encodingTool>("encodingTool", MP4TagsSetEncodingTool),
      text<&MP4Tags::encodedBy>("encodedBy", MP4TagsSetEncodedBy),
      text<&MP4Tags::purchaseDate>("purchaseDate", MP4TagsSetPurchaseDate),
      u8<&MP4Tags::podcast>("podcast", MP4TagsSetPodcast),
      text<&MP4Tags::keywords>("keywords", MP4TagsSetKeywords),
      text<&MP4Tags::category>("category", MP4TagsSetCategory),
      u8<&MP4Tags::hdVideo>("hdVideo", MP4TagsSetHDVideo),
      u8<&MP4Tags::mediaType>("mediaType", MP4TagsSetMediaType),
      u8<&MP4Tags::contentRating>("contentRating", MP4TagsSetContentRating),
      u8<&MP4Tags::gapless>("gapless", MP4TagsSetGapless),
      text<&MP4Tags::iTunesAccount>("iTunesAccount", MP4TagsSetITunesAccount),
      u8<&MP4Tags::iTunesAccountType>("iTunesAccountType", MP4TagsSetITunesAccountType),
      u32<&MP4Tags::iTunesCountry>("iTunesCountry", MP4TagsSetITunesCountry),
      u32<&MP4Tags::contentID>("contentID", MP4TagsSetContentID),
      u32<&MP4Tags::artistID>("artistID", MP4TagsSetArtistID),
      u64<&MP4Tags::playlistID>("playlistID", MP4TagsSetPlaylistID),
      u32<&MP4Tags::genreID>("genreID", MP4TagsSetGenreID),
      u32<&MP4Tags::composerID>("composerID", MP4TagsSetComposerID),
      text<&MP4Tags::xid>("xid", MP4TagsSetXID),
  };
  return table;
}

// Null means an unknown name, which edit answers with the usage text.
const Member* findMember(std::string_view name) {
  for (const Member& m : members())
    if (name == m.name) return &m;
  return nullptr;
}

// The caller must name the type that belongs to the member's kind; the cast from an untyped
// pointer can't check it.
template <typename T>
const T* fieldOf(const MP4Tags* tags, const Member& m) {
  return static_cast<const T*>(m.get(tags));
}

// ---- JSON output -------------------------------------------------------------

// Length of the valid UTF-8 sequence at s[i], or 0.
size_t utf8Length(std::string_view s, size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The leading bits give the length. For 0xC3, shifting by five leaves 6, so two bytes; for 0xE2,
  // shifting by four leaves 14, so three. A continuation byte such as 0x80 matches none of the
  // patterns and gives 0.
  size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
  // Refuses a sequence cut off by the end of the text, and the lead bytes 0xC0 and 0xC1, which
  // could only spell ASCII characters in a needlessly long form.
  if (n == 0 || i + n > s.size() || (n == 2 && b < 0xC2)) return 0;
  // Continuation bytes have 10 as their top two bits, which is 2 after the shift.
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return 0;
  return n;
}

// A JSON string; bytes that are not UTF-8 become U+FFFD.
std::string quote(std::string_view s) {
  std::string out = "\"";
  // The loop has no step of its own: each branch moves on by what it consumed, one byte or a whole
  // sequence.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (size_t n = utf8Length(s, i)) {
      out.append(s.substr(i, n));
      i += n;
    } else {
      // Only the offending byte is replaced and the scan goes on with the next one. The bytes C3
      // 28 thus become the replacement character followed by an opening parenthesis.
      out += "\\ufffd";
      ++i;
    }
  }
  return out + "\"";
}

// High half first, so the byte 169 becomes "a9". With a length of 0 the pointer is never read and
// may be null.
std::string hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Item codes are Latin-1 on disk (0xA9 for the copyright sign).
std::string latin1ToUtf8(const char* s) {
  std::string out;
  for (; s && *s; ++s) {
    const auto c = static_cast<unsigned char>(*s);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      // Two bytes cover the upper half of Latin-1. For 0xA9 the top two bits give 0xC2 and the
      // lower six give 0xA9, so the result is C2 A9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::string tagsJson(const MP4Tags* tags) {
  std::string out = "{";
  const char* sep = "";
  for (const Member& m : members()) {
    // Left empty, it marks an absent member. A text that is present but empty is no clash, because
    // quote turns it into two quotation marks.
    std::string value;
    switch (m.kind) {
      case Kind::Text:
        if (auto v = fieldOf<char>(tags, m)) value = quote(v);
        break;
      case Kind::U8:
        if (auto v = fieldOf<uint8_t>(tags, m)) value = std::to_string(*v);
        break;
      case Kind::U16:
        if (auto v = fieldOf<uint16_t>(tags, m)) value = std::to_string(*v);
        break;
      case Kind::U32:
        if (auto v = fieldOf<uint32_t>(tags, m)) value = std::to_string(*v);
        break;
      case Kind::U64:
        if (auto v = fieldOf<uint64_t>(tags, m)) value = std::to_string(*v);
        break;
      case Kind::Track:
        if (auto v = fieldOf<MP4TagTrack>(tags, m))
          value = "[" + std::to_string(v->index) + ", " + std::to_string(v->total) + "]";
        break;
      case Kind::Disk:
        if (auto v = fieldOf<MP4TagDisk>(tags, m))
          value = "[" + std::to_string(v->index) + ", " + std::to_string(v->total) + "]";
        break;
    }
    if (value.empty()) continue;
    out += sep + quote(m.name) + ": " + value;
    // The separator is empty until a first member has been written, so skipped members leave no
    // stray comma.
    sep = ", ";
  }
  return out + "}";
}

std::string artworkJson(const MP4Tags* tags) {
  std::string out = "[";
  for (uint32_t i = 0; i < tags->artworkCount; ++i) {
    const MP4TagArtwork& art = tags->artwork[i];
    if (i) out += ", ";
    // The type is printed as its number, and the image bytes as hex, so that JSON can carry them
    // unchanged.
    out += "{\"type\": " + std::to_string(art.type) + ", \"hex\": \"" +
           hex(static_cast<const uint8_t*>(art.data), art.size) + "\"}";
  }
  return out + "]";
}

std::string itemsJson(const MP4ItmfItemList* list) {
  std::string out = "[";
  // A null list gives an empty array. The check is part of the condition, so the size is never
  // read through null.
  for (uint32_t i = 0; list && i < list->size; ++i) {
    const MP4ItmfItem& item = list->elements[i];
    if (i) out += ",\n  ";
    out += "{\"code\": " + quote(latin1ToUtf8(item.code));
    // Mean and name appear only when the item has them, so a consumer can tell freeform items from
    // the others by these keys.
    if (item.mean) out += ", \"mean\": " + quote(item.mean);
    if (item.name) out += ", \"name\": " + quote(item.name);
    out += ", \"data\": [";
    for (uint32_t k = 0; k < item.dataList.size; ++k) {
      const MP4ItmfData& d = item.dataList.elements[k];
      if (k) out += ", ";
      out += "{\"typeSetIdentifier\": " + std::to_string(d.typeSetIdentifier) +
             ", \"typeCode\": " + std::to_string(d.typeCode) +
             ", \"locale\": " + std::to_string(d.locale) + ", \"hex\": \"" +
             hex(d.value, d.valueSize) + "\"}";
    }
    out += "]}";
  }
  return out + "]";
}

int dumpJson(const char* path) {
  MP4FileHandle file = MP4Read(path);
  if (file == MP4_INVALID_FILE_HANDLE) {
    std::fprintf(stderr, "mp4edit: cannot read %s\n", path);
    return 1;
  }
  const MP4Tags* tags = MP4TagsAlloc();
  // A failed fetch does not end the dump; it is reported in the output, next to the items, which
  // are read independently of the tags.
  const bool fetched = MP4TagsFetch(tags, file);
  MP4ItmfItemList* items = MP4ItmfGetItems(file);
  std::printf("{\"fetched\": %s,\n \"tags\": %s,\n \"artwork\": %s,\n \"items\": %s}\n",
              fetched ? "true" : "false", tagsJson(tags).c_str(), artworkJson(tags).c_str(),
              itemsJson(items).c_str());
  // Both objects are released before the handle is closed; their texts have already been copied
  // into the output.
  MP4ItmfItemListFree(items);
  MP4TagsFree(tags);
  return MP4Close(file, 0) ? 0 : 3;
}

// ---- editing -------------------------------------------------------------------

std::optional<uint64_t> number(std::string_view s) {
  // The largest 64-bit value, 18446744073709551615, has 20 digits, so anything longer is refused,
  // even if it is only padded with zeros. Signs and spaces fail the digit test below.
  if (s.empty() || s.size() > 20) return std::nullopt;
  uint64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    const uint64_t next = v * 10 + static_cast<uint64_t>(c - '0');
    // Detects overflow by undoing the step. With v at 1844674407370955161 and the digit 6 the sum
    // wraps to 0, and 0 / 10 is not v.
    if (next / 10 != v) return std::nullopt;
    v = next;
  }
  return v;
}

// Reads INDEX/TOTAL, so "3/12" gives 3 and 12. Both halves are required, as an empty half is no
// number, and each must fit 16 bits. Use 0 for an unknown total, as in "3/0".
std::optional<std::pair<uint16_t, uint16_t>> pair16(std::string_view s) {
  const size_t slash = s.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  auto a = number(s.substr(0, slash));
  auto b = number(s.substr(slash + 1));
  if (!a || !b || *a > 0xFFFF || *b > 0xFFFF) return std::nullopt;
  return std::pair<uint16_t, uint16_t>(static_cast<uint16_t>(*a), static_cast<uint16_t>(*b));
}

// Sets (value given) or removes (no value) one member; nullopt on bad input.
std::optional<bool> setMember(const MP4Tags* tags, const Member& m,
                              const std::optional<std::string>& value) {
  // The two levels of the result lead to different exits: no value at all means the input was
  // malformed and ends in the usage text, while false means that the library refused a well-formed
  // value.
  const bool clear = !value;
  std::optional<uint64_t> n;
  // Only plain numbers are parsed here. Text is taken as it is, and track and disk have their own
  // form with a slash.
  if (!clear && m.kind != Kind::Text && m.kind != Kind::Track && m.kind != Kind::Disk) {
    n = number(*value);
    if (!n) return std::nullopt;
  }
  switch (m.kind) {
    case Kind::Text:
      return m.setText(tags, clear ? nullptr : value->c_str());
    case Kind::U8: {
      // The range is checked before narrowing; otherwise 300 would be stored as 44.
      if (n && *n > 0xFF) return std::nullopt;
      // The 0 is a filler for the case of removal, where the setter gets null and this value is
      // never looked at.
      const uint8_t v = static_cast<uint8_t>(n.value_or(0));
      return m.setU8(tags, clear ? nullptr : &v);
    }
    case Kind::U16: {
      if (n && *n > 0xFFFF) return std::nullopt;
      const uint16_t v = static_cast<uint16_t>(n.value_or(0));
      return m.setU16(tags, clear ? nullptr : &v);
    }
    case Kind::U32: {
      if (n && *n > 0xFFFFFFFFu) return std::nullopt;
      const uint32_t v = static_cast<uint32_t>(n.value_or(0));
      return m.setU32(tags, clear ? nullptr : &v);
    }
    case Kind::U64: {
      const uint64_t v = n.value_or(0);
      return m.setU64(tags, clear ? nullptr : &v);
    }
    case Kind::Track:
    case Kind::Disk: {
      std::pair<uint16_t, uint16_t> p{0, 0};
      // When removing, the pair stays at 0/0 and is not passed on; null is what clears the member.
      if (!clear) {
        auto parsed = pair16(*value);
        if (!parsed) return std::nullopt;
        p = *parsed;
      }
      if (m.kind == Kind::Track) {
        const MP4TagTrack t{p.first, p.second};
        return m.setTrack(tags, clear ? nullptr : &t);
      }
      const MP4TagDisk d{p.first, p.second};
      return m.setDisk(tags, clear ? nullptr : &d);
    }
  }
  return std::nullopt;
}

std::optional<MP4TagArtworkType> artType(std::string_view s) {
  if (s == "undefined") return MP4_ART_UNDEFINED;
  if (s == "bmp") return MP4_ART_BMP;
  if (s == "gif") return MP4_ART_GIF;
  if (s == "jpeg") return MP4_ART_JPEG;
  if (s == "png") return MP4_ART_PNG;
  return std::nullopt;
}

std::optional<std::vector<uint8_t>> readAll(const char* path) {
  std::ifstream in(path, std::ios::binary);
  // A file that can't be opened gives no value, while an empty file gives an empty vector.
  if (!in) return std::nullopt;
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// "hex:00ff.." or plain text.
std::optional<std::vector<uint8_t>> valueBytes(std::string_view s) {
  // substr stops at the end of a short text, so values of fewer than four characters are handled
  // too. Anything without the prefix is taken byte for byte, which means plain text can't itself
  // start with "hex:".
  if (s.substr(0, 4) != "hex:") return std::vector<uint8_t>(s.begin(), s.end());
  s.remove_prefix(4);
  // Every byte needs two digits. The prefix with nothing after it is accepted and gives no bytes.
  if (s.size() % 2) return std::nullopt;
  std::vector<uint8_t> out;
  for (size_t i = 0; i < s.size(); i += 2) {
    auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int hi = digit(s[i]), lo = digit(s[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // Upper and lower case may be mixed: "hex:0fA9" gives the bytes 15 and 169.
    out.push_back(static_cast<uint8_t>(hi * 16 + lo));
  }
  return out;
}

// Uses malloc because the text is handed over to an item that MP4ItmfItemFree releases later. The
// terminator is added here, as a string_view need not have one.
char* copyText(std::string_view s) {
  char* out = static_cast<char*>(std::malloc(s.size() + 1));
  if (!out) return nullptr;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return out;
}

// Item codes come in as UTF-8 on the command line; the API wants Latin-1.
std::string utf8ToLatin1(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    // These two lead bytes cover U+0080 to U+00FF. C2 A9 becomes A9, since the low two bits of the
    // lead supply the top of the result and the second byte its lower six bits. Other bytes are
    // copied unchanged, so a code that is already plain ASCII passes through as it is.
    if ((c == 0xC2 || c == 0xC3) && i + 1 < s.size()) {
      out += static_cast<char>(((c & 0x03) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3F));
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

bool addItem(MP4FileHandle file, std::string_view code, const char* mean, const char* name,
             std::string_view typeCode, std::string_view value) {
  // Both inputs are checked before the item is allocated, so a refusal has nothing to free. The
  // caller sees the same false as for a failed library call.
  auto type = number(typeCode);
  auto bytes = valueBytes(value);
  if (!type || *type > 255 || !bytes) return false;
  MP4ItmfItem* item = MP4ItmfItemAlloc(utf8ToLatin1(code).c_str(), 1);
  if (!item) return false;
  // Only freeform items have a mean and a name; add-item passes null for both.
  if (mean) item->mean = copyText(mean);
  if (name) item->name = copyText(name);
  MP4ItmfData& d = item->dataList.elements[0];
  d.typeCode = static_cast<MP4ItmfBasicType>(*type);
  d.valueSize = static_cast<uint32_t>(bytes->size());
  // An empty value keeps the pointer that the allocation gave and only has its size set to 0.
  if (!bytes->empty()) {
    d.value = static_cast<uint8_t*>(std::malloc(bytes->size()));
    if (d.value) std::memcpy(d.value, bytes->data(), bytes->size());
  }
  const bool ok = MP4ItmfAddItem(file, item);
  // The item still belongs to this function after the add, so it is freed whether or not that
  // succeeded.
  MP4ItmfItemFree(item);
  return ok;
}

bool removeFreeform(MP4FileHandle file, const char* mean, const char* name,
                    std::optional<uint64_t> which) {
  MP4ItmfItemList* list = MP4ItmfGetItemsByMeaning(file, mean, name);
  if (!list) return false;
  // No match at all counts as a failure, so a test notices when it removes something that is not
  // there.
  bool ok = list->size > 0;
  // Without an index every match goes. The removal stands before the && on purpose: it is tried
  // for each match even after an earlier one failed, and one failure makes the whole result false.
  for (uint32_t i = 0; i < list->size; ++i)
    if (!which || *which == i) ok = MP4ItmfRemoveItem(file, &list->elements[i]) && ok;
  // The index counts from 0, so with two matches 2 is already out of range. Nothing was removed
  // then, and that must not pass as success.
  if (which && *which >= list->size) ok = false;
  MP4ItmfItemListFree(list);
  return ok;
}

// State shared by the ops of one run. The tags are fetched when the first tag op asks for them, so
// a run with item ops alone neither fetches nor stores tags.
struct Editor {
  MP4FileHandle file;
  const MP4Tags* tags = nullptr;
  bool tagsChanged = false;

  // Later calls return the same object, so the changes of several ops add up until edit stores
  // them once. The object is freed in edit, not here.
  const MP4Tags* fetched() {
    if (!tags) {
      tags = MP4TagsAlloc();
      MP4TagsFetch(tags, file);
    }
    return tags;
  }
};

const char* lastReason() { return MP4ReasonText(MP4GetLastReason()); }

// Runs through seven lengths, from 100 in round 0 to 5500 in round 6, and starts again at 100 in
// round 7. It depends on the round alone, which lets watch work out the expected length from the
// title it read.
size_t commentLength(unsigned long round) { return 100 + (round % 7) * 900; }

int saveLoop(const char* path, unsigned long rounds, unsigned long pauseMs) {
  for (unsigned long r = 0; r < rounds; ++r) {
    // The pause lies between saves, so the first starts at once.
    if (r > 0) std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    MP4FileHandle file = MP4Modify(path, 0);
    if (!file) {
      std::fprintf(stderr, "mp4edit: cannot open %s: %s\n", path, lastReason());
      return 1;
    }
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, file);
    // Title and comment both derive from the round number. A reader that finds them out of step
    // has seen parts of two different saves.
    const std::string name = "Save " + std::to_string(r);
    const std::string comment(commentLength(r), 'c');
    MP4TagsSetName(tags, name.c_str());
    MP4TagsSetComments(tags, comment.c_str());
    const bool stored = MP4TagsStore(tags, file);
    MP4TagsFree(tags);
    // Closing comes first in the condition, so the handle is closed even when the store failed.
    // Either failure ends the loop.
    if (!MP4Close(file, 0) || !stored) {
      std::fprintf(stderr, "mp4edit: save %lu failed: %s\n", r, lastReason());
      return 3;
    }
  }
  return 0;
}

int watch(const char* path, const char* stopFile) {
  unsigned long whole = 0, mixed = 0, failed = 0;
  // The stop file is tested by opening it, once before each read. Its content does not matter.
  while (!std::ifstream(stopFile)) {
    MP4FileHandle file = MP4Read(path);
    if (!file) {
      ++failed;
      std::fprintf(stderr, "mp4edit: read failed: %s\n", lastReason());
      // A failed read is counted and the loop goes on, so one failure does not hide what later
      // reads would find.
      continue;
    }
    const MP4Tags* tags = MP4TagsAlloc();
    MP4TagsFetch(tags, file);
    // Name and comment length are taken out before the tags are freed, because their pointers lead
    // into the tags object.
    const std::string name = tags->name ? tags->name : "";
    const size_t comment = tags->comments ? std::strlen(tags->comments) : 0;
    MP4TagsFree(tags);
    MP4Close(file, 0);
    // rfind with position 0 tests for the prefix. For "Save 8" the number after five characters is
    // 8, and commentLength(8) is 1000, so a comment of any other length makes the read a mixed
    // one.
    const bool one = name.rfind("Save ", 0) == 0 &&
                     comment == commentLength(std::strtoul(name.c_str() + 5, nullptr, 10));
    // The title "Start" counts as whole whatever its comment. The condition picks the counter, and
    // the increment applies to the one picked.
    ++(one || name == "Start" ? whole : mixed);
  }
  std::printf("{\"whole\": %lu, \"mixed\": %lu, \"failed\": %lu}\n", whole, mixed, failed);
  // Mixed or failed reads do not change the exit status; whoever started the watch has to judge
  // the printed counts.
  return 0;
}

// Returns the exit status for wrong usage, so callers can print and leave in one statement.
int usage() {
  std::fprintf(stderr,
               "usage: mp4edit FILE dump-json | FILE optimize |\n"
               "       mp4edit FILE save-loop N | FILE watch STOPFILE |\n"
               "       mp4edit [--no-barriers] [--read-only] [--hold-ms=N] FILE OP...\n");
  return 1;
}

int edit(int argc, char** argv) {
  uint32_t flags = 0;
  bool readOnly = false;
  unsigned long holdMs = 0;  // how long to keep the handle open before MP4Close
  int i = 1;
  // Options must stand before FILE, as the loop ends at the first argument that does not start
  // with two dashes.
  for (; i < argc && argv[i][0] == '-' && argv[i][1] == '-'; ++i) {
    if (std::strcmp(argv[i], "--no-barriers") == 0)
      flags |= MP4_MODIFY_NO_BARRIERS;
    else if (std::strcmp(argv[i], "--read-only") == 0)
      readOnly = true;
    else if (std::strncmp(argv[i], "--hold-ms=", 10) == 0)
      holdMs = std::strtoul(argv[i] + 10, nullptr, 10);
    else
      return usage();
  }
  if (i >= argc) return usage();
  const char* path = argv[i++];
  // The modify flags have no effect together with --read-only, since MP4Read takes none.
  Editor ed{readOnly ? MP4Read(path) : MP4Modify(path, flags)};
  if (ed.file == MP4_INVALID_FILE_HANDLE) {
    std::fprintf(stderr, "mp4edit: cannot open %s: %s\n", path, lastReason());
    return 1;
  }
  int status = 0;
  // Records the failure without ending the run: the ops after it are still carried out, and the
  // status stays 2 even if they succeed.
  auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "mp4edit: %s failed: %s\n", what.c_str(), lastReason());
    status = 2;
  };
  // Looks ahead from the current op. Past the end it gives null, so an op with too few arguments
  // matches none of the branches and ends in the usage text.
  auto arg = [&](int k) -> const char* { return i + k < argc ? argv[i + k] : nullptr; };
  while (i < argc && status != 1) {
    const std::string_view op = argv[i];
    if ((op == "set" || op == "remove") && arg(1)) {
      std::string assignment = arg(1);
      std::optional<std::string> value;
      if (op == "set") {
        // Splits at the first equals sign, so "name=a=b" sets the name to "a=b". With nothing
        // after the sign the value is an empty text, which is not the same as remove.
        const size_t eq = assignment.find('=');
        if (eq == std::string::npos) return usage();
        value = assignment.substr(eq + 1);
        assignment.resize(eq);
      }
      const Member* m = findMember(assignment);
      if (!m) return usage();
      auto ok = setMember(ed.fetched(), *m, value);
      if (!ok) return usage();
      if (!*ok) fail(std::string(op) + " " + assignment);
      // Set even if the setter failed, so the changes that did succeed are still stored.
      ed.tagsChanged = true;
      i += 2;
    } else if (op == "add-art" && arg(2)) {
      auto type = artType(arg(1));
      auto bytes = readAll(arg(2));
      if (!type || !bytes) return usage();
      // The artwork struct only points at the bytes, so the vector has to live until the call
      // below has returned.
      MP4TagArtwork art{bytes->data(), static_cast<uint32_t>(bytes->size()), *type};
      if (!MP4TagsAddArtwork(ed.fetched(), &art)) fail("add-art");
      ed.tagsChanged = true;
      i += 3;
    } else if (op == "set-art" && arg(3)) {
      auto index = number(arg(1));
      auto type = artType(arg(2));
      auto bytes = readAll(arg(3));
      // The index is compared with the 32-bit limit before it is narrowed; a larger one would
      // otherwise wrap to some other picture.
      if (!index || *index > UINT32_MAX || !type || !bytes) return usage();
      MP4TagArtwork art{bytes->data(), static_cast<uint32_t>(bytes->size()), *type};
      if (!MP4TagsSetArtwork(ed.fetched(), static_cast<uint32_t>(*index), &art)) fail("set-art");
      ed.tagsChanged = true;
      i += 4;
    } else if (op == "remove-art" && arg(1)) {
      auto index = number(arg(1));
      if (!index || *index > UINT32_MAX) return usage();
      if (!MP4TagsRemoveArtwork(ed.fetched(), static_cast<uint32_t>(*index))) fail("remove-art");
      ed.tagsChanged = true;
      i += 2;
    } else if (op == "add-item" && arg(3)) {
      if (!addItem(ed.file, arg(1), nullptr, nullptr, arg(2), arg(3))) fail("add-item");
      i += 4;
    } else if (op == "add-freeform" && arg(4)) {
      // "----" is the code that freeform items share; mean and name tell them apart.
      if (!addItem(ed.file, "----", arg(1), arg(2), arg(3), arg(4))) fail("add-freeform");
      i += 5;
    } else if (op == "remove-freeform" && arg(2)) {
      std::optional<uint64_t> which;
      int used = 3;
      // The index is optional and recognised by being a number. No op name is one, so in
      // "remove-freeform M N set name=x" the word "set" is left for the next round of the loop.
      if (arg(3) && number(arg(3))) {
        which = number(arg(3));
        used = 4;
      }
      if (!removeFreeform(ed.file, arg(1), arg(2), which)) fail("remove-freeform");
      i += used;
    } else {
      // Tag changes gathered so far are dropped here, because storing them happens only after the
      // loop has finished.
      if (ed.tags) MP4TagsFree(ed.tags);
      MP4Close(ed.file, 0);
      return usage();
    }
  }
  if (ed.tags) {
    // One store for all tag ops, which must come before the close, as it needs the open handle.
    // Without a tag op there is nothing to store, and the tags are left untouched.
    if (ed.tagsChanged && !MP4TagsStore(ed.tags, ed.file)) fail("store");
    MP4TagsFree(ed.tags);
  }
  // The wait comes after the store and before the close, so a test can look at the file while the
  // handle is still open.
  if (holdMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
  if (!MP4Close(ed.file, 0)) {
    std::fprintf(stderr, "mp4edit: close failed: %s\n", lastReason());
    // A failed close takes precedence over a status of 2 from an earlier op.
    return 3;
  }
  return status;
}

}  // namespace

// A subcommand is recognised by its place after FILE together with the exact number of arguments.
// Everything else goes to edit, including a subcommand with a wrong count, which edit then treats
// as an unknown op.
int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[2], "dump-json") == 0) return dumpJson(argv[1]);
  if (argc == 3 && std::strcmp(argv[2], "optimize") == 0) return MP4Optimize(argv[1]) ? 0 : 2;
  if ((argc == 4 || argc == 5) && std::strcmp(argv[2], "save-loop") == 0)
    return saveLoop(argv[1], std::strtoul(argv[3], nullptr, 10),
                    argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 0);
  if (argc == 4 && std::strcmp(argv[2], "watch") == 0) return watch(argv[1], argv[3]);
  return edit(argc, argv);
}
