// The open file behind an MP4FileHandle, and the entries that open one through a given
// FileIO (used by tests to count reads and to record and cut commits).
#ifndef QUORVANE_CONTAINER_MP4_FILE_H
#define QUORVANE_CONTAINER_MP4_FILE_H

#include <memory>
#include <unordered_map>

#include "container/chapters.h"
#include "container/file_io.h"
#include "container/file_layout.h"
#include "container/metadata_tree.h"
#include "container/quicktime_keys.h"
#include "container/user_data.h"
#include "container/xmp_packet.h"
#include "quorvane/mp4.h"
#include "quorvane/properties.h"

namespace quorvane::container {
// Largest moov MP4Modify loads, and largest udta MP4Read loads.
constexpr uint64_t kMaxMoovBytes = 256ull << 20;
constexpr uint64_t kMaxMetadataBytes = 256ull << 20;
}  // namespace quorvane::container

struct MP4FileOpaque {
  std::unique_ptr<quorvane::container::FileIO> io;
  bool writable = false;
  uint32_t flags = 0;
  quorvane::container::FileLayout layout;
  quorvane::container::MetadataTree tree;
  // Where a read handle's udta (`tree.source`) lies in the file.
  uint64_t udtaAt = 0;
  // A chapter list to write at close (empty: remove the chapters).
  std::optional<std::vector<quorvane::container::ChapterEntry>> newChapters;
  // A read handle's first bytes of the file as the open read them (at most a block),
  // which the properties read takes from instead of the file.
  std::vector<uint8_t> firstBlock;
  // The stream properties, read on first use (container/properties_api.cpp).
  std::optional<quorvane::MovieProperties> properties;
  bool propertiesRead = false;
  // The QuickTime metadata (mdta keys), read on first use (quickTimeOf).
  std::optional<quorvane::container::QuickTimeMetadata> quickTime;
  // Text boxes and assets to write at close (container/user_data_file.h), and the moov
  // a read handle loaded for a track's user data.
  quorvane::container::UserDataEdits userDataEdits;
  // Where the edit of each track and code lies in userDataEdits (user_data_file.cpp).
  std::unordered_map<uint64_t, size_t> userDataEditAt;
  std::shared_ptr<const quorvane::container::Bytes> userDataMoov;
  // A read handle's movie udta boxes, one after another (container/user_data_file.cpp).
  std::shared_ptr<const quorvane::container::Bytes> movieUdtas;
  // The XMP packet, read on first use (xmpOf).
  std::optional<quorvane::container::XmpPacket> xmp;
};

namespace quorvane::container {

MP4FileHandle readThrough(std::unique_ptr<FileIO> io);
MP4FileHandle modifyThrough(std::unique_ptr<FileIO> io, uint32_t flags);

// The chapters of the open file as it stands on disk (a read handle loads its moov for
// this, within kMaxMoovBytes); nothing when the moov cannot be read.
std::optional<ChapterList> chaptersOnDisk(MP4FileOpaque& file);

// How long the movie lasts, in milliseconds: its mvhd's duration, or when that is 0 (as
// in fragmented files) the one its properties give; 0 when unknown.
uint64_t movieEndMs(MP4FileOpaque& file);

// The file's stream properties, read on the first call and kept; null (with the
// reason on the thread) when they do not read.
const MovieProperties* propertiesOf(MP4FileOpaque& file);

// The file's QuickTime metadata, read on the first call and kept (from the moov a
// modify handle holds, else from the file); null (with the reason on the thread) when
// it does not read.
QuickTimeMetadata* quickTimeOf(MP4FileOpaque& file);

}  // namespace quorvane::container

#endif
