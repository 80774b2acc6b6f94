// Arguments from Python checked the way Python code expects: TypeError for
// the wrong type, ValueError naming the range for a value out of it, and
// ValueError with the library's message for a value the C interface refuses.
#ifndef KELVOR_PYTHON_ARGUMENTS_H
#define KELVOR_PYTHON_ARGUMENTS_H

#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <typeinfo>

namespace kelvor_python {

// The name of `value`'s type, for a TypeError: "str", "ndarray".
std::string TypeName(const pybind11::handle& value);

// A name to set: a str, or None for the record's default name (null).
// TypeError for anything else; UnicodeEncodeError (a ValueError) for a str
// that has no UTF-8 form (a lone surrogate).
class NameArgument {
 public:
  explicit NameArgument(const pybind11::object& name);
  const char* get() const { return none_ ? nullptr : text_.c_str(); }

 private:
  bool none_;
  std::string text_;
};

// Text from the library as a str: bytes that are not UTF-8 (a song file may
// hold any in a name) become what the Python error handler `errors` makes of
// them, so that reading a name or a message never raises.
pybind11::str DecodedText(const char* text, const char* errors);

// An integer from 0 to `high`: TypeError for what is not an integer,
// ValueError "<what> N is outside 0..HIGH" for one out of range.
uint64_t Bounded(const pybind11::handle& value, uint64_t high, const char* what);
uint32_t Unsigned32(const pybind11::handle& value, const char* what);

// `result`, or ValueError with the message of the C call that has just
// refused a value (`what` when it gave none).
int CheckedValue(int result, const char* what);

// KeyError whose argument is the integer key, as a dict raises it.
[[noreturn]] void ThrowMissingKey(long long key);

// False for an object of the bound C++ type `type` whose __init__ never ran
// (made by Cls.__new__(Cls)); true for every other object.
bool Initialised(const pybind11::handle& object, const std::type_info& type);

// TypeError for such an object, saying how to get a working one.
[[noreturn]] void ThrowUninitialised(const pybind11::handle& object);

// The caster of every class the module binds: pybind11 would hand a method
// of an object made without __init__ uninitialised memory, so one guard here
// refuses it for every method, property and operator.
template <typename T>
class InitialisedCaster : public pybind11::detail::type_caster_base<T> {
 public:
  bool load(pybind11::handle source, bool convert) {
    if (!Initialised(source, typeid(T))) ThrowUninitialised(source);
    return pybind11::detail::type_caster_base<T>::load(source, convert);
  }
};

}  // namespace kelvor_python

#endif  // KELVOR_PYTHON_ARGUMENTS_H
