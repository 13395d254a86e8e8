// Bounds a property list document is checked against before libplist sees it:
// libplist recurses once per level of nesting, and expands every reference of
// a binary list into its own copy, so a small hostile file could exhaust the
// stack or memory.
#ifndef QUORVANE_PLATFORM_PLIST_BOUNDS_H
#define QUORVANE_PLATFORM_PLIST_BOUNDS_H

#include <cstddef>
#include <cstdint>
#include <span>

namespace quorvane {

// Deepest nesting of arrays and dictionaries accepted.
inline constexpr int kMaxPlistDepth = 64;
// Most objects a binary list may expand into.
inline constexpr std::uint64_t kMaxPlistObjects = 1 << 20;

// A binary list ("bplist00") whose references form no cycle and stay within
// the bounds above, and whose strings hold no NUL; false also for one too
// damaged to walk.
bool binaryPlistWithinBounds(std::span<const std::uint8_t> document);

// An XML list with no NUL byte whose elements nest no deeper than the bounds
// allow.
bool xmlPlistWithinBounds(std::span<const std::uint8_t> document);

}  // namespace quorvane

#endif  // QUORVANE_PLATFORM_PLIST_BOUNDS_H
