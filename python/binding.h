// What the parts of the Python module share: the failure that becomes a
// quorvane.Error, paths from Python, and the bindings of each part.
#ifndef QUORVANE_PYTHON_BINDING_H
#define QUORVANE_PYTHON_BINDING_H

#include <pybind11/pybind11.h>

#include <string>

#include "quorvane/properties.h"
#include "quorvane/reason.h"

namespace quorvane::python {

namespace py = pybind11;

// Thrown by the binding's code, turned into quorvane.Error by the translator. Its
// message says what failed, of what, and why, in one line: "cannot save
// '/music/a.m4a': no space left on the device".
struct ReasonError {
  MP4Reason reason;
  std::string path;             // as os.fsencode gives it; or the label of what has none
  const char* action = "open";  // "open", "read", "save", "write", "change"
  std::string detail = {};      // in place of the reason's phrase
  bool isPath = true;           // false: `path` is a label ("<bytes>"), not a file name
};

// The quorvane.Error a failure becomes, not raised.
py::object errorOf(const ReasonError& failure);

// A path as the file system takes it: str, bytes or os.PathLike, encoded as
// os.fsencode does (so undecodable names round-trip). ValueError for a NUL in it.
std::string fsPath(const py::object& path);

// A str as UTF-8; ValueError when it holds a lone surrogate, which UTF-8 cannot carry.
std::string utf8Of(const py::handle& text, const char* what = "text");

// Text as Python str; bytes that are not UTF-8 become U+FFFD rather than fail.
py::str utf8Str(const std::string& text);
py::bytes toBytes(const void* data, std::size_t size);

// A str argument as UTF-8, checked as utf8Of checks it: the parameter type of every
// text argument, so that a lone surrogate is a ValueError wherever it comes in.
struct Utf8 {
  std::string value;
  operator const std::string&() const { return value; }
  operator std::string_view() const { return value; }
};

// A quorvane.Properties holding these properties.
py::object propertiesObject(MovieProperties properties);

void bindErrors(py::module_& m);
void bindImage(py::module_& m);
void bindRecord(py::module_& m);
void bindTagFile(py::module_& m);
void bindProperties(py::module_& m);
void bindUserData(py::module_& m);

}  // namespace quorvane::python

namespace pybind11::detail {

template <>
struct type_caster<quorvane::python::Utf8> {
  PYBIND11_TYPE_CASTER(quorvane::python::Utf8, const_name("str"));
  bool load(handle src, bool) {
    if (!PyUnicode_Check(src.ptr())) return false;
    value.value = quorvane::python::utf8Of(src);
    return true;
  }
  static handle cast(const quorvane::python::Utf8& text, return_value_policy, handle) {
    return quorvane::python::utf8Str(text.value).release();
  }
};

}  // namespace pybind11::detail

#endif  // QUORVANE_PYTHON_BINDING_H
