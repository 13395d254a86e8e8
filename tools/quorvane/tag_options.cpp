/*
 * Turns the tag options of a command line into a TagChanges, and is the one place where their
 * texts are parsed and refused. addTagOptions binds the options to a TagOptions, the CLI parse
 * fills it, and changesFromOptions then reads it, so the calls must come in that order and the
 * TagOptions must stay in place throughout. The value lists and option pointers run parallel to
 * tagFields(), index for index. Settings are gathered before removals, so that a removal can be
 * checked against what was set. Failure is reported by returning false with a message for the user
 * in `error`.
 */
#include "tag_options.h"

#include <algorithm>
#include <cstdint>

#include "base64.h"
#include "cover_info.h"
#include "decimal.h"
#include "file_bytes.h"
#include "quorvane/mp4.h"

namespace quorvane::tool {

namespace {

// The largest packet --xmp reads: far past any real packet, well inside what a save
// writes.
constexpr std::size_t kMaxXmpBytes = std::size_t(64) << 20;

// Both the option's repeat policy in addTagOptions and the count check in valueFromText rest on
// this, so the two agree on which fields may repeat.
bool severalValues(const TagField& field) { return field.kind == ItemKind::TextList; }

// Where a field of several families goes: its homes but the item list's.
std::string homesText(const FieldHome& home) {
  // The QuickTime key is named unconditionally, so a FieldHome needs one; the text box and the
  // 3GPP asset are left out when empty.
  std::string text = "the QuickTime key " + std::string(home.quickTimeKey);
  if (!home.userData.empty()) text += ", the text box " + itemCodeText(home.userData);
  if (!home.asset.empty()) text += ", the 3GPP asset " + std::string(home.asset);
  return text;
}

std::string helpText(const TagField& field) {
  // A field with a home returns here, before anything below looks at its row or kind.
  if (field.home) {
    return "Set " + field.option +
           (field.home->name == "location"
                ? " as ISO 6709 text (+48.8577+002.2950/, an altitude optional)"
                : "") +
           " in every family the file holds (" + homesText(*field.home) +
           "); a file holding none gets the QuickTime key";
  }
  std::string name = field.option;
  if (field.row && field.row->isNamedFreeform()) {
    name += " (the freeform item " + std::string(field.row->mean) + ":" +
            std::string(field.row->freeformName) + ")";
  }
  // The number kinds read their range from field.row without a null test, so a field of such a
  // kind that has no home must have a row.
  switch (field.kind) {
    case ItemKind::Text:
      return "Set " + name;
    case ItemKind::TextList:
      return "Set " + name +
             (field.credit ? "; repeat for each name" : "; repeat for several values");
    case ItemKind::Integer:
    case ItemKind::GenreId:
      return "Set " + name + ", " + valueRangeText(*field.row);
    case ItemKind::Boolean:
      return "Set " + name + ": yes or no";
    case ItemKind::NumberPair:
      return "Set " + name + ": N or N/TOTAL, each from 0 to " + std::to_string(field.row->maximum);
    // Covers get their help text in addTagOptions, and freeform items have the --freeform option,
    // so neither has a text here.
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      break;
  }
  return "";
}

// The placeholder shown after the option in the help. It should match what valueFromText accepts
// for the kind: a new kind that is not plain text needs a case in both.
std::string typeName(const TagField& field) {
  switch (field.kind) {
    case ItemKind::Integer:
    case ItemKind::GenreId:
      return "NUMBER";
    case ItemKind::Boolean:
      return "yes|no";
    case ItemKind::NumberPair:
      return "N[/TOTAL]";
    default:
      return field.credit && field.kind == ItemKind::TextList ? "NAME" : "TEXT";
  }
}

// The comparison is exact and case-sensitive: "yes" is true and "0" is false, while "Yes" gives
// nullopt, which the caller reports as an error rather than taking as false.
std::optional<bool> parseBoolean(const std::string& text) {
  for (const char* yes : {"yes", "1", "true"}) {
    if (text == yes) return true;
  }
  for (const char* no : {"no", "0", "false"}) {
    if (text == no) return false;
  }
  return std::nullopt;
}

// "3/12" gives index 3 and total 12; "3" has no slash, so substr takes the whole text and the
// total stays 0. The two numbers are not compared, so "5/3" passes. The maximum must not exceed
// 65535, or the casts to 16 bits would cut the numbers.
std::optional<NumberPair> parsePair(const std::string& text, std::uint64_t maximum) {
  const auto slash = text.find('/');
  const auto index = parseDecimal(text.substr(0, slash), maximum);
  if (!index) return std::nullopt;
  NumberPair pair{std::uint16_t(*index), 0};
  if (slash != std::string::npos) {
    const auto total = parseDecimal(text.substr(slash + 1), maximum);
    if (!total) return std::nullopt;
    pair.total = std::uint16_t(*total);
  }
  return pair;
}

}  // namespace

// `value` is assigned only on success, so a refused text leaves the caller's value as it was.
bool valueFromText(const TagField& field, const std::vector<std::string>& given,
                   const std::string& flag, TagValue& value, std::string& error) {
  // changesFromOptions skips fields without values, so this guards other callers; given.front()
  // below needs at least one text.
  if (given.empty()) {
    error = flag + " is given no value";
    return false;
  }
  // For options the parser already throws on a repeat; this holds the same rule for texts that did
  // not come through the parser.
  if (given.size() > 1 && !severalValues(field)) {
    error = flag + " is given " + std::to_string(given.size()) + " times; it takes one value";
    return false;
  }
  const std::string& text = given.front();
  switch (field.kind) {
    case ItemKind::Text:
    case ItemKind::TextList: {
      // Only the wording of the error depends on this: a credit list may hold many names, so the
      // message quotes the one that was refused.
      const bool names = field.credit && field.kind == ItemKind::TextList;
      for (const std::string& v : given) {
        if (auto problem = valueProblem(&field, v)) {
          error = flag + (names ? ": the name \"" + v + "\" " : ": the text ") + *problem;
          return false;
        }
      }
      // The whole list is stored for both kinds; for Text the count check above has left exactly
      // one element.
      value = given;
      return true;
    }
    case ItemKind::Integer:
    case ItemKind::GenreId: {
      const auto n = parseDecimal(text, integerMaximum(field));
      if (!n) {
        error = flag + ": \"" + text + "\" is not " + valueRangeText(*field.row);
        return false;
      }
      value = *n;
      return true;
    }
    case ItemKind::Boolean: {
      const auto flagValue = parseBoolean(text);
      if (!flagValue) {
        error = flag + ": \"" + text + "\" is not yes or no";
        return false;
      }
      value = *flagValue;
      return true;
    }
    case ItemKind::NumberPair: {
      const auto pair = parsePair(text, field.row->maximum);
      if (!pair) {
        error = flag + ": \"" + text + "\" is not N or N/TOTAL (each from 0 to " +
                std::to_string(field.row->maximum) + ")";
        return false;
      }
      value = *pair;
      return true;
    }
    case ItemKind::CoverList:
    case ItemKind::Freeform:
      break;
  }
  return false;
}

namespace {

// Reads the images in the order given and appends them to `covers`, stopping at the first that
// fails; covers read before it stay in the vector. A note can come with a cover that was read
// successfully, so it is passed on separately from the error.
bool coversOf(const std::vector<std::string>& paths, const std::string& flag,
              CoverConversion conversion, std::vector<SharedCover>& covers,
              std::vector<std::string>& notes, std::string& error) {
  for (const std::string& path : paths) {
    std::string reason;
    std::string note;
    auto cover = readCoverFile(path, reason, conversion, &note);
    if (!cover) {
      error = flag + ": cannot read image " + path + ": " + reason;
      return false;
    }
    if (!note.empty()) notes.push_back(std::move(note));
    covers.push_back(std::make_shared<const Cover>(std::move(*cover)));
  }
  return true;
}

// Collects the entries by MEAN:NAME first and hands them to `changes` only once all have passed,
// so a bad entry adds nothing.
bool freeformOf(const std::vector<std::string>& given, TagChanges& changes, std::string& error) {
  std::vector<FreeformChange> gathered;
  for (const std::string& entry : given) {
    // The first equals sign ends the key, so the value may hold more of them:
    // "com.apple.iTunes:MOOD=a=b" sets MOOD to "a=b". Without one, the key is cut from the whole
    // entry and the check below refuses it.
    const auto equals = entry.find('=');
    const auto key = splitFreeformKey(std::string_view(entry).substr(0, equals));
    if (equals == std::string::npos || !key) {
      error = "--freeform: \"" + entry + "\" is not MEAN:NAME=VALUE";
      return false;
    }
    // Credit items have options of their own; accepting them here too would give one item two
    // sources of change.
    if (isCreditItem(key->first, key->second)) {
      error = "--freeform: " + key->first + ":" + key->second +
              " is set through --content-rating, --studio and the credit options";
      return false;
    }
    const std::string value = entry.substr(equals + 1);
    // The null field tells valueProblem that no catalogue field stands behind this text.
    if (auto problem = valueProblem(nullptr, value)) {
      error = "--freeform " + key->first + ":" + key->second + ": the text " + *problem;
      return false;
    }
    // Repeating a MEAN:NAME gives it several values.
    FreeformChange* existing = nullptr;
    // The search starts afresh for each entry because emplace_back may move the elements, which
    // would leave a pointer kept from an earlier entry dangling.
    for (FreeformChange& change : gathered) {
      if (change.mean == key->first && change.name == key->second) existing = &change;
    }
    if (!existing) existing = &gathered.emplace_back(FreeformChange{key->first, key->second, {}});
    existing->values.push_back(
        {MP4_ITMF_BT_UTF8, 0, std::vector<std::uint8_t>(value.begin(), value.end())});
  }
  for (FreeformChange& change : gathered) addChange(changes, std::move(change));
  return true;
}

// A value's bytes for its type: UTF-8 text for types 1 and 4, a decimal integer for
// 21 (signed) and 22 (unsigned) in the fewest of 1, 2, 4 or 8 bytes, base64 otherwise.
std::optional<std::vector<std::uint8_t>> rawValueOf(std::uint32_t type, const std::string& text,
                                                    std::string& problem) {
  // Text is checked and stored as its plain bytes, without a terminator.
  if (type == MP4_ITMF_BT_UTF8 || type == MP4_ITMF_BT_UTF8_SORT) {
    if (auto p = valueProblem(nullptr, text)) {
      problem = "the text " + *p;
      return std::nullopt;
    }
    return std::vector<std::uint8_t>(text.begin(), text.end());
  }
  if (type == MP4_ITMF_BT_INTEGER || type == MP4_ITMF_BT_UNSIGNED_INTEGER) {
    // The minus is taken off only for the signed type, since the magnitude is parsed without a
    // sign.
    const bool negative = type == MP4_ITMF_BT_INTEGER && text.starts_with('-');
    // Two's complement reaches one further below zero than above it, so 9223372036854775808 is
    // accepted with a minus and refused without one for the signed type.
    const auto magnitude = parseDecimal(negative ? text.substr(1) : text,
                                        type == MP4_ITMF_BT_UNSIGNED_INTEGER
                                            ? UINT64_MAX
                                            : std::uint64_t(INT64_MAX) + (negative ? 1 : 0));
    if (!magnitude) {
      problem = "\"" + text + "\" is not a whole number that 8 bytes hold " +
                (type == MP4_ITMF_BT_INTEGER ? "signed" : "unsigned");
      return std::nullopt;
    }
    // The negation is done on the unsigned value, where wrapping is defined; negating the
    // magnitude of the lowest 64-bit number as a signed one would overflow. -1 becomes 64 one
    // bits, and -0 becomes 0.
    const std::uint64_t bits = negative ? ~*magnitude + 1 : *magnitude;
    std::size_t width = 1;
    // Tries 1, 2 and 4 bytes and settles for 8, so the shift stays at 32 or less. Unsigned 200
    // fits one byte, but signed 200 is not below 128 and takes two, as its top bit would otherwise
    // read as a minus. -128 still fits one byte; -129 needs two.
    while (width < 8) {
      const unsigned shift = 8 * unsigned(width);
      const bool fits = type == MP4_ITMF_BT_UNSIGNED_INTEGER ? bits >> shift == 0
                        : negative ? std::int64_t(bits) >= -(std::int64_t{1} << (shift - 1))
                                   : bits < (std::uint64_t{1} << (shift - 1));
      if (fits) break;
      width *= 2;
    }
    std::vector<std::uint8_t> out;
    // Writes the highest byte first: 300 in two bytes gives 01 2C. The cast keeps the low eight
    // bits of each shifted value, which also drops the sign bits above the chosen width.
    for (std::size_t i = width; i-- > 0;) out.push_back(std::uint8_t(bits >> (8 * i)));
    return out;
  }
  auto bytes = bytesOfBase64(text);
  if (!bytes) problem = "a value of type " + std::to_string(type) + " must be given in base64";
  return bytes;
}

// Works like freeformOf, keyed by item code: nothing reaches `changes` until every entry has
// passed.
bool itemsOf(const std::vector<std::string>& given, TagChanges& changes, std::string& error) {
  std::vector<ItemChange> gathered;
  for (const std::string& entry : given) {
    const auto equals = entry.find('=');
    // The colon is looked for after the equals sign, so one inside the code is not mistaken for
    // the separator, and later ones belong to the value. "zzzz=1:a:b" has its equals sign at 4 and
    // its colon at 6, giving type 1 and value "a:b".
    const auto colon = entry.find(':', equals == std::string::npos ? 0 : equals);
    const auto code = itemCodeBytes(std::string_view(entry).substr(0, equals));
    // The missing-separator test must come before the substr, whose arithmetic needs both
    // positions. A type may take up to 24 bits. A type found here also proves that both separators
    // exist for the lines below.
    const auto type = equals == std::string::npos || colon == std::string::npos
                          ? std::nullopt
                          : parseDecimal(entry.substr(equals + 1, colon - equals - 1), 0xffffff);
    if (!type) {
      error = "--item: \"" + entry + "\" is not CODE=TYPE:VALUE (zzzz=1:text)";
      return false;
    }
    // Codes that the catalogue covers are refused, so that they go through their own options and
    // the checks made there.
    if (!code || !isRawItemCode(*code)) {
      error = "--item: \"" + entry.substr(0, equals) +
              "\" is not a four-character code outside the catalogue (fields have options of "
              "their own, freeform items --freeform)";
      return false;
    }
    std::string problem;
    auto value = rawValueOf(std::uint32_t(*type), entry.substr(colon + 1), problem);
    if (!value) {
      error = "--item " + entry.substr(0, equals) + ": " + problem;
      return false;
    }
    // Repeating a code gives it several values.
    auto same = std::find_if(gathered.begin(), gathered.end(),
                             [&](const ItemChange& c) { return c.code == *code; });
    // insert may move the elements, so the iterator it returns replaces the old one.
    if (same == gathered.end()) same = gathered.insert(gathered.end(), ItemChange{*code, {}});
    // The type is kept per value, so one code repeated with different types gives a single change
    // holding both.
    same->values.push_back({std::uint32_t(*type), 0, std::move(*value)});
  }
  for (ItemChange& change : gathered) addChange(changes, std::move(change));
  return true;
}

// The packet of --xmp: the file's bytes, which must be text an XMP packet can be.
bool xmpOf(const std::string& path, TagChanges& changes, std::string& error) {
  std::string text;
  // `error` carries the reader's reason in and leaves with the option's name before it.
  if (!readFileBytes(path, kMaxXmpBytes, text, error)) {
    error = "--xmp: " + error;
    return false;
  }
  // An empty file is refused rather than taken as a wish to remove the packet, which has to be
  // asked for explicitly.
  if (text.empty()) {
    error = "--xmp: " + path + " is empty (--remove xmp removes the packet)";
    return false;
  }
  if (auto problem = textProblem(text)) {
    error = "--xmp: " + path + " " + *problem;
    return false;
  }
  changes.xmp = XmpChange{std::move(text)};
  return true;
}

}  // namespace

void addTagOptions(CLI::App& app, TagOptions& options) {
  const auto& fields = tagFields();
  // The sizes are fixed before any option is added: add_option keeps a reference to
  // options.values[i], and a later resize could move the lists and leave those references
  // dangling.
  options.values.resize(fields.size());
  options.options.assign(fields.size(), nullptr);
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TagField& field = fields[i];
    if (field.kind == ItemKind::CoverList) {
      // Covers are collected in options.artwork, so options.values[i] stays empty for this field.
      // Without allow_extra_args(false), here and below, an option bound to a vector would go on
      // taking the arguments after its value, such as the path of the file to edit.
      options.options[i] =
          app.add_option(
                 "--" + field.option, options.artwork,
                 "Store the image as the only cover, its bytes as they are (PNG, JPEG, GIF, "
                 "BMP; TIFF, WebP, HEIF, AVIF and JPEG 2000 go in with type 0, which "
                 "players may not show: see --artwork-as); repeat for several covers")
              ->type_name("IMAGE")
              ->allow_extra_args(false)
              ->group("Fields");
      app.add_option("--add-" + field.option, options.addArtwork,
                     "Add the image as a cover after the others, its bytes as they are; "
                     "repeatable")
          ->type_name("IMAGE")
          ->allow_extra_args(false)
          ->group("Fields");
      app.add_option("--" + field.option + "-as", options.artworkAs,
                     "Store the TIFF, WebP, HEIF, AVIF and JPEG 2000 images of --artwork and "
                     "--add-artwork converted to JPEG or PNG, which players show (the image "
                     "files stay as they are)")
          ->type_name("jpeg|png")
          ->check(CLI::IsMember({"jpeg", "png"}))
          ->allow_extra_args(false)
          ->group("Fields");
      continue;
    }
    // Single-value fields are bound to a vector as well, so that valueFromText can take every
    // field in the same form.
    CLI::Option* option = app.add_option("--" + field.option, options.values[i], helpText(field))
                              ->type_name(typeName(field))
                              ->allow_extra_args(false)
                              ->group("Fields");
    // One value, unless the row holds several.
    if (!severalValues(field))
      option->expected(1)->multi_option_policy(CLI::MultiOptionPolicy::Throw);
    options.options[i] = option;
  }
  app.add_option("--freeform", options.freeform,
                 "Set a freeform item to a text, as MEAN:NAME=VALUE "
                 "(com.apple.iTunes:MOOD=calm); repeat a MEAN:NAME for several values")
      ->type_name("MEAN:NAME=VALUE")
      ->allow_extra_args(false)
      ->group("Fields");
  app.add_option("--item", options.items,
                 "Set an item of a code outside the fields to one value, as CODE=TYPE:VALUE: "
                 "TYPE the data type code, VALUE text for types 1 and 4, a whole number for "
                 "21 and 22, base64 for any other (zzzz=1:text, rate=21:80); repeat a code "
                 "for several values")
      ->type_name("CODE=TYPE:VALUE")
      ->allow_extra_args(false)
      ->group("Fields");
  // The pointer is kept so that changesFromOptions can ask whether the option was given at all,
  // which an empty path in options.xmp would not tell.
  options.xmpOption =
      app.add_option("--xmp", options.xmp,
                     "Set the XMP packet as a whole to the XML text of the file (into "
                     "moov/udta; a packet at the top level of the file is made free)")
          ->type_name("FILE")
          ->allow_extra_args(false)
          ->group("Fields");
  app.add_option("--remove", options.removes,
                 "Remove a field (its option name), every cover (artwork) or one "
                 "(artwork:N, from 1), a freeform item (freeform:MEAN:NAME), the XMP "
                 "packet (xmp), or the items of any other code (zzzz); repeatable")
      ->type_name("FIELD")
      ->allow_extra_args(false);
}

// `options` must have been through addTagOptions, since values is indexed by field. On false,
// `changes` may already hold part of the changes and must not be applied.
bool changesFromOptions(const TagOptions& options, TagChanges& changes, std::string& error) {
  const auto& fields = tagFields();
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const TagField& field = fields[i];
    if (field.kind == ItemKind::CoverList || options.values[i].empty()) continue;
    TagValue value;
    if (!valueFromText(field, options.values[i], "--" + field.option, value, error)) return false;
    addChange(changes, FieldChange{&field, std::move(value)});
  }
  const CoverConversion conversion = options.artworkAs == "jpeg"  ? CoverConversion::Jpeg
                                     : options.artworkAs == "png" ? CoverConversion::Png
                                                                  : CoverConversion::None;
  // A conversion with no image to work on is an error, so that a forgotten --artwork does not pass
  // unnoticed.
  if (conversion != CoverConversion::None && options.artwork.empty() &&
      options.addArtwork.empty()) {
    error = "--artwork-as converts the images of --artwork and --add-artwork; none is given";
    return false;
  }
  // replaceWith is set only when images were given: unset leaves the present covers alone, while
  // set but empty removes them all, as --remove artwork does below.
  if (!options.artwork.empty()) {
    std::vector<SharedCover> covers;
    if (!coversOf(options.artwork, "--artwork", conversion, covers, changes.covers.notes, error)) {
      return false;
    }
    changes.covers.replaceWith = std::move(covers);
  }
  if (!coversOf(options.addArtwork, "--add-artwork", conversion, changes.covers.add,
                changes.covers.notes, error)) {
    return false;
  }
  if (!freeformOf(options.freeform, changes, error)) return false;
  if (!itemsOf(options.items, changes, error)) return false;
  // xmpOption is null until addTagOptions has run, hence the test before count().
  if (options.xmpOption && options.xmpOption->count() > 0 && !xmpOf(options.xmp, changes, error)) {
    return false;
  }

  // The names with a meaning of their own (artwork, xmp, freeform:) are tried before the field
  // lookup. Removals come last because their conflict checks look at what the options above have
  // set.
  for (const std::string& name : options.removes) {
    const std::string refused = "--remove: no field named \"" + name + "\"";
    if (name == "artwork" || name.starts_with("artwork:")) {
      // Only --artwork conflicts. Together with --add-artwork a removal is accepted, and the new
      // covers are kept in their own list.
      if (!options.artwork.empty()) {
        error = "--remove " + name + " conflicts with --artwork, which replaces every cover";
        return false;
      }
      if (name == "artwork") {
        changes.covers.replaceWith.emplace();
        continue;
      }
      // 8 is the length of "artwork:". The user counts from 1 and the change from 0, so artwork:1
      // is stored as 0; zero is refused first because subtracting 1 from it would wrap.
      const auto index = parseDecimal(name.substr(8), 1u << 20);
      if (!index || *index == 0) {
        error = "--remove " + name + ": a cover is named by its number from 1 (artwork:1)";
        return false;
      }
      changes.covers.remove.push_back(*index - 1);
      continue;
    }
    if (name == "xmp") {
      if (changes.xmp) {
        error = "--remove xmp conflicts with --xmp";
        return false;
      }
      changes.xmp = XmpChange{};
      continue;
    }
    if (name.starts_with("freeform:")) {
      // 9 is the length of "freeform:".
      const auto key = splitFreeformKey(std::string_view(name).substr(9));
      if (!key || isCreditItem(key->first, key->second)) {
        error = "--remove " + name + ": expected freeform:MEAN:NAME of a freeform item";
        return false;
      }
      for (const FreeformChange& change : changes.freeform) {
        if (change.mean == key->first && change.name == key->second) {
          error = "--remove " + name + " conflicts with --freeform";
          return false;
        }
      }
      // A change without values means removal. freeformOf gives each of its changes at least one
      // value, so the two cannot be confused.
      addChange(changes, FreeformChange{key->first, key->second, {}});
      continue;
    }
    const TagField* field = findTagField(name);
    // A known field wins over a raw code, so a four-letter field name such as cast removes the
    // field and not an item with those four characters as its code.
    if (const auto code = itemCodeBytes(name); !field && code && isRawItemCode(*code)) {
      for (const ItemChange& change : changes.items) {
        if (change.code == *code) {
          error = "--remove " + name + " conflicts with --item";
          return false;
        }
      }
      addChange(changes, ItemChange{*code, {}});
      continue;
    }
    if (!field) {
      error = refused;
      return false;
    }
    // Compares addresses because a field can be named in several ways, so the text after --remove
    // need not be its option name. This needs findTagField to return a pointer into the same table
    // as tagFields().
    for (std::size_t i = 0; i < fields.size(); ++i) {
      if (&fields[i] == field && !options.values[i].empty()) {
        error = "--remove " + name + " conflicts with --" + field->option;
        return false;
      }
    }
    // The missing value marks the removal, where a set field carries a TagValue.
    addChange(changes, FieldChange{field, std::nullopt});
  }
  // Checked after the loop because "artwork" and "artwork:2" may come in either order. With
  // --artwork given, both were refused above, so replaceWith can only stem from --remove artwork
  // here.
  if (changes.covers.replaceWith && !changes.covers.remove.empty()) {
    error = "--remove artwork:N conflicts with removing every cover";
    return false;
  }
  return true;
}

// The delimiter splits each argument, so "--fields a,b" and "--fields a --fields b" fill the
// vector alike.
void addFieldsOption(CLI::App& app, std::vector<std::string>& fields) {
  app.add_option("--fields", fields,
                 "Only these fields (option names, comma-separated or repeated; artwork, "
                 "freeform, freeform:MEAN:NAME)")
      ->type_name("FIELD,...")
      ->delimiter(',')
      ->allow_extra_args(false);
}

// Adds to `selection` without clearing it, keeps duplicates, and leaves the names already taken in
// place when a later one fails. An empty list succeeds and selects nothing, so the caller has to
// decide what that means.
bool selectFields(const std::vector<std::string>& names, FieldSelection& selection,
                  std::string& error) {
  for (const std::string& name : names) {
    if (name == "artwork") {
      selection.covers = true;
    } else if (name == "freeform") {
      selection.everyFreeform = true;
    } else if (name.starts_with("freeform:")) {
      // Unlike --freeform and --remove, a selection may name a credit item by its MEAN:NAME; only
      // the form of the key is checked.
      const auto key = splitFreeformKey(std::string_view(name).substr(9));
      if (!key) {
        error = "--fields: \"" + name + "\" is not freeform:MEAN:NAME";
        return false;
      }
      selection.freeform.push_back(*key);
    } else if (const TagField* field = findTagField(name)) {
      selection.fields.push_back(field);
    } else {
      error = "--fields: no field named \"" + name + "\"";
      return false;
    }
  }
  return true;
}

}  // namespace quorvane::tool
