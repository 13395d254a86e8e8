#include "container/protection.h"

namespace quorvane::container {

Protection parseSinf(const Bytes& b, const ChildBox& sinf) {
  Protection out;
  for (const ChildBox& box : childBoxes(b, sinf.payload(), sinf.end())) {
    const uint8_t* p = b.data() + box.payload();
    if (box.type == fourcc("frma") && box.payloadSize() >= 4) out.originalFormat = readBe32(p);
    // A full box: version and flags, then the scheme type and version.
    if (box.type == fourcc("schm") && box.payloadSize() >= 8) out.scheme = readBe32(p + 4);
  }
  return out;
}

}  // namespace quorvane::container
