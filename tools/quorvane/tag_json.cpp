/*
 * Converts between a file's tags and JSON, and describes that JSON in a schema. tagsJSON prints a
 * file as one object with a key for each field, null when absent. readManifest goes the other way:
 * it parses objects, and changesFromJSON sends each key to the reader for its kind, which gathers
 * changes without touching the file. What is printed can be read back: covers and out-of-range
 * numbers print as descriptions that mean "leave as it is". The printers, the readers and the
 * schema state the same shapes separately, so a change to one has to be carried to the others.
 */
#include "tag_json.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "base64.h"
#include "cover_info.h"
#include "field_output.h"
#include "file_bytes.h"
#include "file_check.h"
#include "manifest_json.h"
#include "properties_output.h"
#include "quicktime_json.h"
#include "quorvane/mp4.h"
#include "quorvane/values.h"
#include "sha256.h"
#include "user_data_output.h"

namespace quorvane::tool {

namespace {

using Json = nlohmann::ordered_json;

constexpr std::size_t kMaxJSONFileBytes = 64u * 1024 * 1024;
// The largest value that fits the 16-bit members of a NumberPair; pairFrom checks against it
// before narrowing, and the schema gives it as the maximum.
constexpr std::uint16_t kLargestPairNumber = std::numeric_limits<std::uint16_t>::max();

// High digit first and lower case: byte 169 gives "a9". The CSV writer's storedNumber and the
// schema's "hex" pattern both count on lower case.
std::string hexOf(std::span<const std::uint8_t> bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

}  // namespace

// Takes either case, so "a9" and "A9" both give 10 * 16 + 9 = 169. An odd number of digits or any
// other character gives nothing, while an empty string gives an empty vector: a value of no bytes
// is not an error.
std::optional<std::vector<std::uint8_t>> bytesOfHex(const std::string& hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int value = 0;
    for (char c : {hex[i], hex[i + 1]}) {
      const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                        : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                        : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                                    : -1;
      if (digit < 0) return std::nullopt;
      value = value * 16 + digit;
    }
    out.push_back(std::uint8_t(value));
  }
  return out;
}

namespace {

// The shape tells the kinds apart: no text is null, one text is a plain string, more are an array.
// A list field keeps its array even for one text, so ["A"] does not turn into "A".
Json textsJSON(std::vector<std::string> texts, bool list) {
  if (texts.empty()) return nullptr;
  if (texts.size() == 1 && !list) return std::move(texts.front());
  Json out = Json::array();
  for (std::string& text : texts) out.push_back(std::move(text));
  return out;
}

}  // namespace

// The image itself is not printed, only its description and hash. That is why coversFrom cannot
// rebuild a cover from this object and takes it to mean that the covers stay.
Json coverJSON(const Cover& cover) {
  const CoverInfo info = describeCover(cover);
  Json out;
  out["format"] = info.format;
  out["width"] = info.width;
  out["height"] = info.height;
  out["bytes"] = info.bytes;
  out["sha256"] = sha256Hex(cover.bytes);
  return out;
}

namespace {

Json dataJSON(const ItemData& data) {
  // A bare string has no place for a type or locale, and freeformValuesFrom reads one back as
  // UTF-8 with locale 0. Only data with exactly those, whose text would also be accepted on
  // reading, may print as a string; the rest keeps its type and bytes in an object.
  if (data.typeCode == MP4_ITMF_BT_UTF8 && data.locale == 0) {
    const std::string_view text(reinterpret_cast<const char*>(data.value.data()),
                                data.value.size());
    if (!valueProblem(nullptr, text)) return std::string(text);
  }
  Json out;
  out["type"] = data.typeCode;
  if (data.locale != 0) out["locale"] = data.locale;
  out["hex"] = hexOf(data.value);
  return out;
}

// Joins several lambdas into one callable, so that std::visit picks one by the type the variant
// holds. The bool handler in fieldJSON must stay: without it a flag would convert to std::uint64_t
// and print as a number.
template <typename... F>
struct Visitor : F... {
  using F::operator()...;
};
template <typename... F>
Visitor(F...) -> Visitor<F...>;

// A field's value in JSON, its TagValue visited once. A row goes by its name: a
// well-known freeform row has no code of its own.
Json fieldJSON(const TagFile& file, const TagField& field) {
  // A local copy, so the text handler may move the strings out of it.
  std::optional<TagValue> value = fieldValue(file, field);
  if (!value) return nullptr;
  const bool list = field.kind == ItemKind::TextList;
  return std::visit(Visitor{
                        [&](std::vector<std::string>& texts) -> Json {
                          // A credit's empty name list is a value of its own.
                          if (field.credit && list && texts.empty()) return Json::array();
                          return textsJSON(std::move(texts), list);
                        },
                        [&](std::uint64_t n) -> Json {
                          // Past the row's range (another program's wider item): shown as stored,
                          // and left as it is when read back.
                          if (field.row && n > field.row->maximum) {
                            // Returns at the first data atom; the loop is only a way to take it if
                            // there is one. With none, the number itself is printed below.
                            for (const ItemData& data : file.data(field.row->code))
                              return dataJSON(data);
                          }
                          return n;
                        },
                        [](bool flag) -> Json { return flag; },
                        [](const NumberPair& pair) -> Json {
                          // Both members are printed even when 0, as the schema requires both; the
                          // CSV writer is what drops a total of 0.
                          return Json{{"index", pair.index}, {"total", pair.total}};
                        },
                        [](const std::vector<Cover>& covers) -> Json {
                          Json out = Json::array();
                          for (const Cover& cover : covers) out.push_back(coverJSON(cover));
                          return out;
                        },
                    },
                    *value);
}

Json freeformJSON(const TagFile& file) {
  // Stays null when nothing qualifies; the first use of [] turns it into an object.
  Json out = nullptr;
  for (const FileItem& item : file.items()) {
    if (item.code != "----" || !item.mean || !item.name) continue;
    // The credits' items and the well-known ones with a field are printed under their fields, so
    // listing them here would show the same value twice.
    if (!isFreeformItem(*item.mean, *item.name)) continue;
    // Items that share a mean and name land in the same array, in file order, and an item without
    // data still shows as an empty array.
    Json& values = out[*item.mean + ":" + *item.name];
    if (values.is_null()) values = Json::array();
    for (const ItemData& data : item.data) values.push_back(dataJSON(data));
  }
  return out;
}

// One entry per data atom of every item the catalogue has no row for, in file order.
Json itemsJSON(const TagFile& file) {
  // The first push_back turns null into an array, so a file with no such item prints null and not
  // an empty array, as the schema demands.
  Json out = nullptr;
  for (const FileItem& item : file.items()) {
    if (!isRawItemCode(item.code)) continue;
    for (const ItemData& data : item.data) out.push_back(rawItemJSON(item.code, data));
  }
  return out;
}

// ---- reading ---------------------------------------------------------------------

bool textsFrom(const TagField& field, const nlohmann::json& value, std::vector<std::string>& out,
               std::string& error) {
  // A credit's list of names has to be an array: a lone string is not taken as a list of one
  // there, though it is for an item's list.
  const bool names = field.credit && field.kind == ItemKind::TextList;
  const bool oneText = field.credit && field.kind == ItemKind::Text;
  std::vector<const nlohmann::json*> values;
  if (value.is_string() && !names) {
    values.push_back(&value);
  } else if (value.is_array() && !oneText) {
    for (const auto& element : value) values.push_back(&element);
  }
  const std::string expected = oneText ? "must be a string or null"
                               : names ? "must be an array of strings or null"
                                       : "must be a string, an array of strings, or null";
  if (values.empty() && !value.is_array()) {
    error = expected;
    return false;
  }
  for (const nlohmann::json* element : values) {
    if (!element->is_string()) {
      error = expected;
      return false;
    }
    const auto& text = element->get_ref<const std::string&>();
    if (auto problem = valueProblem(&field, text)) {
      // The caller puts the key in front, so the whole reads like: "KEY" has a name that is not
      // valid UTF-8.
      error = (names ? "has a name that " : "") + *problem;
      return false;
    }
    out.push_back(text);
  }
  return true;
}

// The parser marks an integer as unsigned only when it has no minus sign, so -1 is refused, and so
// are 5.0 and "5". `maximum` itself is allowed. `out` is written only on success.
bool integerFrom(const nlohmann::json& value, std::uint64_t maximum, std::uint64_t& out) {
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > maximum) return false;
  out = value.get<std::uint64_t>();
  return true;
}

// "index" is required and "total" may be left out, which keeps the default of NumberPair. Any
// other key refuses the whole pair, and so does a number over 65535: {"index": 70000} fails here
// and is not cut to 16 bits. On failure `out` may be half filled, so the caller must drop it.
bool pairFrom(const nlohmann::json& value, NumberPair& out) {
  if (!value.is_object() || !value.contains("index")) return false;
  for (const auto& [key, number] : value.items()) {
    std::uint64_t n = 0;
    if ((key != "index" && key != "total") || !integerFrom(number, kLargestPairNumber, n)) {
      return false;
    }
    (key == "index" ? out.index : out.total) = std::uint16_t(n);
  }
  return true;
}

bool coversFrom(const nlohmann::json& value, CoverChanges& out, ImageFiles& images,
                std::string& error) {
  const std::string expected =
      "must be cover descriptions (kept as they are), image file names, or null";
  if (value.is_null()) {
    // An empty list in place of the covers removes them all; leaving `replaceWith` unset would
    // mean no change.
    out.replaceWith.emplace();
    return true;
  }
  std::vector<const nlohmann::json*> entries;
  if (value.is_array()) {
    for (const auto& entry : value) entries.push_back(&entry);
  } else {
    entries.push_back(&value);
  }
  // all_of is true for an empty range, so without the first test an empty array would count as
  // descriptions and leave the covers. As it is, [] falls through and removes them, like null.
  const bool described =
      !entries.empty() && std::all_of(entries.begin(), entries.end(),
                                      [](const nlohmann::json* e) { return e->is_object(); });
  if (described) return true;  // what show printed: leave the covers
  std::vector<SharedCover> covers;
  for (const nlohmann::json* entry : entries) {
    // An object reaches this point only in a mix with something else. Such a mix is refused, since
    // an array cannot both keep covers and name new ones.
    if (!entry->is_string()) {
      error = expected;
      return false;
    }
    const auto& path = entry->get_ref<const std::string&>();
    if (auto problem = pathProblem(path)) {
      error = *problem;
      return false;
    }
    std::string reason;
    auto cover = images.read(path, reason);
    if (!cover) {
      error = "cannot read image " + path + ": " + reason;
      return false;
    }
    covers.push_back(std::move(cover));
  }
  // Set only after every image has been read, so a failure leaves `out` as it was.
  out.replaceWith = std::move(covers);
  return true;
}

bool freeformValuesFrom(const nlohmann::json& value, std::vector<ItemData>& out,
                        std::string& error) {
  const std::string expected =
      "must be an array of strings and {\"type\", \"hex\"} objects, a string, or null";
  std::vector<const nlohmann::json*> values;
  if (value.is_array()) {
    for (const auto& v : value) values.push_back(&v);
  } else {
    // Anything but an array counts as a list of one. The caller deals with null before calling,
    // since null there removes the item.
    values.push_back(&value);
  }
  for (const nlohmann::json* v : values) {
    if (v->is_string()) {
      const auto& text = v->get_ref<const std::string&>();
      if (auto problem = valueProblem(nullptr, text)) {
        error = *problem;
        return false;
      }
      // The counterpart of dataJSON's bare string: the same type, locale 0, and the bytes of the
      // text without a terminator.
      out.push_back({MP4_ITMF_BT_UTF8, 0, std::vector<std::uint8_t>(text.begin(), text.end())});
      continue;
    }
    ItemData data;
    bool ok = v->is_object() && v->contains("type") && v->contains("hex");
    if (ok) {
      for (const auto& [key, member] : v->items()) {
        std::uint64_t n = 0;
        // A known key with a value out of range does not match its branch and ends in the last
        // else, the same as an unknown key. Thus a "type" of 16777216, one past 0xffffff, refuses
        // the entry.
        if (key == "type" && integerFrom(member, 0xffffff, n)) {
          data.typeCode = std::uint32_t(n);
        } else if (key == "locale" && integerFrom(member, 0xffffffff, n)) {
          data.locale = std::uint32_t(n);
        } else if (key == "hex" && member.is_string()) {
          auto bytes = bytesOfHex(member.get<std::string>());
          if (bytes) data.value = std::move(*bytes);
          // Bad hex leaves the value empty, so it has to be recorded in `ok`; otherwise the item
          // would be stored without its bytes.
          ok = ok && bytes.has_value();
        } else {
          ok = false;
        }
      }
    }
    if (!ok) {
      error = expected;
      return false;
    }
    out.push_back(std::move(data));
  }
  return true;
}

// Reads one entry of "items", the counterpart of rawItemJSON. The error texts are written to
// follow the words "items" entry N, which itemsFrom puts in front.
bool itemEntryFrom(const nlohmann::json& entry, std::string& code, ItemData& data,
                   std::string& error) {
  // The comparison is true when both "text" and "base64" are there or neither is, so exactly one
  // must be given.
  if (!entry.is_object() || !entry.contains("code") || !entry.contains("type") ||
      entry.contains("text") == entry.contains("base64")) {
    error = "must be {\"code\", \"type\", \"text\" or \"base64\"} objects";
    return false;
  }
  for (const auto& [key, member] : entry.items()) {
    std::uint64_t n = 0;
    if (key == "code" && member.is_string()) {
      const auto bytes = itemCodeBytes(member.get_ref<const std::string&>());
      // Codes of the catalogue are refused here, because their values go by the field's key and
      // the same item could otherwise be set twice in one object.
      if (!bytes || !isRawItemCode(*bytes)) {
        error = "\"" + member.get<std::string>() +
                "\" is not a code of four characters outside the catalogue (its fields, "
                "freeform and uuid items go by their own keys)";
        return false;
      }
      code = *bytes;
    } else if (key == "type" && integerFrom(member, 0xffffff, n)) {
      data.typeCode = std::uint32_t(n);
    } else if (key == "locale" && integerFrom(member, 0xffffffff, n)) {
      data.locale = std::uint32_t(n);
    } else if (key == "text" && member.is_string()) {
      const auto& text = member.get_ref<const std::string&>();
      if (auto problem = valueProblem(nullptr, text)) {
        error = "has a text that " + *problem;
        return false;
      }
      data.value = std::vector<std::uint8_t>(text.begin(), text.end());
    } else if (key == "base64" && member.is_string()) {
      auto bytes = bytesOfBase64(member.get_ref<const std::string&>());
      if (!bytes) {
        error = "has a \"base64\" that is not base64";
        return false;
      }
      // Stored as decoded, with no text check, so base64 can carry bytes that "text" would refuse.
      data.value = std::move(*bytes);
    } else {
      error = "has \"" + key + "\" of the wrong kind or unknown; an entry is {\"code\", " +
              "\"type\" (0 to 16777215), \"locale\", \"text\" or \"base64\"}";
      return false;
    }
  }
  return true;
}

// Entries of one code, in order, are that item's data atoms.
bool itemsFrom(const nlohmann::json& value, TagChanges& changes, std::string& error) {
  if (value.is_null()) {
    changes.removeEveryItem = true;
    return true;
  }
  if (!value.is_array()) {
    error =
        "\"items\" must be an array of {\"code\", \"type\", \"text\" or \"base64\"} "
        "objects, or null";
    return false;
  }
  // Gathered apart and handed over at the end, so an entry that fails leaves `changes` untouched.
  // An empty array gathers nothing and changes nothing, unlike null, which removes every such
  // item.
  std::vector<ItemChange> gathered;
  for (std::size_t i = 0; i < value.size(); ++i) {
    std::string code;
    ItemData data;
    if (!itemEntryFrom(value[i], code, data, error)) {
      error = "\"items\" entry " + std::to_string(i + 1) + " " + error;
      return false;
    }
    // An ItemChange sets an item to exactly its values, so all entries of one code must meet in a
    // single change. Codes A, B, A give two changes: A with the first and third values, B with the
    // second.
    auto same = std::find_if(gathered.begin(), gathered.end(),
                             [&](const ItemChange& c) { return c.code == code; });
    if (same == gathered.end()) same = gathered.insert(gathered.end(), ItemChange{code, {}});
    same->values.push_back(std::move(data));
  }
  addChanges(changes, std::move(gathered));
  return true;
}

// Null counts as not given. An object printed by tagsJSON has every key, so testing for the key
// alone would refuse each one read back.
bool isGiven(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  return found != object.end() && !found->is_null();
}

bool freeformFrom(const nlohmann::json& value, TagChanges& changes, std::string& error) {
  if (value.is_null()) {
    changes.removeEveryFreeform = true;
    return true;
  }
  if (!value.is_object()) {
    error = "\"freeform\" must be an object of \"MEAN:NAME\" keys, or null";
    return false;
  }
  // As with the items, nothing reaches `changes` until every key has been accepted.
  std::vector<FreeformChange> gathered;
  for (const auto& [key, values] : value.items()) {
    if (key.find('\0') != std::string::npos) {
      error = "\"freeform\": \"" + key + "\" holds a NUL character, which an item name cannot";
      return false;
    }
    // The first colon divides the key: "a:b:c" is mean "a" and name "b:c". The credits' items are
    // turned away because their content is written through the credit fields.
    const auto split = splitFreeformKey(key);
    if (!split || isCreditItem(split->first, split->second)) {
      error = "\"freeform\": \"" + key +
              (split ? "\" is kept through the content-rating and credit fields"
                     : "\" is not MEAN:NAME");
      return false;
    }
    FreeformChange change{split->first, split->second, {}};
    // Null leaves `values` empty, which is how a FreeformChange asks for removal; an empty array
    // comes to the same.
    if (!values.is_null() && !freeformValuesFrom(values, change.values, error)) {
      error = "\"freeform\": \"" + key + "\" " + error;
      return false;
    }
    gathered.push_back(std::move(change));
  }
  addChanges(changes, std::move(gathered));
  return true;
}

// The packet's text, {"base64"} for one that is not UTF-8, or null: remove it.
bool xmpFrom(const nlohmann::json& value, TagChanges& changes, std::string& error) {
  if (value.is_null()) {
    // Two levels of optional: `xmp` set but holding no packet means remove it, whereas `xmp` left
    // unset means do not touch it.
    changes.xmp = XmpChange{};
    return true;
  }
  if (value.is_string()) {
    changes.xmp = XmpChange{value.get<std::string>()};
    return true;
  }
  if (value.is_object() && value.size() == 1 && value.contains("base64") &&
      value["base64"].is_string()) {
    // Text that is not base64 falls through to the error shared by every wrong shape.
    if (auto bytes = bytesOfBase64(value["base64"].get_ref<const std::string&>())) {
      changes.xmp = XmpChange{std::string(bytes->begin(), bytes->end())};
      return true;
    }
  }
  error =
      "\"xmp\" must be the packet's text, {\"base64\": BYTES} for one that is not UTF-8, "
      "or null";
  return false;
}

// Turns one key's value into at most one change. The change keeps the address of `field`, so that
// must be an element of tagFields() and not a copy.
bool fieldFrom(const TagField& field, const nlohmann::json& value, TagChanges& changes,
               ImageFiles& images, std::string& error) {
  // Comes before the null test, because covers are kept in CoverChanges: a null there means an
  // empty replacement, not a FieldChange without a value.
  if (field.kind == ItemKind::CoverList) return coversFrom(value, changes.covers, images, error);
  if (value.is_null()) {
    addChange(changes, FieldChange{&field, std::nullopt});
    return true;
  }
  // These fields have kind Text, for which textsFrom would also take an array; they hold a single
  // text.
  if (field.home && !value.is_string()) {
    error = "must be a string or null";
    return false;
  }
  TagValue converted;
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList: {
      std::vector<std::string> texts;
      if (!textsFrom(field, value, texts, error)) return false;
      // A credit's list of names may be empty (the item then says so); an item's
      // list of none is no item.
      if (texts.empty() && !field.credit) {
        addChange(changes, FieldChange{&field, std::nullopt});
        return true;
      }
      converted = std::move(texts);
      break;
    }
    case ItemKind::Integer:
    case ItemKind::GenreId: {
      if (value.is_object() && value.contains("hex")) return true;  // as show printed it: leave
      std::uint64_t n = 0;
      // Numbers, pairs and flags exist only as catalogue rows, so `row` is never null in these
      // cases. The same holds for the pair below.
      if (!integerFrom(value, integerMaximum(field), n)) {
        error = "must be " + valueRangeText(*field.row) + ", or null";
        return false;
      }
      converted = n;
      break;
    }
    case ItemKind::Boolean:
      if (!value.is_boolean()) {
        error = "must be true, false or null";
        return false;
      }
      converted = value.get<bool>();
      break;
    case ItemKind::NumberPair: {
      NumberPair pair;
      if (!pairFrom(value, pair)) {
        error = "must be {\"index\": N, \"total\": N}, " + valueRangeText(*field.row) + ", or null";
        return false;
      }
      converted = pair;
      break;
    }
    // Neither kind gets this far: covers were handled at the top and tagFields() leaves the
    // freeform row out. The cases are there to keep the switch complete.
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      break;
  }
  addChange(changes, FieldChange{&field, std::move(converted)});
  return true;
}

// The keys of a tags object beside its fields: "file", "freeform", "items", the QuickTime,
// user data and XMP keys, "fields" and "properties", with some to spare.
constexpr std::size_t kTagsKeysBesideFields = 16;

}  // namespace

nlohmann::ordered_json tagsJSON(const TagFile& file, const std::string& path, TagsUse use) {
  // The fields of several families first, while no other value is held: a field's value
  // there is a second copy of its row's, each made from the moov the file holds. A listing
  // leaves those the item list holds out, once the rows say which they are.
  Json fields = use == TagsUse::Json ? fieldsJSON(file) : Json(nullptr);
  // Room for every key first: a growing ordered object copies (not moves) its values.
  Json out = Json::object();
  // The ordered object is a vector underneath, and reserving is done on that. A new key in this
  // function counts against the spare room in kTagsKeysBesideFields.
  out.get_ref<Json::object_t&>().reserve(tagFields().size() + kTagsKeysBesideFields);
  out["file"] = path;
  // Absent fields are written too, as null; the CSV writer looks up each name without testing for
  // it, and the schema requires them all.
  for (const TagField& field : tagFields()) out[field.name] = fieldJSON(file, field);
  out["freeform"] = freeformJSON(file);
  out["items"] = itemsJSON(file);
  addQuickTimeJSON(out, file);
  out["userData"] = userDataJSON(file);
  const std::optional<std::string> xmp = file.xmp();
  // Null, a string or an object with "base64", the three shapes xmpFrom takes back. The test for
  // UTF-8 is needed because a JSON string cannot carry other bytes.
  if (!xmp) {
    out["xmp"] = nullptr;
  } else if (textFromUTF8(xmp->data(), xmp->size())) {
    out["xmp"] = *xmp;
  } else {
    out["xmp"] = Json{
        {"base64",
         base64Of(std::span(reinterpret_cast<const std::uint8_t*>(xmp->data()), xmp->size()))}};
  }
  // For TagsUse::Json the value was made at the top. Any other use makes it now and passes `out`,
  // so this has to come after the rows have been added.
  out["fields"] = use == TagsUse::Json ? std::move(fields) : fieldsJSON(file, &out);
  return out;
}

// Unlike dataJSON, text may be printed as text even with a locale, since the entry has a key for
// it. Exactly one of "text" and "base64" is written, which is what itemEntryFrom insists on.
nlohmann::ordered_json rawItemJSON(const std::string& code, const ItemData& data) {
  Json out;
  out["code"] = itemCodeText(code);
  out["type"] = data.typeCode;
  if (data.locale != 0) out["locale"] = data.locale;
  const std::string_view text(reinterpret_cast<const char*>(data.value.data()), data.value.size());
  if (data.typeCode == MP4_ITMF_BT_UTF8 && !valueProblem(nullptr, text)) {
    out["text"] = std::string(text);
    return out;
  }
  out["base64"] = base64Of(data.value);
  return out;
}

// Keys left out of the object change nothing. On failure `changes` may already hold what earlier
// keys asked for, so the caller must not apply it. `badKey` is set only when one key is to blame;
// an argument that is no object leaves it alone.
bool changesFromJSON(const nlohmann::json& object, TagChanges& changes, std::string& error,
                     std::string* badKey, ImageFiles* images) {
  if (!object.is_object()) {
    error = "expected a JSON object";
    return false;
  }
  // Used when the caller passes no ImageFiles. It ends with this call, but the covers are held by
  // shared pointers and live on in `changes`.
  ImageFiles ownImages;
  // Returns false so that a caller can report and leave in one statement.
  const auto refuse = [&](const std::string& key, std::string why) {
    if (badKey) *badKey = key;
    error = std::move(why);
    return false;
  };
  if (isGiven(object, "genre") && isGiven(object, "genreType")) {
    return refuse("genreType",
                  "\"genre\" and \"genreType\" are both given: a file holds its genre either as "
                  "text or as a number, never both; give one (null for the other)");
  }
  // nlohmann::json keeps its keys sorted, so they come by name and not as written. With several
  // bad keys, the one that sorts first is reported.
  for (const auto& [key, value] : object.items()) {
    // The stream properties are what the file plays, not something to set; the fields
    // of several families are what the fields and families give.
    if (key == "file" || key == "properties" || key == "fields") continue;
    if (key == "quickTime" || key == "quickTimeTracks") {
      std::vector<QuickTimeChange> quickTime;
      // The flag tells the reader which of the two keys it has, as both give changes of the same
      // type.
      if (!quickTimeChangesFrom(value, key == "quickTimeTracks", quickTime, error)) {
        return refuse(key, error);
      }
      addChanges(changes, std::move(quickTime));
      continue;
    }
    if (key == "xmp") {
      if (!xmpFrom(value, changes, error)) return refuse(key, error);
      continue;
    }
    if (key == "freeform") {
      if (!freeformFrom(value, changes, error)) return refuse(key, error);
      continue;
    }
    if (key == "items") {
      if (!itemsFrom(value, changes, error)) return refuse(key, error);
      continue;
    }
    if (key == "userData") {
      std::vector<UserDataChange> userData;
      if (!userDataChangesFrom(value, userData, error)) return refuse(key, error);
      addChanges(changes, std::move(userData));
      continue;
    }
    const auto& fields = tagFields();
    const std::string& name = key;  // a structured binding no lambda may capture (clang)
    // Only the JSON name counts here; option names and item codes, which findTagField accepts, are
    // unknown keys in a manifest.
    const auto field = std::find_if(fields.begin(), fields.end(),
                                    [&](const TagField& f) { return f.name == name; });
    if (field == fields.end()) {
      return refuse(key,
                    "unknown field \"" + key + "\" (the nearest is \"" + nearestKey(key) + "\")");
    }
    std::string reason;
    if (!fieldFrom(*field, value, changes, images ? *images : ownImages, reason)) {
      return refuse(key, "\"" + key + "\" " + reason);
    }
  }
  return true;
}

// Adds an entry for each object in the input. It stops at the first failure, and entries of the
// objects before it are already in `entries` then.
bool readManifest(const std::string& path, std::vector<ManifestEntry>& entries,
                  std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  const bool read = path == "-" ? readStandardInput(kMaxJSONFileBytes, bytes, reason)
                                : readFileBytes(path, kMaxJSONFileBytes, bytes, reason);
  if (!read) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  std::vector<ManifestObject> objects;
  if (!manifestObjects(bytes, objects, reason)) {
    error = path + ", " + reason + " (expected objects as `show --json` prints them)";
    return false;
  }
  bytes = {};
  // Outside the loop, so that all objects draw their covers from the same set of images.
  ImageFiles images;
  entries.reserve(objects.size());
  for (std::size_t i = 0; i < objects.size(); ++i) {
    ManifestObject& object = objects[i];
    // The object's number is given only when there are several: "tags.json, object 2, " against
    // "tags.json, ". The place and the reason follow.
    const std::string where =
        path + (objects.size() > 1 ? ", object " + std::to_string(i + 1) : "") + ", ";
    const auto placeOf = [&](const std::string& key) {
      const auto found = object.keyPlaces.find(key);
      // A key without a recorded place falls back to the start of its object.
      return placeText(found == object.keyPlaces.end() ? object.place : found->second);
    };
    ManifestEntry entry;
    // A value that is no object skips this block and is refused by changesFromJSON below. An
    // object without "file" is accepted, and `entry.file` then stays unset.
    if (object.value.is_object() && object.value.contains("file")) {
      const nlohmann::json& file = object.value["file"];
      if (!file.is_string() || file.get_ref<const std::string&>().empty()) {
        error = where + placeOf("file") + ": \"file\" must be the name of a file";
        return false;
      }
      entry.file = file.get<std::string>();
      if (auto problem = pathProblem(*entry.file)) {
        error = where + placeOf("file") + ": \"file\": " + *problem;
        return false;
      }
    }
    std::string badKey;
    if (!changesFromJSON(object.value, entry.changes, reason, &badKey, &images)) {
      // An empty `badKey` means the object as a whole was refused, so its own place is given
      // instead of a key's.
      error = where + (badKey.empty() ? placeText(object.place) : placeOf(badKey)) + ": " +
              (entry.file ? "(" + *entry.file + ") " : "") + reason;
      return false;
    }
    object.value = nullptr;  // what it asked for is in the entry now
    entries.push_back(std::move(entry));
  }
  return true;
}

// ---- the schema ------------------------------------------------------------------

namespace {

// oneOf demands exactly one match, so `schema` must not accept null itself: null would then match
// both branches and be refused.
Json orNull(Json schema) { return Json{{"oneOf", Json::array({schema, Json{{"type", "null"}}})}}; }

// The name has to be one of the `defs` set in tagsSchema: ref("pair") gives "#/$defs/pair", and
// nothing here checks that it exists.
Json ref(const char* name) { return Json{{"$ref", std::string("#/$defs/") + name}}; }

Json arrayOf(Json items, int minItems) {
  return Json{{"type", "array"}, {"items", std::move(items)}, {"minItems", minItems}};
}

Json integerSchema(std::uint64_t maximum) {
  return Json{{"type", "integer"}, {"minimum", 0}, {"maximum", maximum}};
}

// The order of the tests matters. Home and credit fields also have a text kind, and the switch
// would give them the shapes of an item, with arrays where the field has one text.
Json fieldSchema(const TagField& field) {
  if (field.home) {
    Json text = ref("text");
    text["description"] =
        "As the first family holding it gives it (QuickTime key, user data, 3GPP asset); set, "
        "it goes to every family the file holds, the QuickTime key when it holds none." +
        std::string(field.home->name == "location"
                        ? " ISO 6709 text: latitude, longitude and an altitude if any, each "
                          "signed (\"+48.8577+002.2950/\")."
                        : "");
    return orNull(std::move(text));
  }
  if (field.credit) {
    // No minimum length here, unlike an item's list: an empty name list is a value that fieldJSON
    // prints as [].
    return orNull(field.kind == ItemKind::TextList ? Json{{"type", "array"}, {"items", ref("name")}}
                                                   : ref("text"));
  }
  switch (field.kind) {
    case ItemKind::Text:
      // Follows textsJSON: one text prints as a string, so an array has at least two. A list
      // field, next, always prints an array and starts at one.
      return Json{
          {"oneOf", Json::array({ref("text"), arrayOf(ref("text"), 2), Json{{"type", "null"}}})}};
    case ItemKind::TextList:
      return orNull(arrayOf(ref("text"), 1));
    case ItemKind::Integer:
    case ItemKind::GenreId:
      // The second branch is for a number past the row's maximum, which fieldJSON prints as an
      // object with its bytes.
      return Json{{"oneOf", Json::array({integerSchema(integerMaximum(field)), ref("stored"),
                                         Json{{"type", "null"}}})}};
    case ItemKind::Boolean:
      return orNull(Json{{"type", "boolean"}});
    case ItemKind::NumberPair:
      return orNull(ref("pair"));
    case ItemKind::CoverList:
      return orNull(arrayOf(ref("cover"), 1));
    case ItemKind::Freeform:
      break;
  }
  return Json::object();
}

}  // namespace

// Describes what is printed, which is narrower than what changesFromJSON accepts. Fields come from
// tagFields(), so a new catalogue row appears here by itself; a new key beside the fields has to
// be added by hand.
nlohmann::ordered_json tagsSchema() {
  Json schema;
  schema["$schema"] = "https://json-schema.org/draft/2020-12/schema";
  schema["$id"] = "quorvane-show.schema.json";
  schema["title"] = "quorvane show --json";
  schema["description"] =
      "One line of `quorvane show --json`: a file, every field it can hold (absent as null), "
      "its freeform items and its other items. `quorvane set --from-json` reads the same objects, "
      "where every "
      "key but \"file\" may be left out (left as it is), a text field may also be one string "
      "or an array, and \"artwork\" may also be an image file name or an array of them (the "
      "covers then stored); cover descriptions leave the covers as they are. New values of "
      "\"contentRating\" and \"studio\" may not hold NUL characters (their item would end "
      "there).";
  schema["type"] = "object";
  Json properties;
  properties["file"] = Json{{"description", "The file, as named on the command line."},
                            {"type", "string"},
                            {"minLength", 1}};
  Json required = Json::array({"file"});
  // Every field is required because tagsJSON writes each one, absent or not.
  for (const TagField& field : tagFields()) {
    properties[field.name] = fieldSchema(field);
    required.push_back(field.name);
  }
  // The name pattern has the rule of splitFreeformKey: something without a colon, a colon, then at
  // least one character of any sort, so "a:b:c" passes and ":b" does not. The array may be empty,
  // for an item without data.
  properties["freeform"] = orNull(
      Json{{"type", "object"},
           {"description",
            "Freeform items by \"MEAN:NAME\", each with its values in file order (the content "
            "rating's and the credits' items are the fields above)."},
           {"propertyNames", Json{{"pattern", "^[^:]+:[\\s\\S]+$"}}},
           {"additionalProperties",
            arrayOf(Json{{"oneOf", Json::array({ref("text"), ref("data")})}}, 0)}});
  required.push_back("freeform");
  // At least one entry, since itemsJSON leaves null when it finds none.
  properties["items"] =
      orNull(Json{{"type", "array"},
                  {"description",
                   "Every item of a code that is no field above, one entry per value in file order "
                   "(entries of one code are one item's values). Read back, a code listed takes "
                   "exactly its entries and a code left out stays; null removes every such item."},
                  {"items", ref("item")},
                  {"minItems", 1}});
  required.push_back("items");
  properties["quickTime"] = quickTimeSchema();
  required.push_back("quickTime");
  properties["quickTimeTracks"] = quickTimeTracksSchema();
  required.push_back("quickTimeTracks");
  properties["userData"] = userDataSchema();
  required.push_back("userData");
  properties["xmp"] =
      Json{{"description",
            "The XMP packet's XML text as stored; {\"base64\"} of its bytes when they are not "
            "UTF-8; null when there is none. Read back, a packet that differs replaces it as a "
            "whole and null removes it."},
           {"oneOf", Json::array({Json{{"type", "string"}},
                                  Json{{"type", "object"},
                                       {"properties", Json{{"base64", Json{{"type", "string"}}}}},
                                       {"required", Json::array({"base64"})},
                                       {"additionalProperties", false}},
                                  Json{{"type", "null"}}})}};
  required.push_back("xmp");
  properties["fields"] = fieldsSchema();
  required.push_back("fields");
  // Described but not required: tagsJSON does not write this key itself.
  properties["properties"] = propertiesSchema();
  schema["properties"] = std::move(properties);
  schema["required"] = std::move(required);
  // Keys not listed above are refused, so one added to tagsJSON and not here would make its output
  // fail the schema.
  schema["additionalProperties"] = false;
  Json defs;
  defs["text"] = Json{{"type", "string"}, {"description", "UTF-8 text, as stored."}};
  // The pattern leaves out U+0000 to U+001F except U+0009, U+000A and U+000D, the same set that
  // nameProblem names.
  defs["name"] = Json{{"type", "string"},
                      {"description",
                       "A credit name: text without control characters other than tab, line "
                       "feed and carriage return."},
                      {"pattern", "^[^\\u0000-\\u0008\\u000B\\u000C\\u000E-\\u001F]*$"}};
  // allOf adds a description of its own to the shared "data" shape without repeating that shape.
  defs["stored"] =
      Json{{"allOf", Json::array({ref("data"), Json{{"description",
                                                     "A number past its field's range, as another "
                                                     "program stored it; read back, it is left as "
                                                     "it is."}}})}};
  // Both members are required because both are printed, although pairFrom also takes a pair
  // without "total".
  defs["pair"] = Json{{"type", "object"},
                      {"description", "A track or disc number and the total."},
                      {"properties", Json{{"index", integerSchema(kLargestPairNumber)},
                                          {"total", integerSchema(kLargestPairNumber)}}},
                      {"required", Json::array({"index", "total"})},
                      {"additionalProperties", false}};
  // These are the keys coverJSON writes. The hash is 32 bytes in lower-case hex, hence 64 digits.
  defs["cover"] = Json{
      {"type", "object"},
      {"description",
       "A cover as stored: its format, its size in pixels (0 when its header does not say) "
       "and in bytes, and the SHA-256 of its bytes."},
      {"properties", Json{{"format", Json{{"enum", coverFormatNames()}}},
                          {"width", integerSchema(0xffffffff)},
                          {"height", integerSchema(0xffffffff)},
                          {"bytes", integerSchema(0xffffffff)},
                          {"sha256", Json{{"type", "string"}, {"pattern", "^[0-9a-f]{64}$"}}}}},
      {"required", Json::array({"format", "width", "height", "bytes", "sha256"})},
      {"additionalProperties", false}};
  // The pattern wants whole bytes in lower case, as hexOf writes them, and lets an empty string
  // through for a value of no bytes. bytesOfHex is wider and takes capitals as well.
  defs["data"] =
      Json{{"type", "object"},
           {"description",
            "A value that is not plain UTF-8 text: its data type code, its "
            "locale when not 0, and its bytes in hex."},
           {"properties", Json{{"type", integerSchema(0xffffff)},
                               {"locale", integerSchema(0xffffffff)},
                               {"hex", Json{{"type", "string"}, {"pattern", "^([0-9a-f]{2})*$"}}}}},
           {"required", Json::array({"type", "hex"})},
           {"additionalProperties", false}};
  // Each character of the code stands for one byte, hence four characters no higher than U+00FF.
  // The closing oneOf asks for exactly one of "text" and "base64", the test itemEntryFrom makes.
  // The base64 pattern takes groups of four with a padded last one, and an empty string.
  defs["item"] = Json{
      {"type", "object"},
      {"description",
       "One value of an item: its four-character code (bytes above 127 as the characters "
       "U+0080 to U+00FF, as in \"\u00a9nam\"), its data type code, its locale when not 0, "
       "and its bytes: \"text\" for UTF-8 text of type 1, \"base64\" otherwise."},
      {"properties",
       Json{{"code", Json{{"type", "string"}, {"pattern", "^[\\u0000-\\u00ff]{4}$"}}},
            {"type", integerSchema(0xffffff)},
            {"locale", integerSchema(0xffffffff)},
            {"text", ref("text")},
            {"base64",
             Json{{"type", "string"},
                  {"pattern", "^([A-Za-z0-9+/]{4})*([A-Za-z0-9+/]{2}==|[A-Za-z0-9+/]{3}=)?$"}}}}},
      {"required", Json::array({"code", "type"})},
      {"oneOf", Json::array({Json{{"required", Json::array({"text"})}},
                             Json{{"required", Json::array({"base64"})}}})},
      {"additionalProperties", false}};
  schema["$defs"] = std::move(defs);
  return schema;
}

}  // namespace quorvane::tool
