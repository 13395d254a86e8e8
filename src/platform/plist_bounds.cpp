#include "platform/plist_bounds.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "formats/byte_order.h"

namespace quorvane {
namespace {

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kTrailerSize = 32;
constexpr std::size_t kHeaderSize = 8;  // "bplist00"

// A number of 1 to 8 bytes; a width of 0 is no number in a binary list.
std::optional<std::uint64_t> readBigEndian(Bytes bytes, std::uint64_t at, std::size_t width) {
  if (width == 0) return std::nullopt;
  return formats::readBigEndian(bytes, at, width);
}

// The layout of a binary list, from its trailer.
struct BinaryLayout {
  Bytes bytes;
  std::size_t offsetSize = 0;
  std::size_t refSize = 0;
  std::uint64_t objectCount = 0;
  std::uint64_t topObject = 0;
  std::uint64_t offsetTable = 0;

  static std::optional<BinaryLayout> of(Bytes bytes) {
    if (bytes.size() < kHeaderSize + kTrailerSize) return std::nullopt;
    const std::uint64_t trailer = bytes.size() - kTrailerSize;
    BinaryLayout layout{bytes};
    layout.offsetSize = bytes[trailer + 6];
    layout.refSize = bytes[trailer + 7];
    const auto count = readBigEndian(bytes, trailer + 8, 8);
    const auto top = readBigEndian(bytes, trailer + 16, 8);
    const auto table = readBigEndian(bytes, trailer + 24, 8);
    if (!count || !top || !table) return std::nullopt;
    layout.objectCount = *count;
    layout.topObject = *top;
    layout.offsetTable = *table;
    if (layout.offsetSize < 1 || layout.offsetSize > 8 || layout.refSize < 1 ||
        layout.refSize > 8 || layout.objectCount == 0 || layout.topObject >= layout.objectCount ||
        layout.offsetTable < kHeaderSize || layout.offsetTable > trailer ||
        layout.objectCount > (trailer - layout.offsetTable) / layout.offsetSize)
      return std::nullopt;
    return layout;
  }

  // The objects an object refers to: its elements, or a dictionary's keys and
  // values. Empty for scalars; absent when the object does not fit the file,
  // or is a string holding a NUL, which libplist cannot represent (it asserts).
  std::optional<std::vector<std::uint64_t>> references(std::uint64_t object) const {
    const auto offset = readBigEndian(bytes, offsetTable + object * offsetSize, offsetSize);
    if (!offset || *offset < kHeaderSize || *offset >= offsetTable) return std::nullopt;
    const std::uint8_t marker = bytes[*offset];
    const unsigned type = marker >> 4;
    constexpr unsigned kASCIIString = 0x5, kUTF16String = 0x6;
    constexpr unsigned kArray = 0xA, kSet = 0xC, kDict = 0xD;
    if (type != kArray && type != kSet && type != kDict && type != kASCIIString &&
        type != kUTF16String)
      return std::vector<std::uint64_t>{};

    std::uint64_t count = marker & 0x0F;
    std::uint64_t contentAt = *offset + 1;
    if (count == 0x0F) {  // the count follows as an integer object
      if (contentAt >= offsetTable || bytes[contentAt] >> 4 != 0x1) return std::nullopt;
      const std::size_t width = std::size_t{1} << (bytes[contentAt] & 0x0F);
      const auto extended = readBigEndian(bytes, contentAt + 1, width);
      if (!extended) return std::nullopt;
      count = *extended;
      contentAt += 1 + width;
    }
    if (contentAt > offsetTable) return std::nullopt;
    const std::uint64_t room = offsetTable - contentAt;

    if (type == kASCIIString || type == kUTF16String) {
      const std::uint64_t unit = type == kASCIIString ? 1 : 2;
      if (count > room / unit) return std::nullopt;
      for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t at = contentAt + i * unit;
        if (bytes[at] == 0 && (unit == 1 || bytes[at + 1] == 0)) return std::nullopt;
      }
      return std::vector<std::uint64_t>{};
    }

    if (type == kDict) {
      if (count > UINT64_MAX / 2) return std::nullopt;
      count *= 2;
    }
    // Each reference expands to at least one object.
    if (count > room / refSize || count > kMaxPlistObjects) return std::nullopt;
    std::vector<std::uint64_t> refs;
    refs.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::uint64_t ref = *readBigEndian(bytes, contentAt + i * refSize, refSize);
      if (ref >= objectCount) return std::nullopt;
      refs.push_back(ref);
    }
    return refs;
  }
};

}  // namespace

// A depth-first walk with its own stack, no deeper than the nesting bound,
// counting each object once per reference the way libplist will copy it.
// Counts are remembered per object, so a shared object costs one visit; every
// object visited adds to the count, so the memory is bounded by it too.
bool binaryPlistWithinBounds(Bytes document) {
  const std::optional<BinaryLayout> layout = BinaryLayout::of(document);
  if (!layout) return false;

  struct Frame {
    std::uint64_t object;
    std::vector<std::uint64_t> refs;
    std::size_t next = 0;
    std::uint64_t total = 1;
  };
  std::vector<Frame> stack;
  std::unordered_map<std::uint64_t, std::uint64_t> expanded;  // of the objects walked
  const auto open = [&](std::uint64_t object) {
    auto refs = layout->references(object);
    if (!refs || stack.size() > static_cast<std::size_t>(kMaxPlistDepth)) return false;
    stack.push_back(Frame{object, std::move(*refs)});
    return true;
  };
  const auto isOpen = [&](std::uint64_t object) {
    return std::any_of(stack.begin(), stack.end(),
                       [&](const Frame& frame) { return frame.object == object; });
  };
  if (!open(layout->topObject)) return false;

  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.next == frame.refs.size()) {
      const std::uint64_t total = frame.total;
      expanded.emplace(frame.object, total);
      stack.pop_back();
      if (stack.empty()) break;
      stack.back().total += total;
      if (stack.back().total > kMaxPlistObjects) return false;
      continue;
    }
    const std::uint64_t child = frame.refs[frame.next++];
    if (const auto known = expanded.find(child); known != expanded.end()) {
      frame.total += known->second;
      if (frame.total > kMaxPlistObjects) return false;
    } else if (isOpen(child) || !open(child)) {  // a cycle, or too deep or damaged
      return false;
    }
  }
  return true;
}

// Counts element nesting; declarations, comments and character data sections
// hold no elements and are skipped. Any element counts, so the bound is a
// little tighter than the nesting of values alone (two for <plist> and a leaf).
bool xmlPlistWithinBounds(Bytes document) {
  const std::string_view xml(reinterpret_cast<const char*>(document.data()), document.size());
  // XML holds no NUL; libplist would keep one inside a string and then assert.
  if (xml.find('\0') != std::string_view::npos) return false;
  constexpr int kMaxElementDepth = kMaxPlistDepth + 3;
  int depth = 0;
  std::size_t at = 0;
  while ((at = xml.find('<', at)) != std::string_view::npos) {
    const std::string_view rest = xml.substr(at);
    std::string_view end = ">";
    if (rest.starts_with("<!--")) {
      end = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      end = "]]>";
    } else if (rest.starts_with("<?")) {
      end = "?>";
    }
    const std::size_t close = xml.find(end, at + 1);
    if (close == std::string_view::npos) return end == ">";  // no complete tag follows
    const std::string_view tag = xml.substr(at, close + end.size() - at);
    at = close + end.size();
    if (end != ">" || tag.starts_with("<!")) continue;
    if (tag.starts_with("</")) {
      depth = std::max(depth - 1, 0);
    } else if (!tag.ends_with("/>") && ++depth > kMaxElementDepth) {
      return false;
    }
  }
  return true;
}

}  // namespace quorvane
