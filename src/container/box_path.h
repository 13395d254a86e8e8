// Container boxes and the paths through them: the one table of the boxes whose payload
// is child boxes (and what comes before the first child), the paths the engine walks,
// and `findPath`, the walk down such a path in memory or in the file.
#ifndef QUORVANE_CONTAINER_BOX_PATH_H
#define QUORVANE_CONTAINER_BOX_PATH_H

#include <array>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "container/box_children.h"
#include "container/file_boxes.h"

namespace quorvane::container {

struct ContainerBox {
  FourCC type = 0;
  // Version and flags come before the children. meta is written so by MPEG-4 taggers and
  // without them by QuickTime ones: its children start where its bytes say.
  bool fullBox = false;
};

inline constexpr ContainerBox kContainerBoxes[] = {
    {fourcc("moov")}, {fourcc("trak")}, {fourcc("mdia")},       {fourcc("minf")},
    {fourcc("stbl")}, {fourcc("udta")}, {fourcc("tref")},       {fourcc("edts")},
    {fourcc("mvex")}, {fourcc("dinf")}, {fourcc("meta"), true},
};

// From the moov: the iTunes item list, and the Nero chapter list.
inline constexpr std::array<FourCC, 3> kItemListPath = {fourcc("udta"), fourcc("meta"),
                                                        fourcc("ilst")};
inline constexpr std::array<FourCC, 2> kNeroChapterPath = {fourcc("udta"), fourcc("chpl")};
// From a trak: its sample tables, and its edit list.
inline constexpr std::array<FourCC, 3> kSampleTablePath = {fourcc("mdia"), fourcc("minf"),
                                                           fourcc("stbl")};
inline constexpr std::array<FourCC, 2> kEditListPath = {fourcc("edts"), fourcc("elst")};

using BoxPath = std::span<const FourCC>;

// The table's row for `type`, null when such a box holds no child boxes.
const ContainerBox* containerBox(FourCC type);

// How many bytes of a container's payload come before its first child, given the
// payload's first `size` bytes (at most 12 are looked at; all of them when shorter).
size_t childrenPrefix(const ContainerBox& box, const uint8_t* payload, size_t size);

// The children of `box` of `b` (none when it is no container), up to the first that
// does not fit; `stoppedAt` gets where the walk ended. `childrenStart` is where the
// first child starts.
size_t childrenStart(const Bytes& b, const ChildBox& box);
std::vector<ChildBox> children(const Bytes& b, const ChildBox& box, size_t* stoppedAt = nullptr);

// The box reached from `from` by taking, for each type of `path` in turn, the first
// child of that type; every box before the last must be a container. Nothing when a
// level is missing or does not fit in its parent.
std::optional<ChildBox> findPath(const Bytes& b, const ChildBox& from, BoxPath path);

// Where a box may lie in any of several parents of one type (a second udta): the boxes
// reached from `from` by `path`, taking every child of each level's type in file order,
// one for each level, down to the first box at the path's end that `accept` takes.
// Empty when it takes none.
std::vector<ChildBox> findPathWhere(const Bytes& b, const ChildBox& from, BoxPath path,
                                    const std::function<bool(const ChildBox&)>& accept);

// The same on boxes in the file, read by their headers; nothing on a read error too.
std::optional<std::vector<FileBox>> fileChildren(BlockReader& reader, const FileBox& box);
std::optional<FileBox> findPath(BlockReader& reader, const FileBox& from, BoxPath path);
std::optional<std::vector<FileBox>> findPathWhere(
    BlockReader& reader, const FileBox& from, BoxPath path,
    const std::function<bool(const FileBox&)>& accept);

}  // namespace quorvane::container

#endif
