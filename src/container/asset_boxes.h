// 3GPP asset boxes of a udta: full boxes (version 0) whose strings are UTF-8, or UTF-16
// after a byte-order mark, each ended by a NUL, beside a packed ISO 639-2 language.
#ifndef QUORVANE_CONTAINER_ASSET_BOXES_H
#define QUORVANE_CONTAINER_ASSET_BOXES_H

#include <optional>
#include <string>

#include "container/bytes.h"
#include "quorvane/user_data.h"

namespace quorvane::container {

// The layout of an asset box of this code; absent for any other code.
std::optional<AssetLayout> assetLayoutOf(FourCC code);

// The asset in a box's payload (after its header); absent when the payload does not
// hold one (another version, a part cut short): such a box is kept as an unknown one.
std::optional<Asset> parseAsset(FourCC code, const uint8_t* p, size_t n);

// Why the asset cannot be written as a box of its code, or nothing (a part out of its
// range, text that is not UTF-8 or holds a NUL, a keyword past 255 bytes).
std::optional<std::string> checkAsset(const Asset& asset);

// The payload of the asset's box; the asset must have been checked (checkAsset).
Bytes renderAsset(const Asset& asset);

}  // namespace quorvane::container

#endif
