// The quorvane module: reads and writes the descriptive metadata of MPEG-4
// files. Every call that opens, reads or saves a file lets other threads run.
#include "binding.h"
#include "quorvane/version.h"

PYBIND11_MODULE(quorvane, m) {
  namespace qp = quorvane::python;
  m.doc() =
      "Reads and writes the descriptive metadata of MPEG-4 files: read(path) gives a Record of "
      "forty fields, TagFile(path, edit=True) every item of the file.";
  m.attr("__version__") = reinterpret_cast<const char*>(QuorvaneVersionString);
  qp::bindErrors(m);
  qp::bindImage(m);
  qp::bindRecord(m);
  qp::bindProperties(m);
  qp::bindUserData(m);
  qp::bindTagFile(m);
}
