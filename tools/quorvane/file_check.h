// Why a file cannot be used. The library says only yes or no, so the tool
// looks at the path itself to give the reason.
#ifndef QUORVANE_TOOL_FILE_CHECK_H
#define QUORVANE_TOOL_FILE_CHECK_H

#include <memory>
#include <optional>
#include <string>

#include "quorvane/metadata.h"

namespace quorvane::tool {

enum class Access { Read, Write };

// The complete message for a path that cannot be opened for `access`
// ("cannot open x: no such file", "x is read-only"), or nothing when it looks
// usable. Checked before the library opens it, so that a FIFO or a device is
// never opened.
std::optional<std::string> checkFile(const std::string& path, Access access);

// For a full rewrite, which makes a temporary file in the file's folder.
std::optional<std::string> checkFolderWritable(const std::string& path);

// The record read from the file, or absent with the message in `error`.
std::shared_ptr<MP4Metadata> openRecord(const std::string& path, Access access, std::string& error);

}  // namespace quorvane::tool

#endif
