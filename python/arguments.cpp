/*
 * Turns Python objects into the plain C values the bindings pass on, and refusals into Python
 * exceptions. Bounded does the integer work and Unsigned32 narrows its result. CheckedValue has to
 * follow the C call directly, because it reads the library's last message. Initialised and
 * ThrowUninitialised form a pair: InitialisedCaster asks the first and calls the second.
 */
#include "arguments.h"

#include <cstring>
#include <limits>

#include "kelvor_c.h"

namespace py = pybind11;

namespace kelvor_python {

std::string TypeName(const py::handle& value) {
  return py::str(py::type::handle_of(value).attr("__name__")).cast<std::string>();
}

py::str DecodedText(const char* text, const char* errors) {
  PyObject* decoded =
      PyUnicode_DecodeUTF8(text, static_cast<Py_ssize_t>(std::strlen(text)), errors);
  if (!decoded) throw py::error_already_set();
  return py::reinterpret_steal<py::str>(decoded);
}

NameArgument::NameArgument(const py::object& name) : none_(name.is_none()) {
  if (none_) return;
  if (!py::isinstance<py::str>(name)) {
    throw py::type_error("a name is a str or None, not " + TypeName(name));
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(name.ptr(), &size);
  if (!utf8) throw py::error_already_set();
  text_.assign(utf8, static_cast<size_t>(size));
  // A C string ends at its first NUL, so get() would otherwise hand over a silently shortened
  // name.
  if (text_.find('\0') != std::string::npos) throw py::value_error("a name cannot hold a NUL");
}

uint64_t Bounded(const py::handle& value, uint64_t high, const char* what) {
  if (!PyIndex_Check(value.ptr())) {
    throw py::type_error(std::string(what) + " is an int, not " + TypeName(value));
  }
  // Accepts whatever has __index__, such as a NumPy integer. The call gives a new reference, which
  // steal takes over.
  const py::int_ number = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
  if (!number) throw py::error_already_set();
  int overflow = 0;
  // An int too wide for long long sets overflow instead of raising, so 2**80 ends in the same
  // range error as -1.
  const long long n = PyLong_AsLongLongAndOverflow(number.ptr(), &overflow);
  if (overflow == 0 && n >= 0 && static_cast<unsigned long long>(n) <= high) {
    return static_cast<uint64_t>(n);
  }
  throw py::value_error(std::string(what) + " " + py::str(py::handle(number)).cast<std::string>() +
                        " is outside 0.." + std::to_string(high));
}

uint32_t Unsigned32(const py::handle& value, const char* what) {
  return static_cast<uint32_t>(Bounded(value, std::numeric_limits<uint32_t>::max(), what));
}

int CheckedValue(int result, const char* what) {
  if (result >= 0) return result;
  const char* message = kelvor_last_error();
  throw py::value_error(message && *message ? message : what);
}

void ThrowMissingKey(long long key) {
  PyErr_SetObject(PyExc_KeyError, py::int_(key).ptr());
  throw py::error_already_set();
}

bool Initialised(const py::handle& object, const std::type_info& type) {
  const py::detail::type_info* bound = py::detail::get_type_info(type);
  if (!bound || !PyObject_TypeCheck(object.ptr(), bound->type)) return true;  // not one of ours
  auto* instance = reinterpret_cast<py::detail::instance*>(object.ptr());
  // pybind11 builds the holder once __init__ has made the C++ value, so a missing holder marks an
  // object that went no further than __new__.
  return instance->get_value_and_holder(bound).holder_constructed();
}

void ThrowUninitialised(const py::handle& object) {
  throw py::type_error("this kelvor." + TypeName(object) +
                       " was made by __new__ without __init__: make a song with kelvor.Song(), "
                       "Song.load(path) or Song.from_bytes(data), and take the other objects "
                       "from a song");
}

}  // namespace kelvor_python
