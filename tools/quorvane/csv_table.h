// Comma-separated tables as spreadsheets write them (RFC 4180): fields split by
// commas, records by CR LF or LF, a field in double quotes may hold commas, quotes
// (doubled) and line breaks. Read without trusting the text: a NUL, a quote out of
// place, a quoted field that never closes or a record of another width is refused
// with the line and column where it was found.
#ifndef QUORVANE_TOOL_CSV_TABLE_H
#define QUORVANE_TOOL_CSV_TABLE_H

#include <string>
#include <string_view>
#include <vector>

#include "stream_output.h"

namespace quorvane::tool {

// Fields in one record at most: a table of fields has a column per field.
constexpr std::size_t kMaxCsvFields = 1024;

struct CsvRecord {
  std::vector<std::string> fields;
  std::size_t line = 1;  // where it starts, from 1
};

// The records in order (a UTF-8 byte order mark at the start is skipped, and so is a
// last line break); false with "line L, column C: why" in `error`.
bool readCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error);

// One field as a table holds it: in quotes when it holds a comma, quote, CR or LF,
// starts or ends with a space, or starts with a byte order mark. Given to `sink` a run
// at a time, so that a field of any size is never copied whole.
void writeCsvField(const TextSink& sink, std::string_view text);

}  // namespace quorvane::tool

#endif
