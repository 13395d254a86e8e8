/*
 * Converts between the payload of a 3GPP asset box and an Asset. One table gives each code its
 * layout, and the parser, the checker and the writer all branch on that layout. parseAsset walks
 * the payload with a Reader and drops the whole asset if a read failed; renderAsset writes the
 * fields in the order parseAsset takes them, so a change to one needs the same change in the
 * other. checkAsset has to come before renderAsset, which narrows counts and sizes to one byte
 * without testing them.
 */
#include "container/asset_boxes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

#include "container/item_catalogue.h"
#include "container/language_code.h"
#include "container/text_encoding.h"
#include "formats/byte_order.h"
#include "formats/utf8.h"

namespace quorvane::container {
namespace {

using L = AssetLayout;

// The array size must match the rows: a row too many does not compile, and one too few leaves a
// zero code that would still be found as a layout.
constexpr std::array<std::pair<FourCC, AssetLayout>, 12> kAssets = {{
    {fourcc("titl"), L::Text},
    {fourcc("auth"), L::Text},
    {fourcc("perf"), L::Text},
    {fourcc("gnre"), L::Text},
    {fourcc("dscp"), L::Text},
    {fourcc("cprt"), L::Text},
    {fourcc("albm"), L::Album},
    {fourcc("yrrc"), L::Year},
    {fourcc("kywd"), L::Keywords},
    {fourcc("loci"), L::Place},
    {fourcc("rtng"), L::Rating},
    {fourcc("clsf"), L::Classification},
}};

// Reads the payload front to back; any read past its end fails the whole parse.
struct Reader : formats::ByteCursor {
  // The mask drops the padding bit above three 5-bit letters. A value without a language code
  // reads as "und", so it does not cost the asset its other fields.
  std::string language() {
    std::string code = languageOfCode(u16() & 0x7fff);
    return code.empty() ? "und" : code;
  }
  // A string up to its NUL (two for UTF-16), or to the end when it has none.
  std::string text() {
    // The subtraction needs at to be within the payload, so callers test ok first. At the very end
    // room is 0 and the result is an empty string, not a failure.
    const uint8_t* s = bytes.data() + at;
    const size_t room = bytes.size() - at;
    if (room >= 2 && ((s[0] == 0xfe && s[1] == 0xff) || (s[0] == 0xff && s[1] == 0xfe))) {
      // Steps by whole units after the byte-order mark, so the zero half of a letter does not end
      // the string: in FE FF 00 41 00 00 the scan stops at 4 and at moves by 6.
      size_t end = 2;
      while (end + 1 < room && (s[end] != 0 || s[end + 1] != 0)) end += 2;
      at += std::min(end + 2, room);
      return utf16ToUtf8(s, std::min(end, room));
    }
    size_t end = 0;
    while (end < room && s[end] != 0) ++end;
    at += std::min(end + 1, room);
    return formats::repairUtf8(std::string_view(reinterpret_cast<const char*>(s), end));
  }
  // Signed 16.16 fixed point: FFFF8000 is -32768 / 65536 = -0.5.
  double fixed() { return int32_t(u32()) / 65536.0; }
};

std::string codeText(uint32_t code) { return fourccText(code); }

void appendText(Bytes& out, const std::string& text) {
  append(out, reinterpret_cast<const uint8_t*>(text.data()), text.size());
  out.push_back(0);
}

void appendLanguage(Bytes& out, const std::string& language) {
  // 0x55c4 is "und" packed as 21, 14 and 4, five bits each.
  appendBe16(out, packedLanguage(language).value_or(0x55c4));
}

// Rounds to the nearest 1/65536, so a value may read back slightly changed; 12.5 is stored
// exactly, as 819200 (000C8000).
void appendFixed(Bytes& out, double value) {
  appendBe32(out, uint32_t(int32_t(std::lround(value * 65536.0))));
}

// "titl auth ...": every code of the table, for a refusal.
std::string assetCodes() {
  std::string out;
  for (const auto& [code, layout] : kAssets) out += (out.empty() ? "" : " ") + fourccText(code);
  return out;
}

bool isFourCharacters(const std::string& s) {
  if (s.size() != 4) return false;
  for (char c : s) {
    if (uint8_t(c) < 0x20 || uint8_t(c) > 0x7e) return false;
  }
  return true;
}

}  // namespace

std::optional<AssetLayout> assetLayoutOf(FourCC code) {
  for (const auto& [c, layout] : kAssets) {
    if (c == code) return layout;
  }
  return std::nullopt;
}

std::optional<Asset> parseAsset(FourCC code, const uint8_t* p, size_t n) {
  const auto layout = assetLayoutOf(code);
  // The length test must precede readBe32. The four bytes hold version and flags together, so
  // nonzero flags are refused as well.
  if (!layout || n < 4 || readBe32(p) != 0) return std::nullopt;
  Reader r{{formats::ByteSpan(p, n), 4}};
  Asset a;
  a.code = fourccText(code);
  switch (*layout) {
    case L::Text:
      a.language = r.language();
      if (r.ok) a.text = r.text();
      break;
    case L::Album:
      a.language = r.language();
      if (r.ok) a.text = r.text();
      // The track byte is optional: it is read only if something follows the title's NUL, which
      // keeps a missing track distinct from track 0.
      if (r.ok && r.at < n) a.track = r.u8();
      break;
    case L::Year:
      a.year = r.u16();
      break;
    case L::Keywords: {
      a.language = r.language();
      const uint8_t count = r.u8();
      for (uint8_t i = 0; r.ok && i < count; ++i) {
        const uint8_t size = r.u8();
        if (!r.has(size)) break;
        // A reader of its own confines each keyword to its size, so one without a NUL cannot run
        // into the next. The outer position then moves by the stated size, whatever the text used.
        Reader k{{formats::ByteSpan(p + r.at, size)}};
        a.keywords.push_back(k.text());
        r.at += size;
      }
      break;
    }
    case L::Place:
      a.language = r.language();
      if (r.ok) a.text = r.text();
      a.place.role = r.u8();
      a.place.longitude = r.fixed();
      a.place.latitude = r.fixed();
      a.place.altitude = r.fixed();
      if (r.ok) a.place.body = r.text();
      if (r.ok) a.place.notes = r.text();
      break;
    case L::Rating:
      a.entity = codeText(r.u32());
      a.criteria = codeText(r.u32());
      a.language = r.language();
      if (r.ok) a.text = r.text();
      break;
    case L::Classification:
      a.entity = codeText(r.u32());
      a.table = r.u16();
      a.language = r.language();
      if (r.ok) a.text = r.text();
      break;
  }
  // One test covers the unguarded number reads above; a partly filled asset is never returned.
  if (!r.ok) return std::nullopt;
  return a;
}

std::optional<std::string> checkAsset(const Asset& a) {
  const auto code = itemCodeBytes(a.code);
  const auto layout = code && code->size() == 4 ? assetLayoutOf(fourcc(*code)) : std::nullopt;
  if (!layout) return "\"" + a.code + "\" is not an asset box (" + assetCodes() + ")";
  // A yrrc box stores no language, so whatever the asset has there is ignored.
  if (*layout != L::Year) {
    if (auto problem = languageProblem(a.language)) return problem;
  }
  // Checked for every layout, so a titl asset with bad place notes is refused although they would
  // not be written.
  for (const std::string* text : {&a.text, &a.place.body, &a.place.notes}) {
    if (auto problem = storedTextProblem(*text)) return problem;
  }
  if (*layout == L::Keywords) {
    if (a.keywords.size() > 255) return "a kywd box holds at most 255 keywords";
    for (const std::string& k : a.keywords) {
      if (auto problem = storedTextProblem(k)) return problem;
      // The size byte counts the NUL too: 254 bytes of text give 255, the largest it can hold.
      if (k.size() + 1 > 255) return "a keyword holds at most 254 bytes";
    }
  }
  if (*layout == L::Place) {
    const AssetPlace& pl = a.place;
    // Written as negated ranges so that NaN, for which every comparison is false, is refused too.
    if (!(pl.longitude >= -180 && pl.longitude <= 180) ||
        !(pl.latitude >= -90 && pl.latitude <= 90) ||
        !(pl.altitude > -32768 && pl.altitude < 32768)) {
      return "a place's longitude is from -180 to 180, its latitude from -90 to 90 and its "
             "altitude within 32767 metres of sea level";
    }
  }
  if (*layout == L::Rating && (!isFourCharacters(a.entity) || !isFourCharacters(a.criteria))) {
    return "a rating's entity and criteria are four characters each";
  }
  if (*layout == L::Classification && !isFourCharacters(a.entity)) {
    return "a classification's entity is four characters";
  }
  return std::nullopt;
}

Bytes renderAsset(const Asset& a) {
  const auto layout = assetLayoutOf(fourcc(itemCodeBytes(a.code).value_or("")));
  Bytes out;
  appendBe32(out, 0);  // version and flags
  if (!layout) return out;
  switch (*layout) {
    case L::Text:
    case L::Album:
      appendLanguage(out, a.language);
      appendText(out, a.text);
      // Without a track the byte is left out, not written as 0.
      if (*layout == L::Album && a.track) out.push_back(*a.track);
      break;
    case L::Year:
      appendBe16(out, a.year);
      break;
    case L::Keywords:
      appendLanguage(out, a.language);
      // Both casts in this case rely on the limits in checkAsset; 256 keywords would be written as
      // a count of 0.
      out.push_back(uint8_t(a.keywords.size()));
      for (const std::string& k : a.keywords) {
        out.push_back(uint8_t(k.size() + 1));
        appendText(out, k);
      }
      break;
    case L::Place:
      appendLanguage(out, a.language);
      appendText(out, a.text);
      out.push_back(a.place.role);
      appendFixed(out, a.place.longitude);
      appendFixed(out, a.place.latitude);
      appendFixed(out, a.place.altitude);
      appendText(out, a.place.body);
      appendText(out, a.place.notes);
      break;
    case L::Rating:
      appendBe32(out, fourcc(a.entity));
      appendBe32(out, fourcc(a.criteria));
      appendLanguage(out, a.language);
      appendText(out, a.text);
      break;
    case L::Classification:
      appendBe32(out, fourcc(a.entity));
      appendBe16(out, a.table);
      appendLanguage(out, a.language);
      appendText(out, a.text);
      break;
  }
  return out;
}

}  // namespace quorvane::container

namespace quorvane {

std::optional<AssetLayout> assetLayout(std::string_view code) {
  // Only a four-byte code is packed and looked up: "titl" gives Text, "tit" gives nothing.
  if (code.size() != 4) return std::nullopt;
  return container::assetLayoutOf(container::fourcc(code));
}

}  // namespace quorvane
