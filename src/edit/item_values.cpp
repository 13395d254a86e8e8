/*
 * Converts between the container codecs' types and those of the edit API; an atom the codec cannot
 * read as a pair gives nullopt.
 */
#include "edit/item_values.h"

namespace quorvane::edit {
std::optional<NumberPair> decodePair(const DataAtom& atom) {
  const auto pair = container::decodePair(atom);
  if (!pair) return std::nullopt;
  return NumberPair{pair->index, pair->total};
}

ItemBytes viewOf(const container::SharedBytes& bytes) { return {bytes.owner(), bytes}; }

Bytes encodePair(NumberPair value, uint8_t width) {
  return container::encodePair({value.index, value.total}, width);
}

}  // namespace quorvane::edit
