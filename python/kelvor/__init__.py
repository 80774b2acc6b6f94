"""Chiptune synthesizer songs rendered into NumPy float32 arrays.

>>> import kelvor
>>> song = kelvor.Song()                  # the built-in song
>>> samples = song.render(song.pass_ticks * song.tick_samples)
>>> samples.dtype, samples.shape
(dtype('float32'), (42336,))
"""

import logging

# The library's lines go to this logger; like any library's, it prints
# nothing until the application configures logging.
logging.getLogger("kelvor").addHandler(logging.NullHandler())

from ._kelvor import (
    SAMPLE_RATE,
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
    "SAMPLE_RATE",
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
