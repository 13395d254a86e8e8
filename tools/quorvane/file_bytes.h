// Whole small files (images, JSON) read into memory, bounded.
#ifndef QUORVANE_TOOL_FILE_BYTES_H
#define QUORVANE_TOOL_FILE_BYTES_H

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quorvane::tool {

// False with the reason in `error` when the file cannot be read or is larger
// than `limit` bytes.
bool readFileBytes(const std::string& path, std::size_t limit, std::vector<std::uint8_t>& bytes,
                   std::string& error);
bool readFileBytes(const std::string& path, std::size_t limit, std::string& text,
                   std::string& error);

// Standard input to its end, at most `limit` bytes.
bool readStandardInput(std::size_t limit, std::vector<std::uint8_t>& bytes, std::string& error);
bool readStandardInput(std::size_t limit, std::string& text, std::string& error);

// Writes through a temporary file beside `path` and a rename, so a failure
// leaves no half-written file. A name that is not a regular file now (a FIFO, a
// device, a folder) is refused; a symbolic link is written through.
bool writeFileBytes(const std::string& path, std::span<const std::uint8_t> bytes,
                    std::string& error);

}  // namespace quorvane::tool

#endif
