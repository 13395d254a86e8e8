// The log: one entry per call, through a replaceable sink.
#ifndef QUORVANE_LOG_H
#define QUORVANE_LOG_H

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>

#include "quorvane/export.h"

namespace quorvane {

// Where log entries go: called with each entry, one line without its line end.
using LogSink = std::function<void(std::string_view entry)>;

// Writes one entry. The default sink prints "<date time> <process>[<pid>] <entry>"
// to stderr.
QUORVANE_API void log(std::string_view entry);

// Replaces the sink (an empty one restores the default); returns the previous.
QUORVANE_API LogSink setLogSink(LogSink sink);

// Replaces each "%@" of the format, in order, with the next argument and "%%"
// with "%". Arguments are never read as formats.
QUORVANE_API std::string formatLogEntry(std::string_view format,
                                        std::initializer_list<std::string_view> args);

}  // namespace quorvane

#endif  // QUORVANE_LOG_H
