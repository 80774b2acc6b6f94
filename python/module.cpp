// The extension module kelvor._kelvor, which the package kelvor re-exports.
#include <pybind11/pybind11.h>

#include "handle.h"
#include "records.h"
#include "song.h"

PYBIND11_MODULE(_kelvor, module) {
  module.doc() = "Chiptune synthesizer songs rendered into NumPy float32 arrays.";
  pybind11::register_exception<kelvor_python::Error>(module, "Error", PyExc_RuntimeError);
  module.attr("__version__") = KELVOR_VERSION;
  module.attr("library_version") = kelvor_version();
  module.attr("SAMPLE_RATE") = 44100;
  kelvor_python::BindRecords(module);
  kelvor_python::BindSong(module);
}
