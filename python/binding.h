// What the parts of the Python module share: the failure that becomes a
// quorvane.Error, paths from Python, and the bindings of each part.
#ifndef QUORVANE_PYTHON_BINDING_H
#define QUORVANE_PYTHON_BINDING_H

#include <pybind11/pybind11.h>

#include <string>

#include "quorvane/reason.h"

namespace quorvane::python {

namespace py = pybind11;

// Thrown by the binding's code, turned into quorvane.Error by the translator.
struct ReasonError {
  MP4Reason reason;
  std::string path;
};

// The quorvane.Error a failure becomes, not raised.
py::object errorOf(const ReasonError& failure);

// A path as the file system takes it: str, bytes or os.PathLike, encoded as
// os.fsencode does (so undecodable names round-trip).
std::string fsPath(const py::object& path);

// Text as Python str; bytes that are not UTF-8 become U+FFFD rather than fail.
py::str utf8Str(const std::string& text);
py::bytes toBytes(const void* data, std::size_t size);

void bindErrors(py::module_& m);
void bindImage(py::module_& m);
void bindRecord(py::module_& m);
void bindTagFile(py::module_& m);

}  // namespace quorvane::python

#endif  // QUORVANE_PYTHON_BINDING_H
