// The temporary files of a rewrite: their names, the mark each one carries from its
// creation on, and the removal of those an earlier run left behind. Only a file this
// library provably made is removed; a file that only looks like one stays.
#ifndef QUORVANE_CONTAINER_OPTIMIZE_TEMPORARIES_H
#define QUORVANE_CONTAINER_OPTIMIZE_TEMPORARIES_H

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "container/optimize_file.h"

namespace quorvane::container {

// The extended attribute that marks a temporary file: it holds the file's own device
// and inode, so a copy of the file (attributes and all) does not carry a valid mark.
constexpr std::string_view kTemporaryMark = "user.quorvane.temporary";

// True for the names of our temporary files: ".quorvane-" + 12 letters or digits +
// ".tmp".
bool isTemporaryName(std::string_view name);
std::string randomTemporaryName();

// Marks the file just made; a file system without user attributes leaves it unmarked
// (and a later run then leaves it in place if a crash leaves it behind).
void markTemporary(int fd);
// Takes the mark off the file once it is renamed over the original.
void unmarkTemporary(int fd);

// Removes the temporary files an earlier run left in `folder`: named as ours, regular,
// with one link, owned by us, not `source`, carrying a valid mark, and locked by no
// live process (each run locks its temporary file). Gives how many files named as ours
// it left because nothing shows that this library made them.
size_t removeStaleTemporaries(int folder, const struct stat& source, const StepHook& hook);

// What the last rewrite on this thread left that way.
void setTemporariesLeftAlone(size_t count);

}  // namespace quorvane::container

#endif
