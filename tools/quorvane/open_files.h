// How many files the tool may hold open at once: saves that go together each
// keep their file open until the group is saved.
#ifndef QUORVANE_TOOL_OPEN_FILES_H
#define QUORVANE_TOOL_OPEN_FILES_H

#include <cstddef>

namespace quorvane::tool {

// Raises the soft limit on open descriptors to the hard one, then gives how many
// files a group of saves may hold while `jobs` threads open more and the
// process keeps its own (at least 1, at most `wanted`).
std::size_t filesHeldAtOnce(std::size_t wanted, unsigned jobs);

}  // namespace quorvane::tool

#endif
