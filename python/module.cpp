// The extension module kelvor._kelvor, which the package kelvor re-exports.
#include <pybind11/pybind11.h>

#include <string>
#include <utility>

#include "arguments.h"
#include "handle.h"
#include "records.h"
#include "song.h"

namespace py = pybind11;

namespace {

// Where the library's lines go: the callable set_log named, or else the
// logging logger "kelvor". Owned references, dropped at exit, before the
// interpreter goes.
PyObject* logCallable = nullptr;
PyObject* logger = nullptr;

// Python's logging levels for the library's: traces at DEBUG, the default
// break report and listings at INFO, failures (which the failing call also
// raises) at WARNING.
constexpr int kLoggingLevels[] = {10, 20, 30};

// A line as text; bytes of a path that are not UTF-8 shown escaped.
py::str LineText(const char* line) {
  return kelvor_python::DecodedText(line, "backslashreplace");
}

// Both run on whatever thread the library writes from, with or without the GIL.
void ForwardLog(void*, const char* line) {
  py::gil_scoped_acquire gil;
  if (!logCallable) return;
  try {
    const py::handle callable(logCallable);
    callable(LineText(line));
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("kelvor log function");
  }
}

void ForwardToLogger(void*, int level, const char* line) {
  py::gil_scoped_acquire gil;
  if (!logger) return;
  const bool known = level >= KELVOR_LOG_TRACE && level <= KELVOR_LOG_FAILURE;
  try {
    py::handle(logger).attr("log")(kLoggingLevels[known ? level : KELVOR_LOG_FAILURE], "%s",
                                   LineText(line));
  } catch (py::error_already_set& error) {
    error.discard_as_unraisable("kelvor logger");
  }
}

void SetLog(const py::object& callable) {
  if (!callable.is_none() && !PyCallable_Check(callable.ptr())) {
    throw py::type_error("set_log takes a callable or None");
  }
  if (callable.is_none()) {
    kelvor_set_log_with_levels(ForwardToLogger, nullptr);
  } else {
    kelvor_set_log(ForwardLog, nullptr);
  }
  Py_XDECREF(logCallable);
  logCallable = callable.is_none() ? nullptr : callable.inc_ref().ptr();
}

// The library's tracker notation of a note byte.
std::string NoteName(const py::handle& note) {
  char name[KELVOR_NOTE_NAME_SIZE];
  return kelvor_note_name(static_cast<int>(kelvor_python::Bounded(note, 255, "note")), name);
}

// A step's mask by the C interface's names, KELVOR_ left out: the bits, then
// the wave forms.
const std::pair<const char*, int> kStepNames[] = {
    {"STEP_FORM", KELVOR_STEP_FORM},
    {"STEP_RELATIVE", KELVOR_STEP_RELATIVE},
    {"FORM_SILENT", KELVOR_FORM_SILENT},
    {"FORM_SAW", KELVOR_FORM_SAW},
    {"FORM_PULSE", KELVOR_FORM_PULSE},
    {"FORM_TRIANGLE", KELVOR_FORM_TRIANGLE},
    {"FORM_NOISE", KELVOR_FORM_NOISE},
    {"FORM_SAW_HIGH", KELVOR_FORM_SAW_HIGH},
    {"FORM_PULSE_HIGH", KELVOR_FORM_PULSE_HIGH},
    {"FORM_SAW_LOW", KELVOR_FORM_SAW_LOW},
    {"FORM_PULSE_LOW", KELVOR_FORM_PULSE_LOW},
};

// At exit the library writes to standard error and output again.
void ReleaseLog() {
  kelvor_set_log(nullptr, nullptr);
  Py_CLEAR(logCallable);
  Py_CLEAR(logger);
}

}  // namespace

PYBIND11_MODULE(_kelvor, module) {
  module.doc() = "Chiptune synthesizer songs rendered into NumPy float32 arrays.";
  py::register_exception<kelvor_python::Error>(module, "Error");
  module.attr("__version__") = KELVOR_VERSION;
  module.attr("library_version") = kelvor_version();
  module.attr("SAMPLE_RATE") = KELVOR_SAMPLE_RATE;
  for (const auto& [name, value] : kStepNames) module.attr(name) = value;
  module.def("set_log", &SetLog, py::arg("fn"),
             "Sends each line of the library's messages (load failures, the default breakpoint "
             "report, the breakpoint traces) to fn(line) instead of the logging logger "
             "\"kelvor\"; None restores the logger. Process-wide.");
  module.def("note_name", &NoteName, py::arg("note"),
             "Note 0 to 255 in tracker notation: name and octave note // 12 - 5, \"A-3\" for "
             "note 105 (heard at 220 Hz), \"---\" for 0.");
  logger = py::module_::import("logging").attr("getLogger")("kelvor").inc_ref().ptr();
  SetLog(py::none());
  py::module_::import("atexit").attr("register")(py::cpp_function(&ReleaseLog));
  kelvor_python::BindRecords(module);
  kelvor_python::BindSong(module);
  // Classes show as the package's (kelvor.Error, not kelvor._kelvor.Error).
  for (const auto item : module.attr("__dict__").cast<py::dict>()) {
    if (PyType_Check(item.second.ptr())) item.second.attr("__module__") = "kelvor";
  }
}
