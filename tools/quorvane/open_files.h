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

// The threads a batch of one file at a time may run (at most `jobs`, at least 1), each
// holding its file and one more (an export, a temporary file) within the open-file
// limit, raised first as above.
unsigned jobsWithinOpenFiles(unsigned jobs);

// Grows the process's descriptor table to hold `heldFiles` files at once besides what
// `jobs` threads and the process open (within the limit). For a batch to call before it
// starts its threads: the kernel grows the table as descriptors are opened, and while
// several threads share it each growth waits for a read-copy-update grace period
// (milliseconds on a busy machine).
void reserveDescriptors(std::size_t heldFiles, unsigned jobs);

}  // namespace quorvane::tool

#endif
