// What TagFile and read() open: a path, bytes in memory, or a binary file object,
// with what must live as long as the open file (the exported buffer, the stream).
#ifndef QUORVANE_PYTHON_SOURCE_H
#define QUORVANE_PYTHON_SOURCE_H

#include <memory>
#include <optional>
#include <string>

#include "binding.h"
#include "quorvane/edit.h"

namespace quorvane::python {

class FileObjectStream;

struct Source {
  enum class Kind { Path, Bytes, FileObject };
  Kind kind = Kind::Path;
  std::string path;  // Kind::Path, encoded as os.fsencode does
  Py_buffer buffer{};
  bool holdsBuffer = false;
  std::unique_ptr<FileObjectStream> stream;  // Kind::FileObject
  py::object file;
  std::optional<int64_t> position;  // where the file object stood, put back after each use
  std::string fileLabel;

  Source() = default;
  Source(const Source&) = delete;
  Source& operator=(const Source&) = delete;
  ~Source();  // releases the buffer (with the GIL)

  // How messages name it: the path, "<bytes>", or the file object's name.
  std::string label() const;
  // Seeks a file object back to where the caller left it.
  void restorePosition() const;
  // Raises the Python exception a failing file object left, as the cause of `error`.
  [[noreturn]] void raise(const ReasonError& error) const;
};

// The kind of `source`: str and os.PathLike are paths; bytes is a path unless it starts
// with a NUL, as a file's bytes do (the first box's size); bytearray, memoryview and other buffers
// are bytes; an object with read and seek is a file object (which must be seekable, and writable to
// edit). TypeError or ValueError for anything else.
std::unique_ptr<Source> sourceOf(const py::object& source, bool edit);

// Opens it, without the GIL for the file work.
Result<TagFile> openSource(Source& source, bool edit, uint32_t modifyFlags);

}  // namespace quorvane::python

#endif  // QUORVANE_PYTHON_SOURCE_H
