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


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("song", nargs="?", help="song file; none: the built-in song")
    parser.add_argument("-o", "--output", help="WAV file to write")
    parser.add_argument("--passes", type=int, default=1, help="passes through the song")
    args = parser.parse_args()

    song = kelvor.Song.load(args.song) if args.song else kelvor.Song()
    out = Path(args.output or Path(args.song or "autosong").with_suffix(".wav").name)
    song.on_break = lambda command: print(f"break 0x{command:x} at tick {song.position}")

    remaining = args.passes * song.pass_ticks * song.tick_samples
    buffer = np.empty(BLOCK, dtype=np.float32)
    with wave.open(str(out), "wb") as wav:
        wav.setnchannels(1)
        wav.setsampwidth(2)
        wav.setframerate(kelvor.SAMPLE_RATE)
        while remaining > 0:
            block = buffer[:min(BLOCK, remaining)]
            song.render_into(block)
            wav.writeframes(to_pcm16(block).tobytes())
            remaining -= block.size
    print(f"{out}: {song.position} ticks")


if __name__ == "__main__":
    main()
