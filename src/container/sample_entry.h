// The first sample entry of a track's stsd: its format, codec string and name, and the
// sound or picture its decoder configuration describes.
#ifndef QUORVANE_CONTAINER_SAMPLE_ENTRY_H
#define QUORVANE_CONTAINER_SAMPLE_ENTRY_H

#include "container/bytes.h"
#include "quorvane/properties.h"

namespace quorvane::container {

// Fills format, codec, codecName, encryption, the audio or video fields and the
// declared bitrates of `track` from an stsd payload (after its box header). What does
// not parse stays unset; the format's four-cc is set whenever the entry's header reads,
// and the codec string is at least that four-cc.
void readSampleDescription(const Bytes& stsd, FourCC handler, TrackProperties& track);

}  // namespace quorvane::container

#endif
