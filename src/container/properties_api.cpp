// The C calls for stream properties, over the handle's properties read once.
#include <algorithm>
#include <cstring>

#include "container/guarded.h"
#include "container/mp4_file.h"
#include "container/reason.h"
#include "container/stream_properties.h"

namespace quorvane {

// The names are string literals, so the pointer stays valid without an owner. A value outside the
// enum also ends as "other".
const char* trackKindName(TrackKind kind) {
  switch (kind) {
    case TrackKind::Audio:
      return "audio";
    case TrackKind::Video:
      return "video";
    case TrackKind::Subtitle:
      return "subtitle";
    case TrackKind::Chapter:
      return "chapter";
    case TrackKind::Timecode:
      return "timecode";
    case TrackKind::Other:
      break;
  }
  return "other";
}

}  // namespace quorvane

namespace quorvane::container {

// Reads the properties on the first call and keeps them in the handle, so later calls cost nothing
// and get the same object. Null means the read failed.
const MovieProperties* propertiesOf(MP4FileOpaque& file) {
  if (!file.propertiesRead) {
    // The tracks' many small boxes: from the bytes the open kept, or a window at a time.
    const FileLayout& layout = file.layout;
    // The moov's end, held to the end of the file: a moov at 100 that claims 1000 bytes in a file
    // of 900 gives 900. Without a moov it is 0.
    const uint64_t moovEnd =
        layout.moov < 0
            ? 0
            : std::min(layout.fileSize, layout.boxes[size_t(layout.moov)].offset +
                                            layout.boxes[size_t(layout.moov)].header.size);
    ReadAhead reads(*file.io, file.firstBlock, moovEnd);
    file.properties = readProperties(reads, file.layout);
    file.propertiesRead = true;
  }
  if (!file.properties) {
    // Read again next time: a failed read may have been a passing I/O error.
    file.propertiesRead = false;
    return nullptr;
  }
  return &*file.properties;
}

}  // namespace quorvane::container

namespace {

using namespace quorvane;
using quorvane::container::propertiesOf;
using quorvane::container::setReason;

// Only the null handle gets its reason here; after a failed read the reason is left as it stands.
const MovieProperties* movieOf(MP4FileHandle h) {
  if (!h) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return nullptr;
  }
  return propertiesOf(*h);
}

// The result points into the handle's properties. The invalid id is refused even when a track in
// the file carries it.
const TrackProperties* trackOf(MP4FileHandle h, MP4TrackId id) {
  const MovieProperties* movie = movieOf(h);
  if (!movie) return nullptr;
  for (const TrackProperties& t : movie->tracks) {
    if (t.id == id && id != MP4_INVALID_TRACK_ID) return &t;
  }
  setReason(MP4_REASON_INVALID_ARGUMENT);
  return nullptr;
}

// A null `type` matches every track, and a `subType` other than 0 matches none.
bool matches(const TrackProperties& t, const char* type, uint8_t subType) {
  return subType == 0 && (!type || t.handler == type);
}

// Runs `get` on the track inside the guard, and gives `onFailure` when the handle, the read or the
// id fails. `Result` is deduced from `onFailure` alone, so callers spell out its type: a bare
// nullptr or 0 would make the wrong return type.
template <typename Result, typename Get>
Result onTrack(MP4FileHandle h, MP4TrackId id, Result onFailure, Get get) {
  return quorvane::container::guarded(onFailure, [&] {
    const TrackProperties* t = trackOf(h, id);
    return t ? get(*t) : onFailure;
  });
}

}  // namespace

extern "C" {

MP4Duration MP4GetDuration(MP4FileHandle h) {
  return quorvane::container::guarded(MP4_INVALID_DURATION, [&] {
    const MovieProperties* m = movieOf(h);
    return m ? m->duration : MP4_INVALID_DURATION;
  });
}

uint32_t MP4GetTimeScale(MP4FileHandle h) {
  return quorvane::container::guarded(0u, [&] {
    const MovieProperties* m = movieOf(h);
    return m ? m->timescale : 0u;
  });
}

// A count of 0 can also mean failure. When no track matches, no reason is set here.
uint32_t MP4GetNumberOfTracks(MP4FileHandle h, const char* type, uint8_t subType) {
  return quorvane::container::guarded(0u, [&] {
    const MovieProperties* m = movieOf(h);
    uint32_t n = 0;
    if (m) {
      for (const TrackProperties& t : m->tracks) n += matches(t, type, subType);
    }
    return n;
  });
}

// `index` counts from 0 among the matching tracks only: with tracks of types A, B, B and type B
// asked for, index 1 gives the third track.
MP4TrackId MP4FindTrackId(MP4FileHandle h, uint16_t index, const char* type, uint8_t subType) {
  return quorvane::container::guarded(MP4_INVALID_TRACK_ID, [&] {
    const MovieProperties* m = movieOf(h);
    if (!m) return MP4_INVALID_TRACK_ID;
    uint32_t seen = 0;
    for (const TrackProperties& t : m->tracks) {
      // `seen` moves on only for a match, because && skips the increment otherwise.
      if (matches(t, type, subType) && seen++ == index) return MP4TrackId(t.id);
    }
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return MP4_INVALID_TRACK_ID;
  });
}

// The string belongs to the handle's properties; the caller must not free it.
const char* MP4GetTrackType(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, static_cast<const char*>(nullptr),
                 [](const TrackProperties& t) { return t.handler.c_str(); });
}

// Null stands for an empty format as well as for failure; the empty case sets no reason.
const char* MP4GetTrackMediaDataName(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, static_cast<const char*>(nullptr), [](const TrackProperties& t) {
    return t.format.empty() ? nullptr : t.format.c_str();
  });
}

const char* MP4GetTrackCodecString(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, static_cast<const char*>(nullptr), [](const TrackProperties& t) {
    return t.codec.empty() ? nullptr : t.codec.c_str();
  });
}

MP4Duration MP4GetTrackDuration(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, MP4_INVALID_DURATION,
                 [](const TrackProperties& t) { return MP4Duration(t.mediaDuration); });
}

uint32_t MP4GetTrackTimeScale(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, 0u, [](const TrackProperties& t) { return t.timescale; });
}

// A bitrate of 0 falls back to the declared average: 0 with 128000 declared gives 128000, and 0
// with none declared stays 0.
uint32_t MP4GetTrackBitRate(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, 0u, [](const TrackProperties& t) {
    return t.bitrate ? t.bitrate : t.declaredAvgBitrate.value_or(0);
  });
}

// A track that is not audio and a channel count of 0 both give -1, the same as a failure.
int MP4GetTrackAudioChannels(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, -1, [](const TrackProperties& t) {
    return t.kind == TrackKind::Audio && t.channels ? int(t.channels) : -1;
  });
}

uint32_t MP4GetTrackAudioSampleRate(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, 0u, [](const TrackProperties& t) {
    return t.kind == TrackKind::Audio ? t.sampleRate : 0u;
  });
}

// A width that does not fit 16 bits becomes 0 and is not cut: 70000 would otherwise come out as
// 4464. The height follows the same rule.
uint16_t MP4GetTrackVideoWidth(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, uint16_t(0), [](const TrackProperties& t) {
    return uint16_t(t.kind == TrackKind::Video && t.width <= 0xffff ? t.width : 0);
  });
}

uint16_t MP4GetTrackVideoHeight(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, uint16_t(0), [](const TrackProperties& t) {
    return uint16_t(t.kind == TrackKind::Video && t.height <= 0xffff ? t.height : 0);
  });
}

double MP4GetTrackVideoFrameRate(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, 0.0, [](const TrackProperties& t) {
    return t.kind == TrackKind::Video ? t.frameRate() : 0.0;
  });
}

// `code` must have room for 4 bytes.
bool MP4GetTrackLanguage(MP4FileHandle h, MP4TrackId id, char* code) {
  if (!code) {
    setReason(MP4_REASON_INVALID_ARGUMENT);
    return false;
  }
  return onTrack(h, id, false, [&](const TrackProperties& t) {
    // A language of any other length leaves `code` untouched. The four bytes copied are the three
    // characters and the closing zero.
    if (t.language.size() != 3) return false;
    std::memcpy(code, t.language.c_str(), 4);
    return true;
  });
}

// A count past 32 bits stays at the maximum: 5000000000 gives 4294967295, where a plain cast would
// give 705032704.
MP4SampleId MP4GetTrackNumberOfSamples(MP4FileHandle h, MP4TrackId id) {
  return onTrack(h, id, MP4SampleId(0), [](const TrackProperties& t) {
    return MP4SampleId(t.sampleCount > 0xffffffffu ? 0xffffffffu : t.sampleCount);
  });
}

}  // extern "C"
