/*
 * Reads the user data of a movie or a track from a moov held in memory, and builds a new moov in
 * which some udta children are replaced. A ChildBox holds offsets into the buffer it was found in,
 * so the two must be passed together. moovWithUserData first checks that the track of each edit
 * exists, then copies the moov's children in order, passing the udta boxes it must change through
 * udtasWithEdits. Boxes are rebuilt from the inside out, udta, then trak, then moov, so that each
 * header is written around a finished payload.
 */
#include "container/user_data.h"

#include <algorithm>
#include <unordered_map>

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
  // Where the readable children end; the bytes from here to the end of the box are carried over as
  // they are.
  size_t tailAt = 0;
};

// The children's offsets count from the start of `moov`, not from its payload, so they index the
// buffer directly.
std::optional<MoovParts> moovParts(const Bytes& moov) {
  const auto box = wholeBox(moov, 0, moov.size());
  if (!box || box->type != fourcc("moov")) return std::nullopt;
  MoovParts parts{*box, {}, 0};
  parts.children = childBoxes(moov, box->payload(), box->end(), &parts.tailAt);
  return parts;
}

std::vector<ChildBox> udtasAmong(const std::vector<ChildBox>& kids) {
  std::vector<ChildBox> out;
  for (const ChildBox& kid : kids) {
    if (kid.type == fourcc("udta")) out.push_back(kid);
  }
  return out;
}

// The trak `box` of `b` with its udta children replaced by `udtas` in turn (the one
// udta added at its end when it has none).
Bytes withUdtas(const Bytes& b, const ChildBox& box, const std::vector<Bytes>& udtas) {
  Bytes payload;
  size_t placed = 0;
  size_t tailAt = 0;
  for (const ChildBox& kid : childBoxes(b, box.payload(), box.end(), &tailAt)) {
    // A udta past the end of `udtas` would be copied unchanged; udtasWithEdits returns one for
    // each it was given, so here the counts match.
    if (kid.type == fourcc("udta") && placed < udtas.size()) {
      append(payload, udtas[placed].data(), udtas[placed].size());
      ++placed;
    } else {
      appendRange(payload, b, kid.offset, kid.size);
    }
  }
  // Runs only when the trak had fewer udta boxes than `udtas`, which is the case of a trak that
  // had none.
  for (; placed < udtas.size(); ++placed)
    append(payload, udtas[placed].data(), udtas[placed].size());
  appendRange(payload, b, tailAt, box.end() - tailAt);
  Bytes out;
  appendBox(out, box.type, payload, box.large);
  return out;
}

}  // namespace

namespace {

// A child of a udta: a text box, an asset, or another box (by its code).
void addChild(UserData& out, FourCC type, const uint8_t* p, size_t size) {
  // A text code whose payload does not parse is not tried as an asset: it falls through to the
  // others, where only its code is kept.
  if (isUserDataTextCode(type)) {
    if (auto strings = parseUserDataText(p, size)) {
      out.texts.push_back({fourccText(type), std::move(*strings)});
      return;
    }
  } else if (auto asset = parseAsset(type, p, size)) {
    out.assets.push_back(std::move(*asset));
    return;
  }
  out.others.push_back(fourccText(type));
}

}  // namespace

UserData parseUserData(const Bytes& b, const std::vector<ChildBox>& udtas) {
  UserData out;
  for (const ChildBox& udta : udtas) {
    for (const ChildBox& kid : childBoxes(b, udta.payload(), udta.end())) {
      addChild(out, kid.type, b.data() + kid.payload(), kid.payloadSize());
    }
  }
  return out;
}

// An entry that does not read as a whole box is skipped without an error, so the result may cover
// fewer boxes than were passed.
UserData parseUserDataBoxes(const std::vector<Bytes>& boxes) {
  UserData out;
  for (const Bytes& box : boxes) {
    const auto whole = wholeBox(box, 0, box.size());
    if (whole) addChild(out, whole->type, box.data() + whole->payload(), whole->payloadSize());
  }
  return out;
}

std::optional<std::vector<ChildBox>> findUdtas(const Bytes& moov, uint32_t track) {
  const auto parts = moovParts(moov);
  if (!parts) return std::nullopt;
  // 0 is taken as the movie before any trak is looked at, so a trak whose tkhd does not read (id
  // 0) cannot be found by its id.
  if (track == 0) return udtasAmong(parts->children);
  for (const ChildBox& trak : parts->children) {
    if (trak.type != fourcc("trak") || trackIdOf(moov, trak) != track) continue;
    return udtasAmong(childBoxes(moov, trak.payload(), trak.end()));
  }
  // Absent means no such track; a track without a udta gives an empty list instead, which callers
  // treat as success.
  return std::nullopt;
}

std::vector<uint32_t> trackIds(const Bytes& moov) {
  std::vector<uint32_t> out;
  const auto parts = moovParts(moov);
  if (!parts) return out;
  for (const ChildBox& trak : parts->children) {
    // A trak without a readable tkhd still adds a 0, so that positions in the list match the order
    // of the traks.
    if (trak.type == fourcc("trak")) out.push_back(trackIdOf(moov, trak));
  }
  return out;
}

// Works in three steps: gather this track's edits, choose one home udta for each, then rebuild
// every udta. For udta boxes {a, b} and {a, c} with an edit of a, the home is the first: its a is
// replaced in place, the a of the second is dropped, and b and c are copied.
std::vector<Bytes> udtasWithEdits(const Bytes& b, const std::vector<ChildBox>& udtas,
                                  uint32_t track, const UserDataEdits& edits) {
  std::vector<const UserDataEdit*> mine;
  for (const UserDataEdit& e : edits) {
    if (e.track == track) mine.push_back(&e);
  }
  std::unordered_map<FourCC, size_t> editAt;
  // Expects one edit per code, as editUserData records them: emplace keeps the first index for a
  // code.
  for (size_t i = 0; i < mine.size(); ++i) editAt.emplace(mine[i]->code, i);
  auto editOf = [&](FourCC code) -> size_t {
    const auto found = editAt.find(code);
    // mine.size() stands for "no edit", so this code's children are copied untouched.
    return found == editAt.end() ? mine.size() : found->second;
  };
  // Each edit's udta: the first holding its code, else the first.
  std::vector<size_t> home(mine.size(), udtas.size());
  for (size_t k = 0; k < udtas.size(); ++k) {
    for (const ChildBox& kid : childBoxes(b, udtas[k].payload(), udtas[k].end())) {
      const size_t i = editOf(kid.type);
      // udtas.size() marks a home not chosen yet; the test keeps the first udta that holds the
      // code.
      if (i < mine.size() && home[i] == udtas.size()) home[i] = k;
    }
  }
  for (size_t& k : home) {
    if (k == udtas.size()) k = 0;
  }
  std::vector<bool> placed(mine.size(), false);
  auto place = [&](Bytes& payload, size_t i) {
    // Marked even when the edit has no boxes, so a removal counts as done and a repeated child of
    // the code does not place the boxes twice.
    placed[i] = true;
    for (const Bytes& box : mine[i]->boxes) append(payload, box.data(), box.size());
  };
  std::vector<Bytes> out;
  // At least one round, with `udta` null, so that a track without a udta gets a new one to hold
  // its edits.
  for (size_t k = 0; k < std::max<size_t>(udtas.size(), 1); ++k) {
    const ChildBox* udta = k < udtas.size() ? &udtas[k] : nullptr;
    Bytes payload;
    size_t tailAt = 0;
    if (udta) {
      for (const ChildBox& kid : childBoxes(b, udta->payload(), udta->end(), &tailAt)) {
        const size_t i = editOf(kid.type);
        // Children with an edit are never copied: the first one in the home udta gives its place
        // to the new boxes, the rest vanish.
        if (i == mine.size()) {
          appendRange(payload, b, kid.offset, kid.size);
        } else if (home[i] == k && !placed[i]) {
          place(payload, i);
        }
      }
    }
    // What is left for this udta are edits whose code no child had; they go after the existing
    // children, in the order of the edits.
    for (size_t i = 0; i < mine.size(); ++i) {
      if (home[i] == k && !placed[i]) place(payload, i);
    }
    // The tail stays last, behind the added boxes, because reading children stops where it starts.
    if (udta) appendRange(payload, b, tailAt, udta->end() - tailAt);
    out.emplace_back();
    appendBox(out.back(), fourcc("udta"), payload, udta && udta->large);
  }
  return out;
}

std::optional<Bytes> moovWithUserData(const Bytes& moov, const UserDataEdits& edits) {
  const auto parts = moovParts(moov);
  if (!parts) return std::nullopt;
  for (const UserDataEdit& e : edits) {
    // Checked before anything is built, so one edit with an unknown track refuses the whole call
    // and no edit is dropped unnoticed.
    if (!findUdtas(moov, e.track)) return std::nullopt;
  }
  const std::vector<ChildBox> movieUdtas = udtasAmong(parts->children);
  std::vector<Bytes> movie;
  // Without an edit for the movie this stays empty, and the loop below then copies the movie's
  // udta boxes as they are.
  if (editsTrack(edits, 0)) movie = udtasWithEdits(moov, movieUdtas, 0, edits);
  Bytes payload;
  size_t placed = 0;
  for (const ChildBox& child : parts->children) {
    if (child.type == fourcc("udta") && placed < movie.size()) {
      append(payload, movie[placed].data(), movie[placed].size());
      ++placed;
      continue;
    }
    if (child.type == fourcc("trak")) {
      const uint32_t id = trackIdOf(moov, child);
      // Id 0 must be ruled out: editsTrack would match the movie's edits and write them into a
      // trak whose tkhd does not read.
      if (id != 0 && editsTrack(edits, id)) {
        const auto udtas = udtasAmong(childBoxes(moov, child.payload(), child.end()));
        const Bytes trak = withUdtas(moov, child, udtasWithEdits(moov, udtas, id, edits));
        append(payload, trak.data(), trak.size());
        continue;
      }
    }
    appendRange(payload, moov, child.offset, child.size);
  }
  // Adds the new udta after the last child when the moov had none.
  for (; placed < movie.size(); ++placed)
    append(payload, movie[placed].data(), movie[placed].size());
  appendRange(payload, moov, parts->tailAt, parts->box.end() - parts->tailAt);
  Bytes out;
  appendBox(out, fourcc("moov"), payload, parts->box.large);
  return out;
}

}  // namespace quorvane::container
