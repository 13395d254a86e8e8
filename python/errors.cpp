// quorvane.Error (an OSError) and the Reason enum it names its failure with.
#include <pybind11/eval.h>

#include "binding.h"
#include "quorvane/url.h"

namespace quorvane::python {

namespace {

PyObject* errorType = nullptr;

}  // namespace

py::object errorOf(const ReasonError& failure) {
  const py::object name = py::cast(failure.reason).attr("name");
  const py::str text = utf8Str(MP4ReasonText(failure.reason));
  const py::object path = failure.path.empty()
                              ? py::none()
                              : py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(
                                    failure.path.data(), failure.path.size()));
  py::str message = failure.path.empty() ? text : py::str("{}: {}").format(path, text);
  py::object error = py::reinterpret_borrow<py::object>(errorType)(message);
  error.attr("reason") = name;
  error.attr("text") = text;
  error.attr("filename") = path;
  return error;
}

std::string fsPath(const py::object& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  std::string out(encoded);
  // As open() does: the system would cut the name at the NUL and use another file.
  if (!FileURL::isFilePath(out)) throw py::value_error("embedded null byte");
  return out;
}

py::str utf8Str(const std::string& text) {
  PyObject* s = PyUnicode_DecodeUTF8(text.data(), Py_ssize_t(text.size()), "replace");
  if (!s) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(s);
}

py::bytes toBytes(const void* data, std::size_t size) {
  return py::bytes(static_cast<const char*>(data), size);
}

void bindErrors(py::module_& m) {
  py::enum_<MP4Reason>(m, "Reason", "Why a call failed; Error.reason holds the member's name.")
      .value("NONE", MP4_REASON_NONE)
      .value("NOT_FOUND", MP4_REASON_NOT_FOUND)
      .value("PERMISSION_DENIED", MP4_REASON_PERMISSION_DENIED)
      .value("NOT_REGULAR", MP4_REASON_NOT_REGULAR)
      .value("NOT_MP4", MP4_REASON_NOT_MP4)
      .value("MALFORMED", MP4_REASON_MALFORMED)
      .value("BUSY", MP4_REASON_BUSY)
      .value("CHANGED", MP4_REASON_CHANGED)
      .value("NO_SPACE", MP4_REASON_NO_SPACE)
      .value("READ_ONLY", MP4_REASON_READ_ONLY)
      .value("IO_ERROR", MP4_REASON_IO_ERROR)
      .value("FRAGMENTED", MP4_REASON_FRAGMENTED)
      .value("TOO_LARGE", MP4_REASON_TOO_LARGE)
      .value("NOT_DURABLE", MP4_REASON_NOT_DURABLE)
      .value("NO_MEMORY", MP4_REASON_NO_MEMORY)
      .value("INVALID_ARGUMENT", MP4_REASON_INVALID_ARGUMENT)
      .value("UNSUPPORTED", MP4_REASON_UNSUPPORTED)
      .value("INTERRUPTED", MP4_REASON_INTERRUPTED);

  // An OSError whose message is the library's own ("path: no such file"),
  // not OSError's "[Errno ...]" form, which needs an errno the library does
  // not give.
  py::dict scope;
  py::exec(R"(
class Error(OSError):
    """A call of the library failed.

    reason: the name of the Reason ("NOT_FOUND"); text: the library's phrase
    for it; filename: the file, when one was named.
    """
    __module__ = "quorvane"

    def __str__(self):
        return self.args[0] if self.args else ""
)",
           scope, scope);
  errorType = scope["Error"].ptr();
  Py_INCREF(errorType);
  m.add_object("Error", py::reinterpret_borrow<py::object>(errorType));

  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const ReasonError& failure) {
      PyErr_SetObject(errorType, errorOf(failure).ptr());
    }
  });
}

}  // namespace quorvane::python
