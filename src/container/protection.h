// Protected sample entries (enca, encv, and any other holding a sinf): the original
// format (frma) and the scheme (schm) of the protection scheme information.
#ifndef QUORVANE_CONTAINER_PROTECTION_H
#define QUORVANE_CONTAINER_PROTECTION_H

#include <optional>

#include "container/box_children.h"

namespace quorvane::container {

struct Protection {
  FourCC originalFormat = 0;  // 0 when the sinf has no frma
  FourCC scheme = 0;          // 0 when it has no schm
};

// The sinf box `sinf` of `b`.
Protection parseSinf(const Bytes& b, const ChildBox& sinf);

}  // namespace quorvane::container

#endif
