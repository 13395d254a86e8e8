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
#include "quorvane/reason.h"

namespace quorvane::container {

// More chapters than any real file has; a list or table past it is not read.
constexpr size_t kMaxChapters = 100000;
// A text sample's title is at most this long (its length field is 16 bits).
constexpr size_t kMaxChapterTitleBytes = 0xffff;
// Bytes of titles read from the media for one chapter list, at most.
constexpr uint64_t kMaxChapterTextBytes = 16ull << 20;
// A chpl counts its entries in one byte, and each title's length in one.
constexpr size_t kMaxNeroChapters = 255;
constexpr size_t kMaxNeroTitleBytes = 255;
// Starts that a chpl holds (100 ns units, 64 bits), in milliseconds.
constexpr uint64_t kMaxChapterStartMs = UINT64_MAX / 10000;
// A text sample's duration (stts) is 32 bits; the chapter track counts milliseconds.
constexpr uint64_t kMaxChapterDurationMs = 0xffffffffu;

// The bytes of the text sample the chapter track holds for a title: its 16-bit length,
// the UTF-8 title, and an encd box.
constexpr uint64_t chapterSampleBytes(uint64_t titleBytes) { return 2 + titleBytes + 12; }
// The bytes of a sample of `size` bytes that reading it takes, and that count against
// kMaxChapterTextBytes: its length field and at most the longest title, the rest unread.
// The setter counts what it will write with this, the reader what it reads.
constexpr uint64_t countedSampleBytes(uint64_t size) {
  return size < 2 + kMaxChapterTitleBytes ? size : 2 + kMaxChapterTitleBytes;
}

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

// A version 1 chpl box of the first kMaxNeroChapters entries, titles cut to
// kMaxNeroTitleBytes at a character boundary.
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
// A chapter list as a file will hold it, or why it cannot: each chapter lasts until the
// next starts, the last until `movieEndMs` (the movie's length; 0 when unknown, then
// 1 ms). Refused: a list past kMaxChapters (MP4_REASON_TOO_LARGE), starts that do not
// rise, a title longer than a sample holds or a start past kMaxChapterStartMs
// (MP4_REASON_INVALID_ARGUMENT), each without a detail; and with a detail for a person:
// samples past kMaxChapterTextBytes (MP4_REASON_TOO_LARGE), a start at or after the
// movie's end, a first start the movie's timescale cannot place
// (MP4_REASON_INVALID_ARGUMENT), a chapter longer than a sample's duration holds, and
// on a movie without a media track (which gets only a chpl) more than
// kMaxNeroChapters chapters or a title past kMaxNeroTitleBytes (MP4_REASON_TOO_LARGE).
// Titles are taken as they are (UTF-8 is the caller's check).
struct ChapterPlan {
  std::vector<ChapterEntry> entries;
  MP4Reason reason = MP4_REASON_NONE;
  std::string detail;
};
ChapterPlan planChapters(const Bytes& moov, const std::vector<ChapterEntry>& list,
                         uint64_t movieEndMs);

// The top-level mdat boxes that hold exactly the samples of a chapter track of `moov`
// (one chunk filling the box, as writeChapters makes them) and that no other track
// points into: what a new chapter list leaves unreferenced.
std::vector<uint64_t> chapterBoxesToRetire(const Bytes& moov, const FileLayout& layout);

// The entries are as planChapters gives them: rising starts, the last with its
// duration. Nothing when the moov does not parse, or (MP4_REASON_TOO_LARGE) holds more
// chapter references than are read or a duration a sample cannot hold.
std::optional<ChapterWrite> writeChapters(const Bytes& moov,
                                          const std::vector<ChapterEntry>& entries);

}  // namespace quorvane::container

#endif
