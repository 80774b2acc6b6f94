"""Renders a song with the kelvor module and writes it as a 16-bit WAV file
with the standard library's wave module.

    PYTHONPATH=build/python /usr/bin/python3 examples/render_wav.py [SONG] [-o OUT] [--passes N]

SONG is a song file in either form (the built-in song when absent); OUT is
SONG's name with .wav in place of its extension (autosong.wav for the
built-in song). Breakpoints the song passes are printed as they come.
"""

import argparse
import wave
from pathlib import Path

import numpy as np

import kelvor

BLOCK = 4096  # samples rendered a call


def to_pcm16(samples):
    """Float samples (-1 to 1) as little-endian 16-bit integers, rounded and clipped."""
    return np.clip(np.rint(samples * 32767.0), -32768, 32767).astype("<i2")


def passes(text):
    """A whole number of passes, at least 1."""
    count = int(text)
    if count < 1:
        raise argparse.ArgumentTypeError(f"{text} is not a number of passes (1 or more)")
    return count


def render(song, out, passes):
    """Writes `passes` passes of `song` to the WAV file `out`."""
    remaining = passes * song.pass_ticks * song.tick_samples
    buffer = np.empty(BLOCK, dtype=np.float32)
    with open(out, "wb") as file, wave.open(file, "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(kelvor.SAMPLE_RATE)
        while remaining > 0:
            block = buffer[:min(BLOCK, remaining)]
            song.render_into(block)
            wav.writeframes(to_pcm16(block).tobytes())
            remaining -= block.size


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("song", nargs="?", help="song file; none: the built-in song")
    parser.add_argument("-o", "--output", help="WAV file to write")
    parser.add_argument("--passes", type=passes, default=1, help="passes through the song (default 1)")
    args = parser.parse_args()

    out = Path(args.output or Path(args.song or "autosong").with_suffix(".wav").name)
    # The same file under any spelling: writing the WAV there would lose the song.
    if args.song and out.exists() and Path(args.song).exists() and out.samefile(args.song):
        parser.exit(2, f"{parser.prog}: {out} is the song being read; choose another output\n")

    # A song that does not load, or an output that cannot be written, is one
    # line and exit status 1, as the kelvor tool has it.
    try:
        song = kelvor.Song.load(args.song) if args.song else kelvor.Song()
        song.on_break = lambda command: print(f"break 0x{command:x} at tick {song.position}")
        render(song, out, args.passes)
    except (kelvor.Error, OSError) as error:
        parser.exit(1, f"{parser.prog}: {error}\n")
    print(f"{out}: {song.position} ticks")


if __name__ == "__main__":
    main()
