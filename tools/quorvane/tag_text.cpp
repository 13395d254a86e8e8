/*
 * Turns a file's tags and raw items into the label and value lines of a listing. listedFields
 * flattens a tags object into ListedField entries, which writeFields and fieldsText lay out in one
 * column and changesText compares by label; itemsText skips that form and prints straight from the
 * items. Listing lines end up in writeLine, which pads the label and makes the text visible. The
 * JSON is used up on the way: strings are moved out of it, so a tags object serves for one
 * listing.
 */
#include "tag_text.h"

#include <map>
#include <string_view>

#include "base64.h"
#include "cover_info.h"
#include "quicktime_json.h"
#include "quorvane/catalogue.h"
#include "quorvane/mp4.h"
#include "sha256.h"
#include "stream_output.h"
#include "tag_fields.h"
#include "user_data_output.h"
#include "visible_text.h"

namespace quorvane::tool {

namespace {

// Names of the common codes, after the number.
std::string numberNote(std::string_view field, std::uint64_t v) {
  // Both the field and the value have to match, since the same number means different things: 1 is
  // "music" for mediaType and "explicit" for rating.
  struct Note {
    std::string_view field;
    std::uint64_t value;
    const char* text;
  };
  static constexpr Note kNotes[] = {
      {"mediaType", 0, "movie (old)"}, {"mediaType", 1, "music"},     {"mediaType", 2, "audiobook"},
      {"mediaType", 6, "music video"}, {"mediaType", 9, "movie"},     {"mediaType", 10, "TV show"},
      {"mediaType", 11, "booklet"},    {"mediaType", 14, "ringtone"}, {"mediaType", 21, "podcast"},
      {"rating", 0, "none"},           {"rating", 1, "explicit"},     {"rating", 2, "clean"},
      {"rating", 4, "explicit (old)"}, {"hdVideo", 0, "no"},          {"hdVideo", 1, "720p"},
      {"hdVideo", 2, "1080p"},
  };
  for (const Note& note : kNotes) {
    if (note.field == field && note.value == v) return std::string(" (") + note.text + ")";
  }
  // Genres are looked up in the catalogue instead of the table; a number it doesn't know gets no
  // note and stands alone.
  if (field == "genreType") {
    if (const auto genre = genreName(v)) return " (" + std::string(*genre) + ")";
  }
  return "";
}

// The value's text taken out of it (the listing is made from a tags object it no longer
// needs: nothing is held twice).
std::string dataText(nlohmann::ordered_json& value) {
  if (value.is_string()) return std::move(value.get_ref<std::string&>());
  // A value that isn't text is an object of a type code and hex digits, two to the byte: 40 digits
  // count as 20 bytes, and the first 32 digits are shown, followed by "...".
  const std::string hex = value.value("hex", "");
  std::string text =
      "type " + std::to_string(value.value("type", 0)) + ", " + byteCount(hex.size() / 2);
  if (!hex.empty()) text += ": " + (hex.size() > 32 ? hex.substr(0, 32) + "..." : hex);
  return text;
}

// The JSON type alone picks the form; the name matters just for the note after an integer. Null,
// an empty array or an unexpected type gives no values, which writeFields shows as "(none)".
std::vector<std::string> valuesText(std::string_view name, nlohmann::ordered_json& value) {
  std::vector<std::string> out;
  if (value.is_array()) {
    for (auto& element : value) {
      // An element with a hash is a cover, described by its format and sizes; other elements are
      // text or a hex object.
      if (element.is_object() && element.contains("sha256")) {
        CoverInfo info{element["format"].get<std::string>(), element["width"].get<std::uint32_t>(),
                       element["height"].get<std::uint32_t>(),
                       element["bytes"].get<std::uint64_t>()};
        out.push_back(coverText(info));
      } else {
        out.push_back(dataText(element));
      }
    }
  } else if (value.is_string()) {
    out.push_back(std::move(value.get_ref<std::string&>()));
  } else if (value.is_boolean()) {
    out.push_back(value.get<bool>() ? "yes" : "no");
  } else if (value.is_number_integer()) {
    const auto n = value.get<std::uint64_t>();
    out.push_back(std::to_string(n) + numberNote(name, n));
  } else if (value.is_object() && value.contains("hex")) {
    out.push_back(dataText(value));  // a number past its field's range, as stored
  } else if (value.is_object()) {
    // Index 3 of total 12 gives "3/12"; a total that is 0 or absent leaves just "3".
    const auto total = value.value("total", 0);
    std::string pair = std::to_string(value.value("index", 0));
    if (total) pair.append("/").append(std::to_string(total));
    out.push_back(std::move(pair));
  }
  return out;
}

// Characters, not bytes: "©nam" lines up with "tvsh".
std::size_t columns(const std::string& text) {
  std::size_t n = 0;
  // UTF-8 continuation bytes have 10 as their top two bits and are not counted, so the five bytes
  // of "©nam" make 4 columns.
  for (char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

// The label column of a listing: as wide as the usual option names, or as the
// longest field name it holds (MEAN:NAME and codes do not widen it).
std::size_t widthOf(const std::vector<ListedField>& fields) {
  std::size_t width = labelWidth();
  for (const ListedField& field : fields) {
    if (findTagField(field.label)) width = std::max(width, columns(field.label));
  }
  return width;
}

// A listing line: the label padded to the column, the value under it (written in
// pieces, so that a value of any size streams).
void writeLine(const TextSink& sink, const std::string& label, std::string_view value,
               std::size_t labels) {
  // The label is made visible before it is measured, so the padding fits what is printed.
  std::string padded = visibleText(label);
  // A label longer than the column still gets two spaces before its value: with a column of 10, a
  // label of 14 takes 16.
  const std::size_t width = std::max(columns(padded) + 2, labels + 2);
  padded.append(width - columns(padded), ' ');
  sink("  " + padded);
  writeVisible(sink, value, 2 + width);
  sink("\n");
}

std::string line(const std::string& label, const std::string& value,
                 std::size_t labels = labelWidth()) {
  std::string out;
  writeLine([&out](std::string_view piece) { out.append(piece); }, label, value, labels);
  return out;
}

std::string joined(const std::vector<std::string>& values) {
  if (values.empty()) return "(none)";
  std::string out;
  for (const std::string& v : values) out += (out.empty() ? "" : "; ") + v;
  return out;
}

// A short preview of a data atom: text, an integer, or the first bytes in hex.
std::string preview(const ItemData& data) {
  const auto& v = data.value;
  if (data.typeCode == MP4_ITMF_BT_UTF8 || data.typeCode == MP4_ITMF_BT_UTF8_SORT) {
    const std::string_view text(reinterpret_cast<const char*>(v.data()), v.size());
    // Bytes marked as text that are not valid UTF-8 fall through to the hex form below.
    if (isUtf8(text)) {
      // Cut at a character boundary.
      std::size_t cut = text.size();
      // A cut that would land inside a character moves back to its first byte: with a two-byte
      // character at bytes 59 and 60, the cut goes from 60 to 59 and the character is left out
      // whole.
      if (cut > 60) {
        cut = 60;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
      }
      std::string quoted(1, '"');
      quoted.append(visibleText(text.substr(0, cut))).append(cut < text.size() ? "\"..." : "\"");
      return quoted;
    }
  }
  // Other lengths, zero included, are shown as hex, so v[0] below exists.
  if ((data.typeCode == MP4_ITMF_BT_INTEGER || data.typeCode == MP4_ITMF_BT_UNSIGNED_INTEGER) &&
      (v.size() == 1 || v.size() == 2 || v.size() == 4 || v.size() == 8)) {
    std::uint64_t n = 0;
    for (std::uint8_t b : v) n = (n << 8) | b;
    // Sign extension for the shorter sizes: the byte 0xFE reads as 254, and taking away 256 leaves
    // -2 after the cast. Eight bytes need no step, and a shift by 64 would be undefined.
    if (data.typeCode == MP4_ITMF_BT_INTEGER && v.size() < 8 && (v[0] & 0x80))
      n -= std::uint64_t{1} << (8 * v.size());
    return data.typeCode == MP4_ITMF_BT_INTEGER ? std::to_string(static_cast<std::int64_t>(n))
                                                : std::to_string(n);
  }
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < v.size() && i < 16; ++i) {
    if (i) hex += ' ';
    hex += digits[v[i] >> 4];
    hex += digits[v[i] & 15];
  }
  return v.size() > 16 ? hex + " ..." : hex;
}

}  // namespace

// The order is tag fields, freeform items, other items, QuickTime fields, user data, then the XMP
// packet.
std::vector<ListedField> listedFields(nlohmann::ordered_json tags, bool all) {
  std::vector<ListedField> out;
  for (const TagField& field : tagFields()) {
    // Indexing adds a null for a missing key, so an absent field and a null one are treated alike;
    // `tags` is this function's own copy.
    auto& value = tags[field.name];
    if (value.is_null() && !all) continue;
    // A field of several families is listed by its boxes (and once by show, with its
    // family); only its absence here.
    if (field.home && !value.is_null()) continue;
    out.push_back({field.option, valuesText(field.name, value)});
  }
  auto& freeform = tags["freeform"];
  if (freeform.is_object()) {
    for (auto& [key, values] : freeform.items()) {
      out.push_back({key, valuesText("freeform", values)});
    }
  }
  // The other items, their values as --items previews them, one label per code.
  const auto& items = tags["items"];
  if (items.is_array()) {
    for (const auto& entry : items) {
      const std::string code = entry.value("code", "");
      ItemData data{entry.value("type", 0u), entry.value("locale", 0u), {}};
      if (entry.contains("text")) {
        // A view of the text, which `tags` holds while it is previewed.
        const auto& text = entry["text"].get_ref<const std::string&>();
        data.value = ItemBytes(
            nullptr, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
      } else {
        // Base64 that doesn't decode is previewed as an empty value.
        data.value = bytesOfBase64(entry.value("base64", "")).value_or(std::vector<std::uint8_t>{});
      }
      // Just the last field is compared, so entries share a label when they are adjacent: codes A,
      // A, B, A give three fields.
      if (out.empty() || out.back().label != code) out.push_back({code, {}});
      out.back().values.push_back(preview(data));
    }
  }
  for (ListedField& field : quickTimeFields(tags)) out.push_back(std::move(field));
  for (ListedField& field : userDataFields(tags["userData"])) out.push_back(std::move(field));
  // The packet by its size and the start of its hash, so that a dry run sees any change.
  if (tags.contains("xmp") && !tags["xmp"].is_null()) {
    const auto& xmp = tags["xmp"];
    // Declared out here because `bytes` may point into it and is read after the branches.
    std::vector<std::uint8_t> decoded;
    std::span<const std::uint8_t> bytes;
    if (xmp.is_string()) {
      const auto& text = xmp.get_ref<const std::string&>();
      bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
    } else {
      decoded = bytesOfBase64(xmp.value("base64", "")).value_or(std::vector<std::uint8_t>{});
      bytes = decoded;
    }
    out.push_back({"xmp",
                   {std::to_string(bytes.size()) + " bytes of " +
                    (xmp.is_string() ? "XML" : "data not UTF-8") + ", SHA-256 " +
                    sha256Hex(bytes).substr(0, 16) + " (show --json gives them)"}});
  }
  return out;
}

void writeFields(const TextSink& sink, const std::vector<ListedField>& fields,
                 const std::string& path) {
  sink(visibleText(path) + "\n");
  // The width depends on the labels of the whole list, so the list has to be complete before the
  // first line goes out.
  const std::size_t width = widthOf(fields);
  for (const ListedField& field : fields) {
    if (field.values.empty()) writeLine(sink, field.label, "(none)", width);
    for (const std::string& value : field.values) writeLine(sink, field.label, value, width);
  }
}

std::string fieldsText(const std::vector<ListedField>& fields, const std::string& path) {
  std::string out;
  writeFields([&out](std::string_view piece) { out.append(piece); }, fields, path);
  return out;
}

std::string itemsText(const std::vector<FileItem>& items, const std::string& path) {
  std::string out = visibleText(path) + "\n";
  for (const FileItem& item : items) {
    std::string label = itemCodeText(item.code);
    // Freeform items share the code "----" and are told apart by their mean and name; a missing
    // part is shown as "?".
    if (item.code == "----") label = item.mean.value_or("?") + ":" + item.name.value_or("?");
    if (item.data.empty()) out += line(label, "(no data)");
    for (const ItemData& data : item.data) {
      std::string text =
          "type " + std::to_string(data.typeCode) + ", " + byteCount(data.value.size());
      if (data.locale != 0) text += ", locale " + std::to_string(data.locale);
      if (!data.value.empty()) text += ": " + preview(data);
      out += line(label, text);
    }
  }
  return out;
}

std::string changesText(const std::vector<ListedField>& before,
                        const std::vector<ListedField>& after, const std::string& path) {
  std::map<std::string, std::vector<std::string>> old;
  for (const ListedField& field : before) old[field.label] = field.values;
  std::map<std::string, bool> seen;
  std::string out = visibleText(path) + "\n";
  // Both lists set the width, since a removed field's label is printed too.
  std::vector<ListedField> every = before;
  every.insert(every.end(), after.begin(), after.end());
  const std::size_t width = widthOf(every);
  bool changed = false;
  auto report = [&](const std::string& label, const std::vector<std::string>& from,
                    const std::vector<std::string>& to) {
    if (from == to) return;
    changed = true;
    out += line(label, joined(from) + " -> " + joined(to), width);
  };
  for (const ListedField& field : after) {
    seen[field.label] = true;
    // A label that wasn't there before reads as an empty list, so an added value is reported as
    // "(none) -> X".
    report(field.label, old[field.label], field.values);
  }
  // Fields that are gone come last, as "X -> (none)"; those still present were compared above.
  for (const ListedField& field : before) {
    if (!seen[field.label]) report(field.label, field.values, {});
  }
  if (!changed) out += "  (nothing would change)\n";
  return out;
}

}  // namespace quorvane::tool
