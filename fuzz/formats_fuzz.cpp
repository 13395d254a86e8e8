// UTF-8, image signatures, numbers and box headers over any bytes: the repair gives
// well-formed UTF-8, keeps well-formed input as it is and changes nothing a second time;
// the check agrees with it, and so does a walk by code points, which encodes back to the
// bytes it took; a signature is read from any bytes, however few; a cursor never passes
// the end; a box header that parses lies within its room and holds itself.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "formats/box_header.h"
#include "formats/byte_order.h"
#include "formats/image_signature.h"
#include "formats/utf8.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const std::string repaired = quorvane::formats::repairUtf8(bytes);
  if (!quorvane::formats::isUtf8(repaired)) std::abort();
  if (quorvane::formats::isUtf8(bytes) != (repaired == bytes)) std::abort();
  if (quorvane::formats::repairUtf8(repaired) != repaired) std::abort();
  // Each input byte gives at most one replacement (3 bytes) or itself.
  if (repaired.size() > 3 * size) std::abort();
  std::string_view rest = bytes;
  std::string walked;
  while (const auto point = quorvane::formats::firstCodePoint(rest)) {
    quorvane::formats::appendUtf8(walked, point->value);
    rest.remove_prefix(point->size);
  }
  if (rest.empty() != quorvane::formats::isUtf8(bytes)) std::abort();
  if (walked != bytes.substr(0, size - rest.size())) std::abort();
  const std::span<const std::uint8_t> span(data, size);
  (void)quorvane::formats::imageSignature(span);
  // Fields of the widths the bytes themselves give, until the cursor fails.
  quorvane::formats::ByteCursor cursor{span};
  for (std::size_t i = 0; cursor.ok && i < size; ++i) {
    const std::uint64_t before = cursor.at;
    (void)cursor.read(data[i] % 10);
    if (cursor.at > size || (cursor.ok ? cursor.at < before : cursor.at != before)) std::abort();
  }
  if (size > 0) {
    // The first byte picks whether a size 0 is allowed; the rest is the box.
    const auto header =
        quorvane::formats::parseBoxHeader(data + 1, size - 1, size - 1, (data[0] & 1) != 0);
    if (header && (header->size < header->headerSize || header->size > size - 1)) std::abort();
  }
  return 0;
}
