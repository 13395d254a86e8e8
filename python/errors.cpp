// quorvane.Error (an OSError) and the Reason enum it names its failure with.
#include <pybind11/eval.h>

#include "binding.h"
#include "quorvane/url.h"

namespace quorvane::python {

namespace {

PyObject* errorType = nullptr;

}  // namespace

namespace {

// A file name for a message: escaped as repr() escapes (controls, undecodable bytes), cut
// in the middle when long.
py::str shownName(const py::object& name) {
  constexpr size_t kMost = 160;
  std::string shown = py::repr(name).cast<std::string>();
  if (shown.size() > kMost) {
    size_t head = kMost / 2, tail = shown.size() - kMost / 2;
    while (head > 0 && (uint8_t(shown[head]) & 0xc0) == 0x80) --head;  // whole characters
    while (tail < shown.size() && (uint8_t(shown[tail]) & 0xc0) == 0x80) ++tail;
    shown = shown.substr(0, head) + "..." + shown.substr(tail);
  }
  return utf8Str(shown);
}

}  // namespace

py::object errorOf(const ReasonError& failure) {
  const py::object name = py::cast(failure.reason).attr("name");
  const py::str text = utf8Str(MP4ReasonText(failure.reason));
  py::object path = py::none();
  py::object shown = utf8Str(failure.path);
  if (failure.isPath && !failure.path.empty()) {
    path = py::reinterpret_steal<py::object>(
        PyUnicode_DecodeFSDefaultAndSize(failure.path.data(), Py_ssize_t(failure.path.size())));
    shown = shownName(path);
  }
  const py::str why = failure.detail.empty() ? text : utf8Str(failure.detail);
  py::str message = failure.path.empty()
                        ? py::str("cannot {}: {}").format(failure.action, why)
                        : py::str("cannot {} {}: {}").format(failure.action, shown, why);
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

std::string utf8Of(const py::handle& text, const char* what) {
  if (!PyUnicode_Check(text.ptr())) throw py::type_error(std::string(what) + " must be a str");
  Py_ssize_t size = 0;
  const char* data = PyUnicode_AsUTF8AndSize(text.ptr(), &size);
  if (!data) {
    PyErr_Clear();
    throw py::value_error(std::string(what) +
                          " holds a lone surrogate, which cannot be written as UTF-8");
  }
  return std::string(data, size_t(size));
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
  // Every reason the library has, by the library's names: 0 up to the first without one.
  py::enum_<MP4Reason> reasons(m, "Reason",
                               "Why a call failed; Error.reason holds the member's name.");
  for (int r = 0; const char* name = MP4ReasonName(MP4Reason(r)); ++r) {
    reasons.value(name, MP4Reason(r));
  }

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
