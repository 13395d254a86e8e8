// Cover images read from image files given on the command line.
#ifndef QUORVANE_TOOL_IMAGE_FILE_H
#define QUORVANE_TOOL_IMAGE_FILE_H

#include <string>

#include "quorvane/image.h"

namespace quorvane::tool {

// The decoded image, or absent with the reason in `error`.
ImageRef readImageFile(const std::string& path, std::string& error);

}  // namespace quorvane::tool

#endif
