#include "container/user_data_file.h"

#include <algorithm>

#include "container/box_path.h"
#include "container/reason.h"
#include "container/user_data.h"

namespace quorvane::container {
namespace {

// The moov as far as a track's user data needs it: the one an edit handle loaded, or for a
// read handle its trak boxes under a moov header, loaded now and kept. The rest of the moov
// (its udta, where the item list lies) is left on disk: a read loads the item list once.
const Bytes* moovOf(MP4FileOpaque& file) {
  if (file.tree.moov.present) return file.tree.source.get();
  if (file.userDataMoov) return file.userDataMoov.get();
  const TopLevelBox& moov = file.layout.boxes[size_t(file.layout.moov)];
  BlockReader reader(*file.io, file.layout.fileSize);
  const uint64_t end = std::min(moov.offset + moov.header.size, file.layout.fileSize);
  const auto kids = fileChildren(reader, moov.offset + moov.header.headerSize, end, kMaxChildBoxes);
  if (!kids) return nullptr;
  uint64_t size = 8;
  for (const FileBox& kid : *kids) {
    if (kid.type == fourcc("trak")) size += kid.size;
  }
  if (size > kMaxMoovBytes) {
    setReason(MP4_REASON_TOO_LARGE);
    return nullptr;
  }
  Bytes bytes(static_cast<size_t>(size));
  writeBe32(bytes.data(), uint32_t(size));
  writeBe32(bytes.data() + 4, fourcc("moov"));
  size_t at = 8;
  for (const FileBox& kid : *kids) {
    if (kid.type != fourcc("trak")) continue;
    if (!file.io->read(kid.offset, bytes.data() + at, size_t(kid.size))) return nullptr;
    at += size_t(kid.size);
  }
  file.userDataMoov = std::make_shared<const Bytes>(std::move(bytes));
  return file.userDataMoov.get();
}

}  // namespace

// A read handle's movie udta boxes one after another in file order: the one it holds
// where it lies, the others the moov's children hold (read by their headers, each loaded).
const Bytes* movieUdtasOf(MP4FileOpaque& file) {
  if (file.movieUdtas) return file.movieUdtas.get();
  const TopLevelBox& moov = file.layout.boxes[size_t(file.layout.moov)];
  BlockReader reader(*file.io, file.layout.fileSize);
  const uint64_t end = std::min(moov.offset + moov.header.size, file.layout.fileSize);
  const auto kids = fileChildren(reader, moov.offset + moov.header.headerSize, end, kMaxChildBoxes);
  if (!kids) return nullptr;
  const bool held = file.tree.udta.present;
  // A udta cut short by the end of the file is not among the children read so: first.
  const bool heldListed = held && std::any_of(kids->begin(), kids->end(), [&](const FileBox& k) {
                            return k.type == fourcc("udta") && k.offset == file.udtaAt;
                          });
  // The udta the handle holds, when it is the movie's only one, is shared as it is.
  const size_t others = size_t(std::count_if(kids->begin(), kids->end(), [&](const FileBox& k) {
    return k.type == fourcc("udta") && !(held && k.offset == file.udtaAt);
  }));
  if (held && others == 0) {
    file.movieUdtas = file.tree.source;
    return file.movieUdtas.get();
  }
  Bytes all;
  if (held && !heldListed) all = *file.tree.source;
  for (const FileBox& kid : *kids) {
    if (kid.type != fourcc("udta")) continue;
    if (held && kid.offset == file.udtaAt) {
      if (file.tree.source->size() > kMaxMetadataBytes - all.size()) {
        setReason(MP4_REASON_TOO_LARGE);
        return nullptr;
      }
      append(all, file.tree.source->data(), file.tree.source->size());
      continue;
    }
    if (kid.size > kMaxMetadataBytes - all.size()) {
      setReason(MP4_REASON_TOO_LARGE);
      return nullptr;
    }
    const size_t at = all.size();
    all.resize(at + size_t(kid.size));
    if (!file.io->read(kid.offset, all.data() + at, size_t(kid.size))) return nullptr;
  }
  file.movieUdtas = std::make_shared<const Bytes>(std::move(all));
  return file.movieUdtas.get();
}

std::optional<UserData> userDataOf(MP4FileOpaque& file, uint32_t track, bool withEdits) {
  const Bytes* source = nullptr;
  std::vector<ChildBox> udtas;
  if (track == 0 && !file.tree.moov.present) {
    source = movieUdtasOf(file);
    if (!source) return std::nullopt;
    udtas = childBoxes(*source, 0, source->size());
  } else {
    source = moovOf(file);
    if (!source) return std::nullopt;
    auto found = findUdtas(*source, track);
    if (!found) {
      setReason(MP4_REASON_INVALID_ARGUMENT);
      return std::nullopt;
    }
    udtas = std::move(*found);
  }
  const bool edited =
      withEdits && std::any_of(file.userDataEdits.begin(), file.userDataEdits.end(),
                               [track](const UserDataEdit& e) { return e.track == track; });
  if (!edited) return parseUserData(*source, udtas);
  Bytes boxes;
  for (const Bytes& udta : udtasWithEdits(*source, udtas, track, file.userDataEdits)) {
    append(boxes, udta.data(), udta.size());
  }
  return parseUserData(boxes, childBoxes(boxes, 0, boxes.size()));
}

std::optional<std::vector<uint32_t>> trackIdsOf(MP4FileOpaque& file) {
  const Bytes* moov = moovOf(file);
  if (!moov) return std::nullopt;
  return trackIds(*moov);
}

namespace {

uint64_t editKey(uint32_t track, FourCC code) { return (uint64_t(track) << 32) | code; }

}  // namespace

const UserDataEdit* userDataEditOf(const MP4FileOpaque& file, uint32_t track, FourCC code) {
  const auto found = file.userDataEditAt.find(editKey(track, code));
  return found == file.userDataEditAt.end() ? nullptr : &file.userDataEdits[found->second];
}

void editUserData(MP4FileOpaque& file, uint32_t track, FourCC code,
                  std::optional<std::vector<Bytes>> boxes) {
  auto& edits = file.userDataEdits;
  auto& at = file.userDataEditAt;
  const auto found = at.find(editKey(track, code));
  if (!boxes) {
    if (found == at.end()) return;
    // The edits keep their order (a new box goes after those set before it): the ones
    // after move up.
    edits.erase(edits.begin() + std::ptrdiff_t(found->second));
    at.clear();
    for (size_t i = 0; i < edits.size(); ++i) at.emplace(editKey(edits[i].track, edits[i].code), i);
  } else if (found != at.end()) {
    edits[found->second].boxes = std::move(*boxes);
  } else {
    at.emplace(editKey(track, code), edits.size());
    edits.push_back({track, code, std::move(*boxes)});
  }
}

}  // namespace quorvane::container
