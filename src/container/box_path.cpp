/*
 * Finds boxes by descending a path of types, in a buffer or in the file through a BlockReader. At
 * each level the container table says whether a box has children and how many payload bytes
 * precede them; the children are then matched against the next type. findPath commits to the first
 * match of a level, while findPathWhere goes back and tries later siblings until the caller's test
 * takes a box.
 */
#include "container/box_path.h"

#include <algorithm>

namespace quorvane::container {
namespace {

// The boxes a meta starts with, by which its two forms are told apart.
bool isMetaChild(FourCC type) {
  return type == fourcc("hdlr") || type == fourcc("ilst") || type == fourcc("mhdr") ||
         type == fourcc("ctry") || type == fourcc("lang") || type == fourcc("keys") ||
         type == fourcc("free") || type == fourcc("skip");
}

// Depth first along `path`: true once `accept` took a box, `chain` then holding the way.
bool walkWhere(const Bytes& b, const ChildBox& at, BoxPath path,
               const std::function<bool(const ChildBox&)>& accept, std::vector<ChildBox>& chain) {
  for (const ChildBox& kid : children(b, at)) {
    if (kid.type != path.front()) continue;
    chain.push_back(kid);
    if (path.size() == 1 ? accept(kid) : walkWhere(b, kid, path.subspan(1), accept, chain)) {
      return true;
    }
    // Nothing below this box was taken, so it leaves the chain before the next sibling is tried;
    // the chain keeps one box for each level.
    chain.pop_back();
  }
  return false;
}

// The same in the file; nothing on a read error.
std::optional<bool> walkWhere(BlockReader& reader, const FileBox& at, BoxPath path,
                              const std::function<bool(const FileBox&)>& accept,
                              std::vector<FileBox>& chain) {
  const auto kids = fileChildren(reader, at);
  if (!kids) return std::nullopt;
  for (const FileBox& kid : *kids) {
    if (kid.type != path.front()) continue;
    chain.push_back(kid);
    std::optional<bool> found = true;
    if (path.size() == 1) {
      found = accept(kid);
    } else {
      found = walkWhere(reader, kid, path.subspan(1), accept, chain);
    }
    // A read error ends the search as a match does; going on could report a later box although an
    // earlier one was never examined.
    if (!found || *found) return found;
    chain.pop_back();
  }
  return false;
}

}  // namespace

const ContainerBox* containerBox(FourCC type) {
  for (const ContainerBox& box : kContainerBoxes) {
    if (box.type == type) return &box;
  }
  return nullptr;
}

size_t childrenPrefix(const ContainerBox& box, const uint8_t* payload, size_t size) {
  if (!box.fullBox) return 0;
  // With version and flags the payload runs zero word, child size, child type, so the type lies at
  // 8; without them it lies at 4. Thus 00000000 00000021 hdlr gives 4, and 00000021 hdlr gives 0.
  if (size >= 12 && readBe32(payload) == 0 && isMetaChild(readBe32(payload + 8))) return 4;
  if (size >= 8 && isMetaChild(readBe32(payload + 4))) return 0;
  // With no known child type to go by, a leading zero word is taken for version and flags.
  return size >= 4 && readBe32(payload) == 0 ? 4 : 0;
}

size_t childrenStart(const Bytes& b, const ChildBox& box) {
  const ContainerBox* row = containerBox(box.type);
  // Returning the box's end makes the range empty, so children() lists nothing.
  if (!row || box.end() > b.size()) return box.end();
  return box.payload() + childrenPrefix(*row, b.data() + box.payload(), box.payloadSize());
}

std::vector<ChildBox> children(const Bytes& b, const ChildBox& box, size_t* stoppedAt) {
  return childBoxes(b, childrenStart(b, box), box.end(), stoppedAt);
}

std::optional<ChildBox> findPath(const Bytes& b, const ChildBox& from, BoxPath path) {
  ChildBox at = from;
  for (FourCC type : path) {
    const auto kids = children(b, at);
    const ChildBox* next = findBox(kids, type);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

std::vector<ChildBox> findPathWhere(const Bytes& b, const ChildBox& from, BoxPath path,
                                    const std::function<bool(const ChildBox&)>& accept) {
  std::vector<ChildBox> chain;
  // walkWhere looks at path.front(), so an empty path must not reach it.
  if (path.empty() || !walkWhere(b, from, path, accept, chain)) chain.clear();
  return chain;
}

std::optional<std::vector<FileBox>> fileChildren(BlockReader& reader, const FileBox& box) {
  const ContainerBox* row = containerBox(box.type);
  if (!row) return std::vector<FileBox>{};
  size_t prefix = 0;
  if (row->fullBox) {
    size_t got = 0;
    // childrenPrefix looks at no more than 12 bytes; a shorter payload is fetched whole.
    const size_t want = size_t(std::min<uint64_t>(12, box.payloadSize()));
    const uint8_t* p = reader.peek(box.payload(), want, got);
    if (!p || got < want) return std::nullopt;
    prefix = childrenPrefix(*row, p, want);
  }
  return fileChildren(reader, box.payload() + prefix, box.end(), kMaxChildBoxes);
}

std::optional<FileBox> findPath(BlockReader& reader, const FileBox& from, BoxPath path) {
  FileBox at = from;
  for (FourCC type : path) {
    const auto kids = fileChildren(reader, at);
    if (!kids) return std::nullopt;
    const FileBox* next = findFileBox(*kids, type);
    if (!next) return std::nullopt;
    at = *next;
  }
  return at;
}

std::optional<std::vector<FileBox>> findPathWhere(
    BlockReader& reader, const FileBox& from, BoxPath path,
    const std::function<bool(const FileBox&)>& accept) {
  std::vector<FileBox> chain;
  if (path.empty()) return chain;
  const auto found = walkWhere(reader, from, path, accept, chain);
  if (!found) return std::nullopt;
  if (!*found) chain.clear();
  return chain;
}

}  // namespace quorvane::container
