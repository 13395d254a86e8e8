// The objects of a manifest, parsed without trusting it: one object, an array of
// them, or objects one after another (JSON Lines). Nesting is bounded, a key
// given twice in one object is refused, and every object and key keeps the line
// and column it was written at, so that a message can point at it.
#ifndef QUORVANE_TOOL_MANIFEST_JSON_H
#define QUORVANE_TOOL_MANIFEST_JSON_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace quorvane::tool {

// Counted from 1; the column in bytes.
struct TextPlace {
  std::size_t line = 1;
  std::size_t column = 1;
};

// "line 3, column 14".
std::string placeText(TextPlace place);

struct ManifestObject {
  nlohmann::json value;                        // an object, or whatever stood in its place
  TextPlace place;                             // where it starts
  std::map<std::string, TextPlace> keyPlaces;  // its own keys, where each starts
};

// Values nested deeper than this are refused.
constexpr std::size_t kMaxManifestDepth = 32;

// The objects of the document in order; false with "line L, column C: why" in
// `error`.
bool manifestObjects(const std::vector<std::uint8_t>& bytes, std::vector<ManifestObject>& objects,
                     std::string& error);

}  // namespace quorvane::tool

#endif
