"""Chiptune synthesizer songs rendered into NumPy float32 arrays."""

import os
from typing import (Callable, Generic, Iterator, NamedTuple, Optional, Sequence, Tuple, TypeVar,
                    Union, overload)

import numpy as np
import numpy.typing as npt

__version__: str
library_version: str
SAMPLE_RATE: int  # samples per second, 44100, from the library
# A step's mask: STEP_RELATIVE | a FORM_ (in the bits of STEP_FORM).
STEP_FORM: int
STEP_RELATIVE: int
FORM_SILENT: int  # in a step: keeps the current form
FORM_SAW: int
FORM_PULSE: int
FORM_TRIANGLE: int
FORM_NOISE: int
FORM_SAW_HIGH: int  # sawtooth with a high sawtooth
FORM_PULSE_HIGH: int  # pulse with a high pulse
FORM_SAW_LOW: int  # sawtooth with a low sawtooth
FORM_PULSE_LOW: int  # pulse with a low pulse

_Path = Union[str, bytes, os.PathLike[str], os.PathLike[bytes]]
_Entry = TypeVar("_Entry")
_Samples = npt.NDArray[np.float32]

class Error(Exception):
    """A failure the library reports, with its message."""

def set_log(fn: Optional[Callable[[str], object]]) -> None:
    """Sends each line of the library's messages to fn(line); None: the logger "kelvor"."""

def note_name(note: int) -> str:
    """Note 0 to 255 in tracker notation: "A-3" for note 105, "---" for 0."""

class OrderEntry(NamedTuple):
    part: int
    transpose: int  # semitones, -128 to 127

class Row(NamedTuple):
    note: int  # 0: none
    ins: int  # 0: none
    eff: int  # 0: none; high nibble the effect, low nibble its amount

class Step(NamedTuple):
    note: int
    mask: int  # bit 4: relative note; bits 0-3: the waveform

class Point(NamedTuple):
    time: int  # ticks to reach the level
    level: int  # 0 to 255

class Position(NamedTuple):
    entry: int  # order entry
    row: int  # row of that entry's part

class Entries(Generic[_Entry]):
    """A record's entries in use as a live sequence: items read and write the song."""

    def __len__(self) -> int: ...
    @overload
    def __getitem__(self, index: int) -> _Entry: ...
    @overload
    def __getitem__(self, index: slice) -> list[_Entry]: ...
    def __setitem__(self, index: int, value: Tuple[int, ...]) -> None: ...
    def __iter__(self) -> Iterator[_Entry]: ...

class Channel:
    """One channel: an order list of parts, each entry a part and a transposition."""

    @property
    def index(self) -> int: ...
    name: str
    len: int  # order entries in use, 0 to 255
    @property
    def order(self) -> Entries[OrderEntry]: ...
    @order.setter
    def order(self, entries: Sequence[Tuple[int, int]]) -> None: ...
    @property
    def position(self) -> Position: ...
    @property
    def pass_ticks(self) -> int: ...
    def entry(self, entry: int) -> OrderEntry: ...
    def set_entry(self, entry: int, part: int, transpose: int) -> None: ...

class Part:
    """One part (pattern): rows of note, instrument and effect."""

    @property
    def index(self) -> int: ...
    name: str
    sps: int  # ticks per row
    len: int  # rows in use, 0 to 255
    @property
    def rows(self) -> Entries[Row]: ...
    @rows.setter
    def rows(self, rows: Sequence[Tuple[int, int, int]]) -> None: ...
    def row(self, row: int) -> Row: ...
    def set_row(self, row: int, note: int, ins: int, eff: int) -> None: ...

class Instrument:
    """One instrument; instrument 0 is the silent placeholder and cannot be changed."""

    @property
    def index(self) -> int: ...
    name: str
    sps: int  # ticks per step
    res: int  # filter resonance
    vibs: int  # vibrato speed
    vibd: int  # vibrato depth
    pwms: int  # pulse-width modulation speed
    pwmd: int  # pulse-width modulation depth; 0: none
    len: int  # bits 0-6: steps in use; bit 7: the step table loops
    loops: bool
    @property
    def steps(self) -> Entries[Step]: ...
    @steps.setter
    def steps(self, steps: Sequence[Tuple[int, int]]) -> None: ...
    @property
    def adsr(self) -> Entries[Point]: ...
    @adsr.setter
    def adsr(self, points: Sequence[Tuple[int, int]]) -> None: ...
    @property
    def fadsr(self) -> Entries[Point]: ...
    @fadsr.setter
    def fadsr(self, points: Sequence[Tuple[int, int]]) -> None: ...
    def step(self, step: int) -> Step: ...
    def set_step(self, step: int, note: int, mask: int) -> None: ...

class Channels:
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> Channel: ...
    def __iter__(self) -> Iterator[Channel]: ...

class Parts:
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> Part: ...
    def __iter__(self) -> Iterator[Part]: ...

class Instruments:
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> Instrument: ...
    def __iter__(self) -> Iterator[Instrument]: ...

class Breakpoints:
    """Tick to command, in tick order; at most 255 entries."""

    def __len__(self) -> int: ...
    def __getitem__(self, tick: int) -> int: ...
    def __setitem__(self, tick: int, command: int) -> None: ...
    def __delitem__(self, tick: int) -> None: ...
    def __contains__(self, tick: int) -> bool: ...
    def __iter__(self) -> Iterator[int]: ...
    def items(self) -> list[Tuple[int, int]]: ...
    def keys(self) -> list[int]: ...
    def values(self) -> list[int]: ...
    @overload
    def get(self, tick: int) -> Optional[int]: ...
    @overload
    def get(self, tick: int, default: int) -> int: ...

class State:
    """A song's whole play state, from Song.save_state()."""

class Song:
    """A song rendered to mono float32 samples (-1 to 1) at 44100 per second.

    Rendering releases the GIL, and takes the library's process-wide render
    lock only when the song shares the process's noise generator
    (own_noise=False) and can play noise; one song is used from one thread at
    a time.
    """

    def __init__(self, *, own_noise: bool = True) -> None:
        """The built-in song."""
    @staticmethod
    def load(path: _Path, *, own_noise: bool = True) -> Song:
        """Reads a song file in either form; raises Error with the library's message."""
    @staticmethod
    def from_bytes(data: Union[bytes, bytearray, memoryview], *, own_noise: bool = True) -> Song:
        """Reads a song file in either form from memory."""
    def render(self, count: int) -> _Samples:
        """Renders count samples into a new float32 array."""
    def render_into(self, out: _Samples) -> _Samples:
        """Renders into a writable contiguous 1-D float32 array and returns it."""
    def render_channels(self, count: int) -> Tuple[_Samples, _Samples]:
        """(mix, channels): shapes (count,) and (channel_count, count)."""
    def render_stereo(self, count: int, pan: Sequence[float] = ()) -> _Samples:
        """Shape (count, 2), left then right; pan -1 (left) to 1 (right) a channel."""
    def seek(self, tick: int) -> None: ...
    def seek_seconds(self, seconds: float) -> None: ...
    @property
    def duration(self) -> float:
        """Seconds of one pass."""
    def seek_exact(self, tick: int) -> None:
        """Seeks so that the samples are those of a fresh render from tick 0."""
    def save_state(self) -> State: ...
    def restore_state(self, state: State) -> None: ...
    own_noise: bool
    @property
    def position(self) -> int: ...
    @property
    def pass_ticks(self) -> int: ...
    tick_samples: int
    @property
    def channel_count(self) -> int: ...
    on_break: Optional[Callable[[int], object]]
    def save(self, path: _Path, binary: bool = False) -> None: ...
    def to_bytes(self, binary: bool = False) -> bytes: ...
    def close(self) -> None: ...
    @property
    def closed(self) -> bool: ...
    def __enter__(self) -> Song: ...
    def __exit__(self, *args: object) -> None: ...
    name: str
    @property
    def channels(self) -> Channels: ...
    @property
    def parts(self) -> Parts: ...
    @property
    def instruments(self) -> Instruments: ...
    @property
    def breakpoints(self) -> Breakpoints: ...
    def new_channel(self) -> Channel: ...
    def remove_channels(self) -> None: ...
    def new_part(self, template: Optional[Part] = None) -> Part: ...
    def remove_parts(self) -> None: ...
    def new_instrument(self, template: Optional[Instrument] = None) -> Instrument: ...
