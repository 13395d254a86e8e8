/*
 * Turns tags objects into CSV rows, and a CSV table back into changes for each file. The header
 * and the rows walk tagFields() in the same order with the same filter, which is what keeps cells
 * under their names. Going out, a JSON value becomes the text of one cell. Coming in, a cell is
 * cut into values if its field is a list, converted by valueFromText and gathered with addChange
 * into a ManifestEntry. The whole header is checked before any row, and reading stops at the first
 * problem with its place in `error`.
 */
#include "tag_csv.h"

#include <set>

#include "csv_table.h"
#include "file_bytes.h"
#include "file_check.h"
#include "tag_options.h"

namespace quorvane::tool {

namespace {

constexpr std::size_t kMaxCsvFileBytes = 64u * 1024 * 1024;

// Writer and reader both ask this, so a column the one leaves out is refused by the other.
bool inTable(const TagField& field) { return field.kind != ItemKind::CoverList; }

std::string joinedLines(const nlohmann::ordered_json& values) {
  std::string out;
  for (const auto& value : values) {
    if (!value.is_string()) continue;
    if (!out.empty()) out += '\n';
    out += value.get_ref<const std::string&>();
  }
  return out;
}

// A number past its field's range, as show --json describes it: its value.
std::string storedNumber(const nlohmann::ordered_json& value) {
  // Each digit moves the sum up by four bits: "0100" gives 0, 1, 16, 256. Letters must be lower
  // case, as hexOf writes them.
  std::uint64_t n = 0;
  for (char c : value.value("hex", std::string())) {
    n = n * 16 + std::uint64_t(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  return std::to_string(n);
}

std::string cellOf(const nlohmann::ordered_json& value) {
  if (value.is_null()) return "";
  if (value.is_string()) return value.get<std::string>();
  if (value.is_array()) return joinedLines(value);
  if (value.is_boolean()) return value.get<bool>() ? "yes" : "no";
  if (value.is_number_unsigned()) return std::to_string(value.get<std::uint64_t>());
  if (value.is_object() && value.contains("hex")) return storedNumber(value);
  // A number pair: index 3 of 12 gives "3/12", and a total of 0 gives just "3". The "hex" test has
  // to come first, since a stored number is an object too and would come out here as "0".
  if (value.is_object()) {
    std::string pair = std::to_string(value.value("index", 0u));
    const unsigned total = value.value("total", 0u);
    if (total != 0) pair += "/" + std::to_string(total);
    return pair;
  }
  return "";
}

std::vector<std::string> linesOf(const std::string& cell) {
  std::vector<std::string> out;
  std::size_t from = 0;
  for (;;) {
    const std::size_t end = cell.find('\n', from);
    // On the last line `end` is npos and substr takes the rest. A CR before the line feed is
    // dropped, so "a\r\nb" gives "a" and "b"; a cell that ends in a line feed gives an empty last
    // value.
    std::string line = cell.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(std::move(line));
    if (end == std::string::npos) return out;
    from = end + 1;
  }
}

}  // namespace

std::string csvHeader() {
  std::string out = "file";
  for (const TagField& field : tagFields()) {
    if (inTable(field)) out += "," + field.name;
  }
  return out + "\r\n";
}

void writeCsvRow(const TextSink& sink, const nlohmann::ordered_json& tags) {
  writeCsvField(sink, tags.value("file", std::string()));
  for (const TagField& field : tagFields()) {
    if (!inTable(field)) continue;
    sink(",");
    // A const lookup needs the key to exist, so `tags` must carry the name of every field, null
    // when absent, as tagsJSON writes it.
    const auto& value = tags[field.name];
    if (value.is_string()) {
      writeCsvField(sink, value.get_ref<const std::string&>());
    } else {
      writeCsvField(sink, cellOf(value));
    }
  }
  sink("\r\n");
}

bool readCsvManifest(const std::string& path, std::vector<ManifestEntry>& entries,
                     std::string& error) {
  std::vector<std::uint8_t> bytes;
  std::string reason;
  const bool read = path == "-" ? readStandardInput(kMaxCsvFileBytes, bytes, reason)
                                : readFileBytes(path, kMaxCsvFileBytes, bytes, reason);
  if (!read) {
    error = "cannot read " + path + ": " + reason;
    return false;
  }
  std::vector<CsvRecord> records;
  if (!readCsv(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), records,
               reason)) {
    error = path + ", " + reason;
    return false;
  }
  bytes = {};
  if (records.empty()) {
    error = path + " is empty: its first line names the columns (file, then fields)";
    return false;
  }
  // The header: every column a field by its JSON name, "file" once.
  const std::vector<std::string>& names = records.front().fields;
  std::vector<const TagField*> columns;
  std::size_t fileColumn = names.size();
  std::set<std::string> seen;
  for (std::size_t c = 0; c < names.size(); ++c) {
    const std::string& name = names[c];
    const std::string where = path + ", line 1, column " + std::to_string(c + 1) + ": ";
    if (!seen.insert(name).second) {
      error = where + "the column \"" + name + "\" is given twice";
      return false;
    }
    const TagField* field = nullptr;
    for (const TagField& f : tagFields()) {
      if (f.name == name) field = &f;
    }
    if (name == "file") {
      fileColumn = c;
    } else if (!field) {
      error = where + "unknown column \"" + name.substr(0, 200) + "\" (the nearest is \"" +
              nearestKey(name) + "\")";
      return false;
    } else if (!inTable(*field)) {
      error = where + "\"" + name +
              "\" is not carried by a table; set covers with --artwork "
              "or --from-json";
      return false;
    }
    // The "file" column adds a null, so that positions in `columns` stay those of the cells.
    columns.push_back(field);
  }
  if (fileColumn == names.size()) {
    error = path + ", line 1: no \"file\" column; each row names the file it is for";
    return false;
  }
  // Record 0 is the header, so a table with nothing else succeeds and adds no entries. Entries of
  // earlier rows stay in `entries` when a later row fails.
  for (std::size_t r = 1; r < records.size(); ++r) {
    CsvRecord& record = records[r];
    ManifestEntry entry;
    const std::string& file = record.fields[fileColumn];
    const std::string where = path + ", line " + std::to_string(record.line);
    if (file.empty()) {
      error = where + ": the \"file\" cell is empty";
      return false;
    }
    if (auto problem = pathProblem(file)) {
      error = where + ": \"file\": " + *problem;
      return false;
    }
    entry.file = file;
    for (std::size_t c = 0; c < columns.size(); ++c) {
      const TagField* field = columns[c];
      if (!field) continue;
      const std::string& cell = record.fields[c];
      if (cell.empty()) {
        addChange(entry.changes, FieldChange{field, std::nullopt});
        continue;
      }
      // Only a list is cut at line feeds; in any other kind they stay inside the one value.
      const std::vector<std::string> values =
          field->kind == ItemKind::TextList ? linesOf(cell) : std::vector<std::string>{cell};
      TagValue value;
      if (!valueFromText(*field, values, where + ", column \"" + field->name + "\"", value,
                         error)) {
        error += " (" + file + ")";
        return false;
      }
      addChange(entry.changes, FieldChange{field, std::move(value)});
    }
    // `file` refers into these fields, so they may be cleared only after its last use.
    record.fields.clear();
    entries.push_back(std::move(entry));
  }
  return true;
}

}  // namespace quorvane::tool
