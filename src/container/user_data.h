// The user data of a movie and of its tracks: reading a udta's text boxes and assets,
// and a moov with some of its udta children replaced, every other byte kept.
#ifndef QUORVANE_CONTAINER_USER_DATA_H
#define QUORVANE_CONTAINER_USER_DATA_H

#include <optional>
#include <vector>

#include "container/box_children.h"
#include "quorvane/user_data.h"

namespace quorvane::container {

// A track's (0: the movie's) user data is every udta child of its trak (of the moov):
// a file may have several, and readers read them all.

// The children of one code in the user data of one track to be replaced by these whole
// boxes (none: removed), in the place of the first of them in any of its udta boxes,
// those of the code in its other udta boxes gone; at the end of the first udta when
// none holds the code (the udta made when it has none).
struct UserDataEdit {
  uint32_t track = 0;
  FourCC code = 0;
  std::vector<Bytes> boxes;
};
using UserDataEdits = std::vector<UserDataEdit>;

// The text boxes and assets among the children of these udta boxes of `b`, in order.
UserData parseUserData(const Bytes& b, const std::vector<ChildBox>& udtas);
// The same of whole boxes, as an edit holds them.
UserData parseUserDataBoxes(const std::vector<Bytes>& boxes);

// The udta boxes of a track (0: the movie's) in a whole moov box, in order (none when
// it has none); absent when the moov has no such track (or is no box).
std::optional<std::vector<ChildBox>> findUdtas(const Bytes& moov, uint32_t track);

// The ids of the moov's tracks, in order.
std::vector<uint32_t> trackIds(const Bytes& moov);

// The udta boxes of `track` (`udtas` in `b`) with its edits applied, one for each (a
// new one when there are none).
std::vector<Bytes> udtasWithEdits(const Bytes& b, const std::vector<ChildBox>& udtas,
                                  uint32_t track, const UserDataEdits& edits);

// The moov with every edit applied; absent when an edit names a track it lacks.
std::optional<Bytes> moovWithUserData(const Bytes& moov, const UserDataEdits& edits);

}  // namespace quorvane::container

#endif
