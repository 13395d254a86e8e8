/*
 * Turns file: URL text into a local path and holds that path behind a pointer to Parts. Text goes
 * through fromString, which checks the scheme and host, cuts off any query or fragment, and
 * decodes the percent escapes before handing the result to fromPath. Bad text yields no FileURL,
 * whereas fromPath given a NUL yields a FileURL whose path is absent. Copies duplicate Parts, so
 * no two objects share one.
 */
#include "quorvane/url.h"

#include <memory>
#include <utility>

namespace quorvane {
namespace {

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Absent for a malformed escape, and for %00: a path cannot hold a NUL.
std::optional<std::string> percentDecode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out.push_back(text[i]);
      continue;
    }
    // Both digits must exist: "%4" has i + 2 == 2 == size and fails, while "%41" has size 3 and
    // passes.
    if (i + 2 >= text.size()) return std::nullopt;
    const int high = hexDigit(text[i + 1]);
    const int low = hexDigit(text[i + 2]);
    if (high < 0 || low < 0) return std::nullopt;
    const char decoded = static_cast<char>(high * 16 + low);
    if (decoded == '\0') return std::nullopt;
    out.push_back(decoded);
    // Skips the digits, so output is never decoded twice: "%2541" gives "%41", not "A".
    i += 2;
  }
  return out;
}

}  // namespace

struct FileURL::Parts {
  std::optional<std::string> path;
};

FileURL::FileURL(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

FileURL::FileURL(const FileURL& other)
    : parts_(other.parts_ ? std::make_unique<Parts>(*other.parts_) : nullptr) {}

FileURL::FileURL(FileURL&& other) noexcept = default;

FileURL& FileURL::operator=(const FileURL& other) {
  if (this != &other) parts_ = other.parts_ ? std::make_unique<Parts>(*other.parts_) : nullptr;
  return *this;
}

FileURL& FileURL::operator=(FileURL&& other) noexcept = default;

// Defaulted here, where Parts is complete, because unique_ptr needs the full type to delete it.
FileURL::~FileURL() = default;

const std::optional<std::string>& FileURL::path() const {
  // Static, so the returned reference stays valid for a moved-from object, whose parts_ is null.
  static const std::optional<std::string> kNoPath;
  return parts_ ? parts_->path : kNoPath;
}

bool FileURL::isFilePath(std::string_view path) {
  return path.find('\0') == std::string_view::npos;
}

FileURL FileURL::fromPath(std::string path) {
  // The system would take the name only up to its NUL: another file.
  if (!isFilePath(path)) return FileURL(std::make_unique<Parts>(Parts{std::nullopt}));
  return FileURL(std::make_unique<Parts>(Parts{std::move(path)}));
}

std::optional<FileURL> FileURL::fromString(std::string_view text) {
  constexpr std::string_view kScheme = "file:";
  if (text.size() < kScheme.size() || !equalsIgnoringCase(text.substr(0, kScheme.size()), kScheme))
    return std::nullopt;
  std::string_view rest = text.substr(kScheme.size());
  // Cut before decoding, so an escaped %3F or %23 stays in the path as a plain character.
  rest = rest.substr(0, rest.find_first_of("?#"));

  if (rest.starts_with("//")) {
    rest.remove_prefix(2);
    const std::size_t slash = rest.find('/');
    if (slash == std::string_view::npos) return std::nullopt;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && !equalsIgnoringCase(host, "localhost")) return std::nullopt;
    // Keeps the slash: "//localhost/a%20b" leaves "/a%20b", later decoded to "/a b".
    rest.remove_prefix(slash);
  }
  // A relative path would be resolved against whatever folder the process
  // happens to be in.
  if (!rest.starts_with('/')) return std::nullopt;
  std::optional<std::string> path = percentDecode(rest);
  if (!path) return std::nullopt;
  return fromPath(std::move(*path));
}

}  // namespace quorvane
