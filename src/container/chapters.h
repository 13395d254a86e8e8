// Chapters as the two kinds store them: the Nero chpl box in moov/udta (starts in
// 100 ns units, UTF-8 titles), and a QuickTime chapter track (a text track that another
// track's tref/chap names, one text sample per chapter).
#ifndef QUORVANE_CONTAINER_CHAPTERS_H
#define QUORVANE_CONTAINER_CHAPTERS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "container/bytes.h"
#include "container/file_io.h"
#include "container/file_layout.h"

namespace quorvane::container {

// More chapters than any real file has; a list or table past it is not read.
constexpr size_t kMaxChapters = 100000;
// A text sample's title is at most this long (its length field is 16 bits).
constexpr size_t kMaxChapterTitleBytes = 0xffff;
// Bytes of titles read from the media for one chapter list, at most.
constexpr uint64_t kMaxChapterTextBytes = 16ull << 20;
// A chpl counts its entries in one byte.
constexpr size_t kMaxNeroChapters = 255;

struct ChapterEntry {
  uint64_t startMs = 0;
  uint64_t durationMs = 0;
  std::string title;
  bool operator==(const ChapterEntry&) const = default;
};

enum class ChapterSource : uint8_t { None, Nero, Track };

struct ChapterList {
  ChapterSource source = ChapterSource::None;
  std::vector<ChapterEntry> entries;
};

// The entries of a chpl payload (after its box header), each lasting until the next
// one starts and the last until `movieMs`. Version 1 has four reserved bytes before the
// count, version 0 none; a box laid out the other way is read too (mutagen reads version
// 0 with them). Nothing when the box does not hold together.
std::optional<std::vector<ChapterEntry>> parseChpl(const uint8_t* payload, size_t size,
                                                   uint64_t movieMs);

// A version 1 chpl box of the first kMaxNeroChapters entries, titles cut to 255 bytes
// at a character boundary.
Bytes renderChpl(const std::vector<ChapterEntry>& entries);

// The movie's duration (mvhd) of a whole moov box; 0 when unknown.
uint64_t movieDurationMs(const Bytes& moov);

// The chapters of a whole moov box: from its chapter track (samples read through `io`,
// bounded by the file's size) when it has one that reads, else from moov/udta/chpl.
ChapterList readChapters(FileIO& io, uint64_t fileSize, const Bytes& moov);

// What a chapter list adds to a file: the moov with the list written as a chpl and as a
// chapter track (an empty list: both removed, with the track's references), and the
// mdat box of the track's samples to be placed before it. The chunk offsets in
// `offsetsAt` (positions in `moov` of 64-bit values) are relative to the mdat's start.
struct ChapterWrite {
  Bytes moov;
  Bytes mdat;
  std::vector<size_t> offsetsAt;
};
// The top-level mdat boxes that hold exactly the samples of a chapter track of `moov`
// (one chunk filling the box, as writeChapters makes them) and that no other track
// points into: what a new chapter list leaves unreferenced.
std::vector<uint64_t> chapterBoxesToRetire(const Bytes& moov, const FileLayout& layout);

// Nothing when the moov does not parse, or (MP4_REASON_TOO_LARGE) holds more chapter
// references than are read.
std::optional<ChapterWrite> writeChapters(const Bytes& moov,
                                          const std::vector<ChapterEntry>& entries);

}  // namespace quorvane::container

#endif
