#include "manifest_json.h"

#include <algorithm>
#include <iterator>

namespace quorvane::tool {

namespace {

using Json = nlohmann::json;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// A pointer into the document that leaves in `*reached` how far the parser has
// read, so the handler knows where each event was written.
class CountingIterator {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator(const char* at, const char** reached) : at_(at), reached_(reached) {}
  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    *reached_ = ++at_;
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator before = *this;
    ++*this;
    return before;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_;
  const char** reached_;
};

// Byte offsets to lines and columns.
class LineTable {
 public:
  explicit LineTable(const std::vector<std::uint8_t>& bytes) {
    starts_.push_back(0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (bytes[i] == '\n') starts_.push_back(i + 1);
    }
  }
  TextPlace place(std::size_t offset) const {
    const auto next = std::upper_bound(starts_.begin(), starts_.end(), offset);
    const std::size_t line = static_cast<std::size_t>(next - starts_.begin());
    return {line, offset - starts_[line - 1] + 1};
  }

 private:
  std::vector<std::size_t> starts_;
};

// Where the string that ends just before `end` (its closing quote read) opens.
const char* stringStart(const char* begin, const char* end) {
  const char* at = end - 1;  // the closing quote
  while (at > begin) {
    --at;
    if (*at != '"') continue;
    std::size_t backslashes = 0;
    for (const char* b = at; b > begin && b[-1] == '\\'; --b) ++backslashes;
    if (backslashes % 2 == 0) return at;
  }
  return begin;
}

// Builds each top-level value in place (nothing is copied), refusing what the
// document must not hold, and notes where each entry and its keys are written.
// The entries are the elements of a top-level array, or the top-level values.
class ManifestReader final : public nlohmann::json_sax<Json> {
 public:
  ManifestReader(const char* begin, const char* const& reached, const LineTable& lines,
                 std::vector<ManifestObject>& entries)
      : begin_(begin), reached_(reached), lines_(lines), entries_(entries) {}

  // Ready for the next top-level value.
  void startValue() {
    root_ = Json();
    stack_.clear();
    arrayRoot_ = false;
  }
  // The value just parsed, as entries.
  void finishValue() {
    if (!arrayRoot_) {
      entries_[entries_.size() - 1].value = std::move(root_);
      return;
    }
    for (std::size_t i = 0; i < root_.size(); ++i) {
      entries_[firstElement_ + i].value = std::move(root_[i]);
    }
  }
  bool arrayRoot() const { return arrayRoot_; }
  const std::string& error() const { return error_; }

  bool null() override { return scalar(nullptr); }
  bool boolean(bool value) override { return scalar(value); }
  bool number_integer(number_integer_t value) override { return scalar(value); }
  bool number_unsigned(number_unsigned_t value) override { return scalar(value); }
  bool number_float(number_float_t value, const string_t& text) override {
    // A whole number past 64 bits would be read as an inexact float.
    if (text.find_first_of(".eE") == string_t::npos) {
      const char* at = reached_ - std::min<std::size_t>(text.size() + 1, reached_ - begin_);
      return fail(at, "the whole number " + text.substr(0, 40) + (text.size() > 40 ? "..." : "") +
                          " does not fit in 64 bits");
    }
    return scalar(value);
  }
  bool string(string_t& value) override {
    if (atEntryLevel()) startEntry(stringStart(begin_, reached_));
    add(std::move(value));
    return true;
  }
  bool binary(binary_t&) override { return fail(reached_, "binary values are not JSON"); }

  bool start_object(std::size_t) override { return open(Json::object()); }
  bool start_array(std::size_t) override {
    if (stack_.empty()) {
      arrayRoot_ = true;
      firstElement_ = entries_.size();
      root_ = Json::array();
      stack_.push_back(&root_);
      return true;
    }
    return open(Json::array());
  }
  bool end_object() override { return close(); }
  bool end_array() override { return close(); }

  bool key(string_t& key) override {
    Json& object = *stack_.back();
    const char* start = stringStart(begin_, reached_);
    if (object.contains(key)) return fail(start, "\"" + key + "\" is given twice in one object");
    if (stack_.size() == entryDepth() + 1) entries_.back().keyPlaces[key] = place(start);
    element_ = &object[key];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&,
                   const nlohmann::detail::exception& problem) override {
    // The parser counts from the start of this value; its message ends with what is wrong.
    std::string what = problem.what();
    const auto colon = what.find(": ");
    if (colon != std::string::npos) what = what.substr(colon + 2);
    const std::size_t read = position == 0 ? 0 : position - 1;
    const char* at = std::min(valueStart_ + read, end_);
    // The input ended early: point at its last byte, not past it; a string read
    // whole before it was found out of place: at its start.
    if (at == end_) {
      while (at > valueStart_ && (at == end_ || isSpace(*at))) --at;
    } else if (*at == '"' && at > valueStart_) {
      at = stringStart(valueStart_, at + 1);
    }
    return fail(at, "not valid JSON: " + what);
  }

  void setBounds(const char* valueStart, const char* end) {
    valueStart_ = valueStart;
    end_ = end;
  }

 private:
  std::size_t entryDepth() const { return arrayRoot_ ? 1 : 0; }
  bool atEntryLevel() const { return stack_.size() == entryDepth(); }
  TextPlace place(const char* at) const {
    return lines_.place(static_cast<std::size_t>(at - begin_));
  }
  void startEntry(const char* at) {
    entries_.emplace_back();
    entries_.back().place = place(at);
  }

  bool scalar(Json value) {
    // A number's end is known only from the byte after it: the place is then past it.
    if (atEntryLevel()) startEntry(reached_ > begin_ ? reached_ - 1 : begin_);
    add(std::move(value));
    return true;
  }

  Json* add(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& container = *stack_.back();
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    *element_ = std::move(value);
    return element_;
  }

  bool open(Json empty) {
    const char* at = reached_ - 1;  // the bracket
    if (stack_.size() >= kMaxManifestDepth) {
      return fail(at, "nested more than " + std::to_string(kMaxManifestDepth) + " levels deep");
    }
    if (atEntryLevel()) startEntry(at);
    stack_.push_back(add(std::move(empty)));
    return true;
  }

  bool close() {
    stack_.pop_back();
    return true;
  }

  bool fail(const char* at, const std::string& why) {
    if (error_.empty()) error_ = placeText(place(at)) + ": " + why;
    return false;
  }

  const char* begin_;
  const char* const& reached_;
  const LineTable& lines_;
  std::vector<ManifestObject>& entries_;
  const char* valueStart_ = nullptr;
  const char* end_ = nullptr;
  Json root_;
  std::vector<Json*> stack_;
  Json* element_ = nullptr;
  bool arrayRoot_ = false;
  std::size_t firstElement_ = 0;
  std::string error_;
};

}  // namespace

std::string placeText(TextPlace place) {
  return "line " + std::to_string(place.line) + ", column " + std::to_string(place.column);
}

bool manifestObjects(const std::vector<std::uint8_t>& bytes, std::vector<ManifestObject>& objects,
                     std::string& error) {
  const char* begin = reinterpret_cast<const char*>(bytes.data());
  const char* end = begin + bytes.size();
  const LineTable lines(bytes);
  const char* reached = begin;
  ManifestReader reader(begin, reached, lines, objects);
  const char* at = begin;
  std::size_t values = 0;
  bool firstWasArray = false;
  for (;;) {
    while (at != end && isSpace(*at)) ++at;
    if (at == end) return true;
    if (values == 1 && firstWasArray) {
      error = placeText(lines.place(static_cast<std::size_t>(at - begin))) +
              ": more after the array (give one array, or one object per line)";
      return false;
    }
    reader.startValue();
    reader.setBounds(at, end);
    reached = at;
    const bool parsed =
        Json::sax_parse(CountingIterator(at, &reached), CountingIterator(end, &reached), &reader,
                        nlohmann::json::input_format_t::json,
                        /*strict=*/false);
    if (!parsed) {
      error = reader.error().empty() ? "not valid JSON" : reader.error();
      return false;
    }
    reader.finishValue();
    firstWasArray = values == 0 && reader.arrayRoot();
    ++values;
    at = reached;
  }
}

}  // namespace quorvane::tool
