// Why a file cannot be used: the library's reason for a failed call, and the
// few checks made before the library is called at all.
#ifndef QUORVANE_TOOL_FILE_CHECK_H
#define QUORVANE_TOOL_FILE_CHECK_H

#include <memory>
#include <optional>
#include <string>

#include "quorvane/metadata.h"

namespace quorvane::tool {

enum class Access { Read, Write };

// Why a name cannot be a file's path (it holds a NUL, at which the system would cut
// it and name another file), or nothing. Every path the tool takes from its input
// (arguments, manifests) goes through this.
std::optional<std::string> pathProblem(const std::string& path);

// The complete message for a path that must not reach the library, or
// nothing. A folder, FIFO or device is never opened (a FIFO would block), and
// a file that cannot be written is not read first only to fail at the save.
std::optional<std::string> checkFile(const std::string& path, Access access);

// After a failed open: "cannot open x: <the library's reason>". When the
// library gives none, the path itself is looked at.
std::string openFailure(const std::string& path);

// After a failed save, from the library's reason: "x is being saved by
// another program", "x: the new metadata is in the file, but ...", or
// "cannot write x: <reason>; the file is as it was".
std::string saveFailure(const std::string& path, MP4Reason reason = MP4GetLastReason());

// For a full rewrite, which makes a temporary file in the file's folder.
std::optional<std::string> checkFolderWritable(const std::string& path);

// The record read from the file, or absent with the message in `error`.
std::shared_ptr<MP4Metadata> openRecord(const std::string& path, Access access, std::string& error);

}  // namespace quorvane::tool

#endif
