"""Chiptune synthesizer songs rendered into NumPy float32 arrays.

>>> import kelvor
>>> song = kelvor.Song()                  # the built-in song
>>> samples = song.render(song.pass_ticks * song.tick_samples)
>>> samples.dtype, samples.shape
(dtype('float32'), (42336,))
"""

import logging as _logging

# The library's lines go to this logger; like any library's, it prints
# nothing until the application configures logging.
_logging.getLogger("kelvor").addHandler(_logging.NullHandler())

from ._kelvor import (
    FORM_NOISE,
    FORM_PULSE,
    FORM_PULSE_HIGH,
    FORM_PULSE_LOW,
    FORM_SAW,
    FORM_SAW_HIGH,
    FORM_SAW_LOW,
    FORM_SILENT,
    FORM_TRIANGLE,
    SAMPLE_RATE,
    STEP_FORM,
    STEP_RELATIVE,
    Breakpoints,
    Channel,
    Channels,
    Entries,
    Error,
    Instrument,
    Instruments,
    OrderEntry,
    Part,
    Parts,
    Point,
    Position,
    Row,
    Song,
    State,
    Step,
    __version__,
    library_version,
    note_name,
    set_log,
)

__all__ = [
    "FORM_NOISE",
    "FORM_PULSE",
    "FORM_PULSE_HIGH",
    "FORM_PULSE_LOW",
    "FORM_SAW",
    "FORM_SAW_HIGH",
    "FORM_SAW_LOW",
    "FORM_SILENT",
    "FORM_TRIANGLE",
    "SAMPLE_RATE",
    "STEP_FORM",
    "STEP_RELATIVE",
    "Breakpoints",
    "Channel",
    "Channels",
    "Entries",
    "Error",
    "Instrument",
    "Instruments",
    "OrderEntry",
    "Part",
    "Parts",
    "Point",
    "Position",
    "Row",
    "Song",
    "State",
    "Step",
    "library_version",
    "note_name",
    "set_log",
]
