// TagFile: the fields with a home in several families, read from the first that holds
// them and written to every one the file holds.
#include <charconv>
#include <cmath>
#include <cstdio>

#include "container/text_encoding.h"
#include "edit/edit_calls.h"

namespace quorvane {

using namespace edit;

namespace {

Status refused(std::string detail) {
  Status status = failed(MP4_REASON_INVALID_ARGUMENT);
  status.detail = std::move(detail);
  return status;
}

// The point of an ISO 6709 text: "+48.8577+002.2950/", an altitude optional.
std::optional<AssetPlace> placeOf(std::string_view text) {
  AssetPlace place;
  double parts[3] = {0, 0, 0};
  size_t count = 0;
  size_t at = 0;
  // Reads up to three signed numbers and stops at the first character that is no sign, so the
  // closing slash and what follows it are not looked at. "+48.8577+002.2950/" gives 48.8577 and
  // 2.295 with a count of 2, and the altitude stays 0.
  while (at < text.size() && count < 3 && (text[at] == '+' || text[at] == '-')) {
    size_t end = at + 1;
    while (end < text.size() && (std::isdigit(uint8_t(text[end])) || text[end] == '.')) ++end;
    const std::string number(text.substr(at, end - at));
    char* stop = nullptr;
    parts[count++] = std::strtod(number.c_str(), &stop);
    // Refuses a sign with no digits after it, and a run that strtod does not take whole: in
    // "+1.2.3" it stops at the second point.
    if (end == at + 1 || stop != number.c_str() + number.size()) return std::nullopt;
    at = end;
  }
  // Two numbers are the least a point needs. An infinite longitude or altitude fails its own range
  // test. The altitude's limit is exclusive: 32767.9 passes and 32768 does not.
  if (count < 2 || !std::isfinite(parts[0]) || std::fabs(parts[0]) > 90 ||
      std::fabs(parts[1]) > 180 || std::fabs(parts[2]) >= 32768) {
    return std::nullopt;
  }
  place.latitude = parts[0];
  place.longitude = parts[1];
  place.altitude = parts[2];
  return place;
}

std::string numberText(double v, int integerDigits, int decimals) {
  char b[48];
  // The width counts the digits plus two places for the sign and the point, filled with zeros.
  // 2.295 with 3 and 4 has a width of 9 and gives "+002.2950".
  std::snprintf(b, sizeof b, "%+0*.*f", integerDigits + decimals + 2, decimals, v);
  return b;
}

// The ISO 6709 text of a loci's point.
std::string placeText(const AssetPlace& p) {
  std::string out = numberText(p.latitude, 2, 4) + numberText(p.longitude, 3, 4);
  // An altitude of 0 is left out, so the text does not tell it from none; 35 is written as
  // "+035.000".
  if (p.altitude != 0) out += numberText(p.altitude, 3, 3);
  return out + "/";
}

// The parts after one another, ", " between them once the text holds something. Each part
// is let go once it is in, so that a value of any size is held at most twice.
std::string joined(std::vector<std::string> parts) {
  // A single value is moved out whole, with no second copy made.
  if (parts.size() == 1) return std::move(parts.front());
  size_t size = 0;
  for (const std::string& p : parts) size += p.size() + 2;
  std::string out;
  out.reserve(size);
  for (std::string& p : parts) {
    // The test is on the text so far, not on the part's position: an empty first part brings no
    // separator, while an empty one in the middle does.
    if (!out.empty()) out += ", ";
    out += p;
    std::string().swap(p);
  }
  return out;
}

// Splits at commas, trims spaces and drops empty parts: "sea,  sun ,,sky" gives sea, sun and sky.
// Text made by joined comes back as the same keywords if none of them holds a comma, is empty or
// has spaces at its ends.
std::vector<std::string> keywordsOf(std::string_view text) {
  std::vector<std::string> out;
  size_t at = 0;
  // The last part sets `at` to one past the size, which ends the loop. At the size itself, after a
  // closing comma or for an empty text, the part is empty and is dropped.
  while (at <= text.size()) {
    size_t end = text.find(',', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(at, end - at);
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    if (!part.empty()) out.emplace_back(part);
    at = end + 1;
  }
  return out;
}

// The year a date's text begins with.
std::optional<uint16_t> yearOf(std::string_view text) {
  if (text.size() < 4) return std::nullopt;
  uint16_t year = 0;
  // All four characters have to be digits: "2024-05-01" gives 2024, while "24-5" stops at the dash
  // and gives nothing.
  const auto [end, error] = std::from_chars(text.data(), text.data() + 4, year);
  if (error != std::errc() || end != text.data() + 4) return std::nullopt;
  return year;
}

// The value an asset gives the field.
std::string assetText(const Asset& a) {
  // A code without a known layout is treated as plain text.
  switch (assetLayout(a.code).value_or(AssetLayout::Text)) {
    case AssetLayout::Year:
      return std::to_string(a.year);
    case AssetLayout::Keywords:
      return joined(a.keywords);
    case AssetLayout::Place:
      return placeText(a.place);
    default:
      return a.text;
  }
}

}  // namespace

std::vector<SharedFieldValue> TagFile::fieldEverywhere(std::string_view name) const {
  // The order in which the families are added is their precedence, as field() takes the first
  // entry. Each family gives at most one value.
  return query<std::vector<SharedFieldValue>>([&] {
    std::vector<SharedFieldValue> out;
    const FieldHome* home = findFieldHome(name);
    if (!home || !handle_) return out;
    if (!home->itemRow.empty()) {
      // The local variable hides the method of the same name, hence the explicit this.
      auto texts = this->texts(home->itemRow);
      if (!texts.empty()) out.push_back({joined(std::move(texts)), Family::ItemList});
    }
    if (const auto v = quickTimeValue(home->quickTimeKey)) {
      // A value that is not text is passed over.
      if (const auto* text = std::get_if<std::string>(&*v)) {
        out.push_back({*text, Family::QuickTimeKeys});
      }
    }
    const auto data = userData();
    // If the user data does not read, the values found so far are still returned; setField stops
    // in that case.
    if (data.ok()) {
      // Takes the first box of the code that holds a string, and only its first string.
      for (const UserDataText& box : data.value->texts) {
        if (box.code == home->userData && !box.strings.empty()) {
          out.push_back({box.strings.front().text, Family::UserData});
          break;
        }
      }
      for (const Asset& asset : data.value->assets) {
        // A field with no asset home has an empty code here, which must not be compared with the
        // assets.
        if (!home->asset.empty() && asset.code == home->asset) {
          out.push_back({assetText(asset), Family::Assets});
          break;
        }
      }
    }
    return out;
  });
}

std::optional<SharedFieldValue> TagFile::field(std::string_view name) const {
  auto every = fieldEverywhere(name);
  if (every.empty()) return std::nullopt;
  return std::move(every.front());
}

// Checks the value and reads what the file holds before the first write, so text that is refused
// changes nothing. Without a value, the field is removed from the families asked for.
Status TagFile::setField(std::string_view name, const std::optional<std::string>& value,
                         Families families) {
  return run([&]() -> Status {
    if (Status s = checkEditable(handle_, editable_); !s) return s;
    const FieldHome* home = findFieldHome(name);
    if (!home) return refused("\"" + std::string(name) + "\" is no field of several families");
    if (value) {
      if (auto problem = container::storedTextProblem(*value)) return refused(*problem);
    }
    // Filled only when the location field is given a value. Parsing here refuses a bad text before
    // any family is written, and the Place case below uses the result.
    std::optional<AssetPlace> place;
    if (value && home->name == "location") {
      place = placeOf(*value);
      if (!place) {
        return refused(
            "a location is ISO 6709 text: latitude, longitude and an altitude if "
            "any, each signed (\"+48.8577+002.2950/\")");
      }
    }
    auto wants = [&](Family f) { return (families & familyBit(f)) != 0; };
    // What the file holds, before any of it changes.
    bool quickTime = false;
    // Only items of the movie itself, with track id 0, count as this family being held.
    for (const QuickTimeItem& item : quickTimeItems()) quickTime = quickTime || item.trackId == 0;
    const auto movie = userData();
    if (!movie) return failed(movie.reason);
    // A family counts as held when it has any text or asset at all, not necessarily this field's,
    // so the field may be new to it.
    const bool texts = !movie.value->texts.empty();
    const bool assets = !movie.value->assets.empty() && !home->asset.empty();

    bool wrote = false;
    // Unlike the other three, the item list is written whether or not the file already holds
    // anything in it.
    if (wants(Family::ItemList) && !home->itemRow.empty()) {
      Status s = value ? setValue(home->itemRow, TagValue(std::vector<std::string>{*value}))
                       : remove(home->itemRow);
      if (!s) return s;
      wrote = true;
    }
    if (wants(Family::QuickTimeKeys) && quickTime) {
      Status s = value ? setQuickTimeValue(home->quickTimeKey, QuickTimeValue(*value))
                       : removeQuickTimeKey(home->quickTimeKey);
      if (!s) return s;
      wrote = true;
    }
    if (wants(Family::UserData) && texts) {
      std::vector<LocalizedText> strings;
      if (value) {
        // "und" is the language code for undetermined. It stands only when no box of this code has
        // a string whose language can be kept.
        LocalizedText s{*value, "und"};
        for (const UserDataText& box : movie.value->texts) {
          if (box.code == home->userData && !box.strings.empty()) {
            s.language = box.strings.front().language;
            break;
          }
        }
        strings.push_back(std::move(s));
      }
      // The list is empty when the field is to be removed.
      if (Status s = setUserDataText(home->userData, strings); !s) return s;
      wrote = true;
    }
    if (wants(Family::Assets) && assets) {
      std::vector<Asset> boxes;
      if (value) {
        Asset a;
        // Starts from the first stored asset of this code, so members that the text does not set
        // keep their values. With none stored, a fresh asset is used and gets its code below.
        for (const Asset& old : movie.value->assets) {
          if (old.code == home->asset) {
            a = old;
            break;
          }
        }
        a.code = std::string(home->asset);
        switch (assetLayout(a.code).value_or(AssetLayout::Text)) {
          case AssetLayout::Year:
            if (const auto year = yearOf(*value)) {
              a.year = *year;
              boxes.push_back(a);
            }
            break;
          case AssetLayout::Keywords:
            a.keywords = keywordsOf(*value);
            boxes.push_back(a);
            break;
          case AssetLayout::Place: {
            // The parsed text gives only the coordinates and the altitude, so the role, body and
            // notes are carried over from the stored place.
            const AssetPlace kept = a.place;
            a.place = *place;
            a.place.role = kept.role;
            a.place.body = kept.body;
            a.place.notes = kept.notes;
            boxes.push_back(a);
            break;
          }
          default:
            a.text = *value;
            boxes.push_back(a);
            break;
        }
      }
      // A date without a year leaves no yrrc that would say the old one.
      if (Status s = setAssets(home->asset, boxes); !s) return s;
      wrote = true;
    }
    // Reached with nothing written when, for instance, only Assets is asked for and the file has
    // none. A value that found no home is refused, while a removal with nothing to remove
    // succeeds.
    if (!wrote && value) {
      return refused("the file holds none of the families given where a " +
                     std::string(home->name) + " is kept");
    }
    return {};
  });
}

}  // namespace quorvane
