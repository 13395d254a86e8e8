// The full rewrite of a file on disk: a temporary file in the same folder, written
// through its descriptor, given the original's owner, mode and extended attributes, made
// durable, checked and renamed over the original.
#ifndef QUORVANE_CONTAINER_OPTIMIZE_FILE_H
#define QUORVANE_CONTAINER_OPTIMIZE_FILE_H

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvane::container {

// Called before each step that touches the disk ("lock", "clean", "create",
// "anonymous", "write", "size", "chown", "chmod", "xattr", "sync", "link", "check",
// "rename", "sync-dir", "unlink"); returning false makes the step fail with the errno
// the hook set. Tests fail, interrupt or end the process at each step in turn.
using StepHook = std::function<bool(std::string_view step)>;

struct OptimizeOptions {
  bool splitHardLinks = false;      // rewrite a file with other hard links (they keep the old)
  std::optional<uint64_t> padding;  // bytes after the moov; nothing: paddingFor's
  bool keepStale = false;           // leave an earlier run's temporary files to the caller
  StepHook hook;
};

// Rewrites the file at `path` (a symlink's target) so that the moov comes first. On
// failure the reason is set and the original is untouched, with one exception: when
// only making the rename durable failed, the rewritten file is in place and the reason
// is MP4_REASON_NOT_DURABLE.
bool optimizeFile(const std::string& path, const OptimizeOptions& options);

}  // namespace quorvane::container

#endif
