# Finds what the Python module needs and sets the option KELVOR_BUILD_PYTHON,
# on when pybind11 is found. The module is built for Debian's interpreter by
# default: a python3 found earlier on the PATH may be another one, without
# Debian's pybind11 and NumPy.
#
# A sanitizer-built extension cannot be imported by a plain interpreter (the
# sanitizer runtime must be loaded first), so under KELVOR_SANITIZE the module
# is not built and its tests do not run.
if(EXISTS /usr/bin/python3)
  set(kelvor_default_python /usr/bin/python3)
else()
  set(kelvor_default_python python3)
endif()
set(KELVOR_PYTHON_EXECUTABLE ${kelvor_default_python} CACHE FILEPATH
  "Interpreter the Python module is built for and tested with")

set(kelvor_python_found OFF)
if(NOT KELVOR_SANITIZE)
  set(Python_EXECUTABLE ${KELVOR_PYTHON_EXECUTABLE})
  set(PYBIND11_FINDPYTHON ON)
  find_package(Python 3 COMPONENTS Interpreter Development.Module QUIET)
  if(Python_FOUND)
    find_package(pybind11 CONFIG QUIET)
    set(kelvor_python_found ${pybind11_FOUND})
  endif()
endif()

option(KELVOR_BUILD_PYTHON "Build the Python module (needs pybind11 and NumPy)" ${kelvor_python_found})
if(KELVOR_BUILD_PYTHON AND KELVOR_SANITIZE)
  message(STATUS "kelvor: the Python module is not built with KELVOR_SANITIZE")
  set(KELVOR_BUILD_PYTHON OFF)
elseif(KELVOR_BUILD_PYTHON AND NOT kelvor_python_found)
  message(FATAL_ERROR "KELVOR_BUILD_PYTHON needs pybind11 for ${KELVOR_PYTHON_EXECUTABLE} "
    "(Debian: python3-pybind11 pybind11-dev python3-dev python3-numpy)")
endif()
