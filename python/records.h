// The records of a song as Python objects: channels, parts, instruments and
// the breakpoint table. Each holds its song's handle (so it keeps the song
// alive) and a slot index, and every access goes through the C interface,
// which checks the index against the song's current counts.
#ifndef KELVOR_PYTHON_RECORDS_H
#define KELVOR_PYTHON_RECORDS_H

#include <pybind11/pybind11.h>

#include "arguments.h"
#include "handle.h"

namespace kelvor_python {

// Registers the record classes and the named tuples of their entries.
void BindRecords(pybind11::module_& module);

// The song's record collections.
pybind11::object Channels(const Handle& handle);
pybind11::object Parts(const Handle& handle);
pybind11::object Instruments(const Handle& handle);
pybind11::object Breakpoints(const Handle& handle);

// New records, as their Python objects. A template is a record of the same
// song, or None.
pybind11::object NewChannel(const Handle& handle);
pybind11::object NewPart(const Handle& handle, const pybind11::object& tmpl);
pybind11::object NewInstrument(const Handle& handle, const pybind11::object& tmpl);

}  // namespace kelvor_python

#endif  // KELVOR_PYTHON_RECORDS_H
