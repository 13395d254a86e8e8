/*
 * Converts property lists between bytes and PlistValue trees with libplist. Parsing checks the
 * document's bounds before libplist builds its tree, then fromNode copies that tree out, calling
 * itself through fromArray and fromDict. Writing goes the other way: toNode and NodeBuilder build
 * a libplist tree, which is then printed as XML. Both walks count their depth and give up past
 * kMaxPlistDepth, and one value that cannot be converted fails the whole document. Dictionaries
 * keep keys and values in two parallel vectors, which PlistDict::set extends together.
 */
#include "platform/plist.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <utility>

#include "formats/utf8.h"
#include "platform/plist_bounds.h"

namespace quorvane {
namespace {

// plist_free takes the whole tree below a node, so a Node may own only a root or a child not yet
// attached to a parent.
struct NodeFree {
  void operator()(void* node) const { plist_free(static_cast<plist_t>(node)); }
};
using Node = std::unique_ptr<void, NodeFree>;

// Frees what libplist hands out with malloc.
struct MallocFree {
  void operator()(void* p) const { std::free(p); }
};
using CString = std::unique_ptr<char, MallocFree>;

struct XmlFree {
  void operator()(char* xml) const { plist_to_xml_free(xml); }
};

// libplist keeps whatever bytes a binary string holds; our text is UTF-8.
std::string textOf(const char* bytes) {
  // A pointer libplist left null reads as empty text.
  if (bytes == nullptr) return {};
  std::string_view view(bytes);
  return formats::isUtf8(view) ? std::string(view) : formats::repairUtf8(view);
}

std::optional<PlistValue> fromNode(plist_t node, int depth);

// The items still belong to the array node, so they are converted without being owned here. One
// that cannot be converted fails the array, as leaving it out would shift the items after it.
std::optional<PlistValue> fromArray(plist_t node, int depth) {
  PlistArray array;
  const std::uint32_t count = plist_array_get_size(node);
  array.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    std::optional<PlistValue> item = fromNode(plist_array_get_item(node, i), depth + 1);
    if (!item) return std::nullopt;
    array.push_back(std::move(*item));
  }
  return PlistValue{std::move(array)};
}

std::optional<PlistValue> fromDict(plist_t node, int depth) {
  PlistDict dict;
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(node, &iter);
  if (iter == nullptr) return std::nullopt;
  // Owned at once, because a value that fails to convert returns from the middle of the loop.
  const std::unique_ptr<void, MallocFree> iterOwner(iter);
  for (;;) {
    char* rawKey = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(node, iter, &rawKey, &value);
    // libplist allocates a new key string for each entry, while the value still belongs to the
    // dictionary. Both come back null after the last entry, which ends the loop.
    const CString key(rawKey);
    if (value == nullptr) {
      if (key) return std::nullopt;  // a key with no value
      break;
    }
    std::optional<PlistValue> converted = fromNode(value, depth + 1);
    if (!converted) return std::nullopt;
    // A key that comes up again replaces the earlier value and keeps its place.
    dict.set(textOf(key.get()), std::move(*converted));
  }
  return PlistValue{std::move(dict)};
}

// Identifiers of keyed archives and anything else unknown are refused: they
// have no value here, and dropping them would change the document silently.
std::optional<PlistValue> fromNode(plist_t node, int depth) {
  // The root has depth 0, so a node exactly kMaxPlistDepth levels below it is still accepted.
  if (node == nullptr || depth > kMaxPlistDepth) return std::nullopt;
  switch (plist_get_node_type(node)) {
    case PLIST_BOOLEAN: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return PlistValue{value != 0};
    }
    case PLIST_UINT: {
      // libplist keeps every integer in 64 bits; negative ones as two's complement.
      std::uint64_t value = 0;
      plist_get_uint_val(node, &value);
      // The cast brings negative numbers back: 0xFFFFFFFFFFFFFFFF becomes -1.
      return PlistValue{static_cast<std::int64_t>(value)};
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return PlistValue{value};
    }
    case PLIST_STRING: {
      char* raw = nullptr;
      plist_get_string_val(node, &raw);
      const CString value(raw);
      return PlistValue{textOf(value.get())};
    }
    case PLIST_DATE: {
      std::int32_t seconds = 0;
      std::int32_t microseconds = 0;
      plist_get_date_val(node, &seconds, &microseconds);
      // The two parts join into fractional seconds: 10 and 500000 give 10.5.
      return PlistValue{PlistDate{seconds + microseconds / 1e6}};
    }
    case PLIST_DATA: {
      char* raw = nullptr;
      std::uint64_t length = 0;
      plist_get_data_val(node, &raw, &length);
      const CString value(raw);
      const auto* bytes = reinterpret_cast<const std::uint8_t*>(value.get());
      // Copied by length, so zero bytes inside the data are kept; a null pointer gives empty data.
      return PlistValue{bytes ? std::vector<std::uint8_t>(bytes, bytes + length)
                              : std::vector<std::uint8_t>{}};
    }
    case PLIST_ARRAY:
      return fromArray(node, depth);
    case PLIST_DICT:
      return fromDict(node, depth);
    default:
      return std::nullopt;
  }
}

Node toNode(const PlistValue& value, int depth);

// Builds the node for one alternative of a PlistValue, with depth being that of the value itself.
// A null result means failure and is passed up through the containers to toNode's caller.
struct NodeBuilder {
  int depth;

  Node operator()(const std::string& s) const { return Node(plist_new_string(s.c_str())); }
  Node operator()(std::int64_t i) const {
    return Node(plist_new_uint(static_cast<std::uint64_t>(i)));
  }
  Node operator()(double d) const { return Node(plist_new_real(d)); }
  Node operator()(bool b) const { return Node(plist_new_bool(b ? 1 : 0)); }
  Node operator()(const PlistDate& date) const {
    // Rounding down keeps the microseconds from being negative: -1.25 becomes -2 seconds and
    // 750000 microseconds. NaN, infinities and seconds outside 32 bits are refused before the
    // cast, which is undefined for them.
    const double seconds = std::floor(date.secondsSince2001);
    if (!std::isfinite(seconds) || seconds < std::numeric_limits<std::int32_t>::min() ||
        seconds > std::numeric_limits<std::int32_t>::max())
      return nullptr;
    const auto microseconds =
        static_cast<std::int32_t>(std::lround((date.secondsSince2001 - seconds) * 1e6));
    return Node(plist_new_date(static_cast<std::int32_t>(seconds), microseconds));
  }
  Node operator()(const std::vector<std::uint8_t>& data) const {
    return Node(plist_new_data(reinterpret_cast<const char*>(data.data()), data.size()));
  }
  Node operator()(const PlistArray& array) const {
    Node node(plist_new_array());
    for (const PlistValue& item : array) {
      Node child = toNode(item, depth + 1);
      if (!node || !child) return nullptr;
      // The array owns the child from here, hence release(); keeping it in the Node as well would
      // free it twice. On an early return, node frees the children already attached.
      plist_array_append_item(node.get(), child.release());
    }
    return node;
  }
  Node operator()(const PlistDict& dict) const {
    Node node(plist_new_dict());
    // Both vectors are indexed together below, so they must be equally long.
    if (dict.keys.size() != dict.values.size()) return nullptr;
    for (std::size_t i = 0; i < dict.keys.size(); ++i) {
      Node child = toNode(dict.values[i], depth + 1);
      if (!node || !child) return nullptr;
      plist_dict_set_item(node.get(), dict.keys[i].c_str(), child.release());
    }
    return node;
  }
};

Node toNode(const PlistValue& value, int depth) {
  if (depth > kMaxPlistDepth) return nullptr;
  return std::visit(NodeBuilder{depth}, value.value);
}

}  // namespace

// Searches in order and returns null for a missing key. The pointer leads into values, so adding a
// key may invalidate it.
const PlistValue* PlistDict::find(std::string_view key) const {
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (keys[i] == key) return &values[i];
  }
  return nullptr;
}

// A known key gets its new value in place; a new one goes to the end of both vectors, which keeps
// the order of insertion.
void PlistDict::set(std::string key, PlistValue value) {
  for (std::size_t i = 0; i < keys.size() && i < values.size(); ++i) {
    if (keys[i] == key) {
      values[i] = std::move(value);
      return;
    }
  }
  keys.push_back(std::move(key));
  values.push_back(std::move(value));
}

std::optional<PlistValue> parsePlist(const void* bytes, std::size_t length) {
  if (bytes == nullptr || length == 0 || length > kMaxPlistBytes) return std::nullopt;
  const auto* data = static_cast<const char*>(bytes);
  const auto size = static_cast<std::uint32_t>(length);
  const std::span document(static_cast<const std::uint8_t*>(bytes), length);
  // The check has to come before plist_from_memory, which builds the whole tree in one call.
  const bool bounded = plist_is_binary(data, size) ? binaryPlistWithinBounds(document)
                                                   : xmlPlistWithinBounds(document);
  if (!bounded) return std::nullopt;
  plist_t root = nullptr;
  plist_from_memory(data, size, &root);
  // Frees the libplist tree on return; fromNode has copied everything by then, so the result does
  // not depend on it.
  const Node owner(root);
  if (!root) return std::nullopt;
  return fromNode(root, 0);
}

// Absent when some value has no libplist form, such as a date out of range, a dictionary with
// unequal vectors or nesting that is too deep.
std::optional<std::string> serializePlistXML(const PlistValue& value) {
  const Node root = toNode(value, 0);
  if (!root) return std::nullopt;
  char* xml = nullptr;
  std::uint32_t length = 0;
  plist_to_xml(root.get(), &xml, &length);
  // Owned before the copy, which may throw when memory runs out.
  const std::unique_ptr<char, XmlFree> owner(xml);
  if (xml == nullptr) return std::nullopt;
  return std::string(xml, length);
}

}  // namespace quorvane
