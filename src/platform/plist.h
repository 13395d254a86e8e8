// Property lists: parsing (XML and binary forms) and XML serialization.
#ifndef QUORVANE_PLATFORM_PLIST_H
#define QUORVANE_PLATFORM_PLIST_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace quorvane {

struct PlistValue;
using PlistArray = std::vector<PlistValue>;

// Keys in document order; lookups are linear (payloads are small).
struct PlistDict {
  std::vector<std::string> keys;
  std::vector<PlistValue> values;

  const PlistValue* find(std::string_view key) const;
  void set(std::string key, PlistValue value);  // replaces an existing key
};

struct PlistDate {
  double secondsSince2001 = 0;  // the property-list epoch
};

struct PlistValue {
  std::variant<std::string, std::int64_t, double, bool, PlistDate, std::vector<std::uint8_t>,
               PlistArray, PlistDict>
      value;

  const std::string* asString() const { return std::get_if<std::string>(&value); }
  const PlistArray* asArray() const { return std::get_if<PlistArray>(&value); }
  const PlistDict* asDict() const { return std::get_if<PlistDict>(&value); }
};

// Largest document parsed; bigger input is refused before any work.
inline constexpr std::size_t kMaxPlistBytes = 64 * 1024 * 1024;

// The top-level object of an XML or binary property list; absent when the
// bytes are not one.
std::optional<PlistValue> parsePlist(const void* bytes, std::size_t length);

// The XML form, version 1.0; absent when the value cannot be serialized.
std::optional<std::string> serializePlistXML(const PlistValue& value);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_PLIST_H
