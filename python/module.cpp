// The extension module kelvor._kelvor, which the package kelvor re-exports.
#include <pybind11/pybind11.h>

#include "handle.h"
#include "records.h"
#include "song.h"

namespace py = pybind11;

namespace {

// The Python callable that receives the library's messages, or null. Owned
// reference; dropped at exit, before the interpreter goes.
PyObject* logCallable = nullptr;

// Runs on whatever thread the library writes from, with or without the GIL.
void ForwardLog(void*, const char* line) {
  py::gil_scoped_acquire gil;
  if (!logCallable) return;
  try {
    py::handle callable(logCallable);
    callable(line);
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("kelvor log function");
  }
}

void SetLog(const py::object& callable) {
  if (!callable.is_none() && !PyCallable_Check(callable.ptr())) {
    throw py::type_error("set_log takes a callable or None");
  }
  kelvor_set_log(callable.is_none() ? nullptr : ForwardLog, nullptr);
  Py_XDECREF(logCallable);
  logCallable = callable.is_none() ? nullptr : callable.inc_ref().ptr();
}

}  // namespace

PYBIND11_MODULE(_kelvor, module) {
  module.doc() = "Chiptune synthesizer songs rendered into NumPy float32 arrays.";
  py::register_exception<kelvor_python::Error>(module, "Error");
  module.attr("__version__") = KELVOR_VERSION;
  module.attr("library_version") = kelvor_version();
  module.attr("SAMPLE_RATE") = 44100;
  module.def("set_log", &SetLog, py::arg("fn"),
             "Sends each line of the library's messages (load failures, the default breakpoint "
             "report, the breakpoint traces) to fn(line) instead of standard error and output; "
             "None restores those. Process-wide.");
  py::module_::import("atexit").attr("register")(py::cpp_function([] { SetLog(py::none()); }));
  kelvor_python::BindRecords(module);
  kelvor_python::BindSong(module);
  // Classes show as the package's (kelvor.Error, not kelvor._kelvor.Error).
  for (const auto item : module.attr("__dict__").cast<py::dict>()) {
    if (PyType_Check(item.second.ptr())) item.second.attr("__module__") = "kelvor";
  }
}
