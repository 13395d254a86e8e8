#include "container/user_data.h"

#include <algorithm>

#include "container/asset_boxes.h"
#include "container/track_headers.h"
#include "container/user_data_text.h"

namespace quorvane::container {
namespace {

void appendRange(Bytes& out, const Bytes& b, size_t at, size_t size) {
  append(out, b.data() + at, size);
}

bool editsTrack(const UserDataEdits& edits, uint32_t track) {
  return std::any_of(edits.begin(), edits.end(),
                     [track](const UserDataEdit& e) { return e.track == track; });
}

// The id in a trak's tkhd; 0 when it has none that reads.
uint32_t trackIdOf(const Bytes& moov, const ChildBox& trak) {
  const auto kids = childBoxes(moov, trak.payload(), trak.end());
  const ChildBox* tkhd = findBox(kids, fourcc("tkhd"));
  if (!tkhd) return 0;
  const auto fields = parseTkhd(moov.data() + tkhd->payload(), tkhd->payloadSize());
  return fields ? fields->trackId : 0;
}

struct MoovParts {
  ChildBox box;
  std::vector<ChildBox> children;
  size_t tailAt = 0;
};

std::optional<MoovParts> moovParts(const Bytes& moov) {
  const auto box = wholeBox(moov, 0, moov.size());
  if (!box || box->type != fourcc("moov")) return std::nullopt;
  MoovParts parts{*box, {}, 0};
  parts.children = childBoxes(moov, box->payload(), box->end(), &parts.tailAt);
  return parts;
}

// The box (`box` in `b`, or a new one of `type`) with its first udta child replaced by
// `udta` (added at its end when it has none).
Bytes withUdta(const Bytes& b, const ChildBox* box, FourCC type, const Bytes& udta) {
  Bytes payload;
  bool placed = false;
  size_t tailAt = 0;
  if (box) {
    const auto kids = childBoxes(b, box->payload(), box->end(), &tailAt);
    for (const ChildBox& kid : kids) {
      if (kid.type == fourcc("udta") && !placed) {
        append(payload, udta.data(), udta.size());
        placed = true;
      } else {
        appendRange(payload, b, kid.offset, kid.size);
      }
    }
  }
  if (!placed) append(payload, udta.data(), udta.size());
  if (box) appendRange(payload, b, tailAt, box->end() - tailAt);
  Bytes out;
  appendBox(out, type, payload, box && box->large);
  return out;
}

}  // namespace

UserData parseUserData(const Bytes& b, const ChildBox& udta) {
  UserData out;
  for (const ChildBox& kid : childBoxes(b, udta.payload(), udta.end())) {
    const uint8_t* p = b.data() + kid.payload();
    if (isUserDataTextCode(kid.type)) {
      if (auto strings = parseUserDataText(p, kid.payloadSize())) {
        out.texts.push_back({fourccText(kid.type), std::move(*strings)});
        continue;
      }
    } else if (auto asset = parseAsset(kid.type, p, kid.payloadSize())) {
      out.assets.push_back(std::move(*asset));
      continue;
    }
    out.others.push_back(fourccText(kid.type));
  }
  return out;
}

std::optional<std::optional<ChildBox>> findUdta(const Bytes& moov, uint32_t track) {
  const auto parts = moovParts(moov);
  if (!parts) return std::nullopt;
  if (track == 0) {
    const ChildBox* udta = findBox(parts->children, fourcc("udta"));
    return udta ? std::optional<ChildBox>(*udta) : std::optional<ChildBox>();
  }
  for (const ChildBox& trak : parts->children) {
    if (trak.type != fourcc("trak") || trackIdOf(moov, trak) != track) continue;
    const auto kids = childBoxes(moov, trak.payload(), trak.end());
    const ChildBox* udta = findBox(kids, fourcc("udta"));
    return udta ? std::optional<ChildBox>(*udta) : std::optional<ChildBox>();
  }
  return std::nullopt;
}

std::vector<uint32_t> trackIds(const Bytes& moov) {
  std::vector<uint32_t> out;
  const auto parts = moovParts(moov);
  if (!parts) return out;
  for (const ChildBox& trak : parts->children) {
    if (trak.type == fourcc("trak")) out.push_back(trackIdOf(moov, trak));
  }
  return out;
}

Bytes udtaWithEdits(const Bytes& b, const std::optional<ChildBox>& udta, uint32_t track,
                    const UserDataEdits& edits) {
  std::vector<const UserDataEdit*> mine;
  for (const UserDataEdit& e : edits) {
    if (e.track == track) mine.push_back(&e);
  }
  std::vector<bool> placed(mine.size(), false);
  auto editOf = [&](FourCC code) -> size_t {
    for (size_t i = 0; i < mine.size(); ++i) {
      if (mine[i]->code == code) return i;
    }
    return mine.size();
  };
  auto place = [&](Bytes& payload, size_t i) {
    placed[i] = true;
    for (const Bytes& box : mine[i]->boxes) append(payload, box.data(), box.size());
  };
  Bytes payload;
  size_t tailAt = 0;
  if (udta) {
    for (const ChildBox& kid : childBoxes(b, udta->payload(), udta->end(), &tailAt)) {
      const size_t i = editOf(kid.type);
      if (i == mine.size()) {
        appendRange(payload, b, kid.offset, kid.size);
      } else if (!placed[i]) {
        place(payload, i);
      }
    }
  }
  for (size_t i = 0; i < mine.size(); ++i) {
    if (!placed[i]) place(payload, i);
  }
  if (udta) appendRange(payload, b, tailAt, udta->end() - tailAt);
  Bytes out;
  appendBox(out, fourcc("udta"), payload, udta && udta->large);
  return out;
}

std::optional<Bytes> moovWithUserData(const Bytes& moov, const UserDataEdits& edits) {
  const auto parts = moovParts(moov);
  if (!parts) return std::nullopt;
  for (const UserDataEdit& e : edits) {
    if (!findUdta(moov, e.track)) return std::nullopt;
  }
  Bytes payload;
  bool movieUdta = false;
  for (const ChildBox& child : parts->children) {
    if (child.type == fourcc("udta") && !movieUdta) {
      movieUdta = true;
      if (editsTrack(edits, 0)) {
        const Bytes udta = udtaWithEdits(moov, child, 0, edits);
        append(payload, udta.data(), udta.size());
        continue;
      }
    } else if (child.type == fourcc("trak")) {
      const uint32_t id = trackIdOf(moov, child);
      if (id != 0 && editsTrack(edits, id)) {
        const auto kids = childBoxes(moov, child.payload(), child.end());
        const ChildBox* udta = findBox(kids, fourcc("udta"));
        const Bytes newUdta =
            udtaWithEdits(moov, udta ? std::optional<ChildBox>(*udta) : std::nullopt, id, edits);
        const Bytes trak = withUdta(moov, &child, fourcc("trak"), newUdta);
        append(payload, trak.data(), trak.size());
        continue;
      }
    }
    appendRange(payload, moov, child.offset, child.size);
  }
  if (!movieUdta && editsTrack(edits, 0)) {
    const Bytes udta = udtaWithEdits(moov, std::nullopt, 0, edits);
    append(payload, udta.data(), udta.size());
  }
  appendRange(payload, moov, parts->tailAt, parts->box.end() - parts->tailAt);
  Bytes out;
  appendBox(out, fourcc("moov"), payload, parts->box.large);
  return out;
}

}  // namespace quorvane::container
