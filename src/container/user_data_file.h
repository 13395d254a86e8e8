// The user data of an open file: read from its moov (a read handle loads the moov for a
// track's udta on first use, within kMaxMoovBytes), and the edits a save will write.
#ifndef QUORVANE_CONTAINER_USER_DATA_FILE_H
#define QUORVANE_CONTAINER_USER_DATA_FILE_H

#include <optional>
#include <vector>

#include "container/mp4_file.h"

namespace quorvane::container {

// The udta of a track (0: the movie's) as a save would write it (`withEdits`) or as the
// file holds it; an empty one when it has none. Absent, with the reason on the thread,
// when the file has no such track (MP4_REASON_INVALID_ARGUMENT) or its moov does not read.
std::optional<UserData> userDataOf(MP4FileOpaque& file, uint32_t track, bool withEdits);

// The edit recorded for the children of `code` in the track's udta; null when none is.
const UserDataEdit* userDataEditOf(const MP4FileOpaque& file, uint32_t track, FourCC code);

// A read handle's movie udta boxes, whole, one after another in file order (loaded on the
// first call and kept); null, with the reason on the thread, when they do not read.
const Bytes* movieUdtasOf(MP4FileOpaque& file);

// The ids of the file's tracks in moov order; absent when its moov does not read.
std::optional<std::vector<uint32_t>> trackIdsOf(MP4FileOpaque& file);

// Records that the children of `code` in the track's udta become these whole boxes
// (none: go), in place of what an earlier call recorded for them. `boxes` absent:
// forgets the edit, so that the file's own boxes stay.
void editUserData(MP4FileOpaque& file, uint32_t track, FourCC code,
                  std::optional<std::vector<Bytes>> boxes);

}  // namespace quorvane::container

#endif
