#include "source.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quorvane::python {

// A binary file object as the engine's Stream. Each call takes the GIL; the first
// Python exception a call raises is kept, to be the cause of the quorvane.Error.
class FileObjectStream final : public Stream {
 public:
  FileObjectStream(py::object file, std::optional<int> fd) : file_(std::move(file)), fd_(fd) {}
  ~FileObjectStream() override {
    py::gil_scoped_acquire gil;
    error_.reset();
    file_ = py::object();
  }

  std::optional<uint64_t> size() override {
    return call<uint64_t>([&] {
      file_.attr("seek")(0, 2);
      return file_.attr("tell")().cast<uint64_t>();
    });
  }

  std::optional<size_t> read(uint64_t offset, void* buffer, size_t n) override {
    return call<size_t>([&]() -> std::optional<size_t> {
      file_.attr("seek")(offset);
      if (py::hasattr(file_, "readinto")) {
        py::memoryview view = py::memoryview::from_memory(buffer, py::ssize_t(n), false);
        py::object got = file_.attr("readinto")(view);
        if (got.is_none()) return std::nullopt;  // a non-blocking file with nothing ready
        const auto count = got.cast<py::ssize_t>();
        if (count < 0 || size_t(count) > n) return std::nullopt;
        return size_t(count);
      }
      py::object got = file_.attr("read")(n);
      if (!py::isinstance<py::bytes>(got)) throw py::type_error("read() gave no bytes");
      const std::string_view bytes = got.cast<std::string_view>();
      if (bytes.size() > n) return std::nullopt;
      std::memcpy(buffer, bytes.data(), bytes.size());
      return bytes.size();
    });
  }

  bool write(uint64_t offset, const void* buffer, size_t n) override {
    return call<bool>([&]() -> std::optional<bool> {
             file_.attr("seek")(offset);
             const auto* p = static_cast<const char*>(buffer);
             while (n > 0) {
               py::memoryview view = py::memoryview::from_memory(p, py::ssize_t(n));
               py::object put = file_.attr("write")(view);
               // A raw file may write fewer bytes; none (None or 0) is a failure.
               const auto count = put.is_none() ? py::ssize_t(0) : put.cast<py::ssize_t>();
               if (count <= 0 || size_t(count) > n) return std::nullopt;
               p += count;
               n -= size_t(count);
             }
             return true;
           })
        .has_value();
  }

  bool truncate(uint64_t size) override {
    return call<bool>([&] {
             file_.attr("truncate")(size);
             return true;
           })
        .has_value();
  }

  // Everything the file object buffers goes to the descriptor; with one, fdatasync.
  bool sync() override {
    if (!call<bool>([&] {
          file_.attr("flush")();
          return true;
        })) {
      return false;
    }
    if (!fd_) return true;
    while (::fdatasync(*fd_) != 0) {
      if (errno != EINTR) return false;
    }
    return true;
  }

  // The engine's writer's lock on the descriptor: an open-file-description lock that a
  // save of the same file by path also takes. A file system that cannot lock is edited
  // without it, as by path.
  bool lock() override {
    if (!fd_) return true;
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (::fcntl(*fd_, F_OFD_SETLK, &lock) == 0) return true;
    return errno != EAGAIN && errno != EACCES;
  }

  void unlock() override {
    if (!fd_) return;
    struct flock lock {};
    lock.l_type = F_UNLCK;
    lock.l_whence = SEEK_SET;
    ::fcntl(*fd_, F_OFD_SETLK, &lock);
  }

  const std::optional<py::error_already_set>& error() const { return error_; }

 private:
  template <typename T, typename Body>
  std::optional<T> call(Body&& body) {
    py::gil_scoped_acquire gil;
    try {
      return body();
    } catch (py::error_already_set& e) {
      if (!error_) error_.emplace(std::move(e));
    } catch (const std::exception&) {
      // A cast of what the object gave: a failure like any other.
    }
    return std::nullopt;
  }

  py::object file_;
  std::optional<int> fd_;
  std::optional<py::error_already_set> error_;
};

Source::~Source() {
  stream.reset();
  if (file) {
    py::gil_scoped_acquire gil;
    file = py::object();
  }
  if (holdsBuffer) {
    py::gil_scoped_acquire gil;
    PyBuffer_Release(&buffer);
  }
}

std::string Source::label() const {
  if (kind == Kind::Path) return path;
  return kind == Kind::Bytes ? "<bytes>" : fileLabel;
}

void Source::restorePosition() const {
  if (kind != Kind::FileObject || !position) return;
  try {
    file.attr("seek")(*position);
  } catch (py::error_already_set&) {
    // A file object that seeks no more has failed the call already.
  }
}

void Source::raise(const ReasonError& error) const {
  py::object exception = errorOf(error);
  if (stream && stream->error()) {
    // The file object's own exception, as __cause__, says what it refused.
    py::error_already_set cause = *stream->error();
    exception.attr("__cause__") = cause.value();
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exception.ptr())), exception.ptr());
  throw py::error_already_set();
}

namespace {

bool isPathLike(const py::object& source) {
  return py::isinstance<py::str>(source) || py::hasattr(source, "__fspath__");
}

// The file object's descriptor, when it has one (io.BytesIO raises).
std::optional<int> descriptorOf(const py::object& file) {
  if (!py::hasattr(file, "fileno")) return std::nullopt;
  try {
    return file.attr("fileno")().cast<int>();
  } catch (py::error_already_set&) {
    return std::nullopt;
  } catch (const py::cast_error&) {
    return std::nullopt;
  }
}

bool answers(const py::object& file, const char* question) {
  if (!py::hasattr(file, question)) return false;
  return py::bool_(file.attr(question)());
}

}  // namespace

std::unique_ptr<Source> sourceOf(const py::object& source, bool edit) {
  auto out = std::make_unique<Source>();
  // A path never starts with a NUL; a file's bytes do (the first box's size, below 16 MiB).
  const bool bytesPath = py::isinstance<py::bytes>(source) &&
                         !std::string_view(source.cast<std::string_view>()).starts_with('\0');
  if (isPathLike(source) || bytesPath) {
    out->path = fsPath(source);
    return out;
  }
  if (PyObject_CheckBuffer(source.ptr())) {
    if (edit) {
      throw py::value_error(
          "bytes are read-only: open them without edit=True, or pass a writable file object "
          "(io.BytesIO) to edit in memory");
    }
    if (PyObject_GetBuffer(source.ptr(), &out->buffer, PyBUF_SIMPLE) != 0) {
      throw py::error_already_set();
    }
    out->holdsBuffer = true;
    out->kind = Source::Kind::Bytes;
    return out;
  }
  if (py::hasattr(source, "read") && py::hasattr(source, "seek")) {
    if (py::isinstance(source, py::module_::import("io").attr("TextIOBase"))) {
      throw py::type_error("a text file object: open the file in binary mode ('rb' or 'r+b')");
    }
    if (!answers(source, "seekable")) throw py::value_error("the file object is not seekable");
    if (edit && !answers(source, "writable")) {
      throw py::value_error(
          "the file object is not writable: open it with mode 'r+b' to edit, or without "
          "edit=True to read");
    }
    out->kind = Source::Kind::FileObject;
    out->file = source;
    out->position = source.attr("tell")().cast<int64_t>();
    // "<BufferedReader 'a.m4a'>", "<BytesIO>"
    out->fileLabel = "<" + std::string(py::str(py::type::handle_of(source).attr("__name__")));
    if (py::hasattr(source, "name") && py::isinstance<py::str>(source.attr("name"))) {
      out->fileLabel += " " + std::string(py::repr(source.attr("name")));
    }
    out->fileLabel += ">";
    out->stream = std::make_unique<FileObjectStream>(source, descriptorOf(source));
    return out;
  }
  throw py::type_error(
      "expected a path (str, bytes or os.PathLike), the file's bytes (a bytes-like object) or "
      "a binary file object, not " +
      std::string(py::str(py::type::handle_of(source).attr("__name__"))));
}

Result<TagFile> openSource(Source& source, bool edit, uint32_t modifyFlags) {
  const OpenMode mode = edit ? OpenMode::Edit : OpenMode::Read;
  Result<TagFile> out;
  {
    py::gil_scoped_release release;
    switch (source.kind) {
      case Source::Kind::Path:
        out = TagFile::open(source.path, mode, modifyFlags);
        break;
      case Source::Kind::Bytes:
        out = TagFile::openMemory(source.buffer.buf, size_t(source.buffer.len));
        break;
      case Source::Kind::FileObject:
        out = TagFile::open(*source.stream, mode, modifyFlags);
        break;
    }
  }
  source.restorePosition();
  return out;
}

}  // namespace quorvane::python
