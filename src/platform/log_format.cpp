#include "quorvane/log.h"

namespace quorvane {

// Only "%@" and "%%" are directives; any other '%' is copied as it stands.
// An argument with no "%@" left is dropped; a "%@" with no argument left reads
// "(null)", as an absent object would.
std::string formatLogEntry(std::string_view format, std::initializer_list<std::string_view> args) {
  std::string out;
  out.reserve(format.size());
  auto next = args.begin();
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size()) {
      if (format[i + 1] == '@') {
        out.append(next != args.end() ? *next++ : std::string_view("(null)"));
        ++i;
        continue;
      }
      if (format[i + 1] == '%') {
        out.push_back('%');
        ++i;
        continue;
      }
    }
    out.push_back(c);
  }
  return out;
}

}  // namespace quorvane
