// Output written as it is made: a value of hundreds of megabytes goes out in pieces,
// never as one string of the whole line.
#ifndef QUORVANE_TOOL_STREAM_OUTPUT_H
#define QUORVANE_TOOL_STREAM_OUTPUT_H

#include <cstddef>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <string_view>

namespace quorvane::tool {

// Where pieces of output go.
using TextSink = std::function<void(std::string_view)>;

// The sink that writes to a stream.
TextSink fileSink(std::FILE* out);

// visibleText of `text`, given to `sink` a piece at a time (pieces cut between
// characters, never inside one nor between CR and LF, so the result is the same).
void writeVisible(const TextSink& sink, std::string_view text,
                  std::optional<std::size_t> lineColumn = std::nullopt);

// The object on one line, as dump(-1) makes it (text that is not UTF-8 replaced),
// then a line feed, written in pieces.
void printJSONLine(std::FILE* out, const nlohmann::ordered_json& value);

}  // namespace quorvane::tool

#endif
