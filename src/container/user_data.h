// The user data of a movie and of its tracks: reading a udta's text boxes and assets,
// and a moov with some of its udta children replaced, every other byte kept.
#ifndef QUORVANE_CONTAINER_USER_DATA_H
#define QUORVANE_CONTAINER_USER_DATA_H

#include <optional>
#include <vector>

#include "container/box_children.h"
#include "quorvane/user_data.h"

namespace quorvane::container {

// The children of one code in the udta of one track (0: the movie's) to be replaced by
// these whole boxes (none: removed), in the place of the first of them; at the end of
// the udta when it has none (the udta made when it is missing).
struct UserDataEdit {
  uint32_t track = 0;
  FourCC code = 0;
  std::vector<Bytes> boxes;
};
using UserDataEdits = std::vector<UserDataEdit>;

// The text boxes and assets among a udta's children (a whole udta box in `b`).
UserData parseUserData(const Bytes& b, const ChildBox& udta);

// Where the udta of a track (0: the movie's) lies in a whole moov box: the udta, or
// nothing when it has none; absent when the moov has no such track (or is no box).
std::optional<std::optional<ChildBox>> findUdta(const Bytes& moov, uint32_t track);

// The ids of the moov's tracks, in order.
std::vector<uint32_t> trackIds(const Bytes& moov);

// The udta box (`udta` in `b`, or none: a new one) with the edits of `track` applied.
Bytes udtaWithEdits(const Bytes& b, const std::optional<ChildBox>& udta, uint32_t track,
                    const UserDataEdits& edits);

// The moov with every edit applied; absent when an edit names a track it lacks.
std::optional<Bytes> moovWithUserData(const Bytes& moov, const UserDataEdits& edits);

}  // namespace quorvane::container

#endif
