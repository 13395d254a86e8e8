/*
 * Turns comma-separated text into records, and writes single fields in a form the reader takes
 * back. readCsv walks the text once with one index, filling a field, then a record, then the
 * caller's vector; the line number and the start of the line move along so that a failure can be
 * located. The first record sets the width the later ones must match. writeCsvField shares none of
 * that state and handles one field: commas and line ends are left to its caller.
 */
#include "csv_table.h"

namespace quorvane::tool {

namespace {

std::string place(std::size_t line, std::size_t column) {
  return "line " + std::to_string(line) + ", column " + std::to_string(column);
}

}  // namespace

bool readCsv(std::string_view text, std::vector<CsvRecord>& records, std::string& error) {
  // Dropped before positions are counted, so the first field still starts at column 1.
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t line = 1;
  std::size_t lineStart = 0;
  // Columns are bytes from lineStart, counted from 1: with lineStart at 10, a fault at index 14 is
  // column 5.
  const auto fail = [&](std::size_t at, const std::string& why) {
    error = place(line, at - lineStart + 1) + ": " + why;
    return false;
  };
  std::size_t i = 0;
  while (i < text.size()) {
    CsvRecord record;
    record.line = line;
    for (;;) {  // one field
      std::string field;
      if (i < text.size() && text[i] == '"') {
        // Kept because line and lineStart move on at breaks inside the quotes, while the error
        // must point at the opening quote.
        const std::size_t openLine = line;
        const std::size_t openColumn = i - lineStart + 1;
        ++i;
        for (;;) {
          if (i >= text.size()) {
            error = place(openLine, openColumn) + ": the quoted field that opens here never closes";
            return false;
          }
          const char c = text[i];
          if (c == '\0') return fail(i, "a NUL byte, which no field may hold");
          if (c == '"') {
            // Two quotes stand for one, so "a""b" is read as a"b; a single one closes the field.
            if (i + 1 < text.size() && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (c == '\n') {
            ++line;
            lineStart = i + 1;
          }
          field += c;
          ++i;
        }
        if (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          return fail(i,
                      "text after a quoted field's closing quote (a quote inside a quoted "
                      "field is written twice)");
        }
      } else {
        while (i < text.size() && text[i] != ',' && text[i] != '\n' && text[i] != '\r') {
          if (text[i] == '\0') return fail(i, "a NUL byte, which no field may hold");
          if (text[i] == '"') {
            return fail(i,
                        "a quote inside a field that does not start with one (put the "
                        "field in quotes and write the quote twice)");
          }
          field += text[i++];
        }
      }
      // Tested before the field is added, so 1024 fields pass and the next one is refused.
      if (record.fields.size() == kMaxCsvFields) {
        return fail(i, "more than " + std::to_string(kMaxCsvFields) + " fields in one line");
      }
      record.fields.push_back(std::move(field));
      // Another field follows even when the comma ends the text: "a," gives two fields, the second
      // empty.
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      break;
    }
    // The end of the record: CR LF, LF, a lone CR, or the end of the text.
    if (i < text.size() && text[i] == '\r') ++i;
    if (i < text.size() && text[i] == '\n') ++i;
    // An empty line is a record of one empty field, so it passes only where the first record has
    // one field too.
    if (!records.empty() && record.fields.size() != records.front().fields.size()) {
      error = place(record.line, 1) + ": " + std::to_string(record.fields.size()) +
              " fields where the first line has " + std::to_string(records.front().fields.size());
      return false;
    }
    records.push_back(std::move(record));
    ++line;
    lineStart = i;
  }
  return true;
}

void writeCsvField(const TextSink& sink, std::string_view text) {
  // A byte order mark in front would be taken for the table's own.
  const bool quoted = text.find_first_of(",\"\r\n") != std::string_view::npos ||
                      (!text.empty() && (text.front() == ' ' || text.back() == ' ')) ||
                      text.starts_with("\xEF\xBB\xBF");
  if (!quoted) {
    sink(text);
    return;
  }
  sink("\"");
  // Each quote doubled: the run up to and with it, then the quote again.
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos;
       quote = text.find('"')) {
    // For a"b the sink gets a" and then a quote here, and b after the loop.
    sink(text.substr(0, quote + 1));
    sink("\"");
    text.remove_prefix(quote + 1);
  }
  sink(text);
  sink("\"");
}

}  // namespace quorvane::tool
