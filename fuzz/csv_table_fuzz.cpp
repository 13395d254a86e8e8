// The tool's table reader on any bytes: it gives records of one width, or an error;
// and what it gives, written out again field by field, reads back the same.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "csv_table.h"

using namespace quorvane::tool;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<CsvRecord> records;
  std::string error;
  if (!readCsv(text, records, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  std::string written;
  const TextSink toWritten = [&written](std::string_view run) { written += run; };
  for (const CsvRecord& record : records) {
    if (record.fields.size() != records.front().fields.size()) std::abort();
    for (size_t i = 0; i < record.fields.size(); ++i) {
      if (record.fields[i].find('\0') != std::string::npos) std::abort();
      if (i > 0) written += ',';
      writeCsvField(toWritten, record.fields[i]);
    }
    written += "\r\n";
  }
  std::vector<CsvRecord> again;
  if (!readCsv(written, again, error) || again.size() != records.size()) std::abort();
  for (size_t r = 0; r < records.size(); ++r) {
    if (again[r].fields != records[r].fields) std::abort();
  }
  return 0;
}
