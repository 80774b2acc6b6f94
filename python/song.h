// The Python Song: life cycle, files, rendering into NumPy arrays, seeking
// and breakpoint reports.
#ifndef KELVOR_PYTHON_SONG_H
#define KELVOR_PYTHON_SONG_H

#include <pybind11/pybind11.h>

namespace kelvor_python {

void BindSong(pybind11::module_& module);

}  // namespace kelvor_python

#endif  // KELVOR_PYTHON_SONG_H
