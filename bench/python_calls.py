"""What a call costs in the Python module: Song.render_into of 0, 8, 128 and
882 samples, in rounds that take every size in turn, as ns a call and ns a
sample (the fastest round, and the median). A call of 0 samples is the
module's own cost with the C call's checks. Compare builds by running each
in turn: two builds loaded into one interpreter time differently by their
order of loading.

    /usr/bin/python3 bench/python_calls.py MODULE_DIR [ROUNDS]

MODULE_DIR holds the kelvor package (build/python, say).
"""
import pathlib
import statistics
import sys
import time

import numpy

ROUND_SAMPLES = 44100  # a second of song a round
WARM_ROUNDS = 3
SIZES = (0, 8, 128, 882)
SONGS = {
    "built-in (1 channel)": None,
    "harbour-lights (4)": pathlib.Path(__file__).resolve().parent.parent
    / "examples/songs/harbour-lights.klt",
}


def time_round(calls, render, out):
    start = time.perf_counter_ns()
    for _ in range(calls):
        render(out)
    return time.perf_counter_ns() - start


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit("usage: python_calls.py MODULE_DIR [ROUNDS]")
    sys.path.insert(0, sys.argv[1])
    import kelvor  # pylint: disable=import-outside-toplevel

    rounds = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    print(f"{kelvor.__file__}: ns a call and a sample, fastest of {rounds} rounds (median)")
    for name, path in SONGS.items():
        song = kelvor.Song.load(str(path)) if path else kelvor.Song()
        outs = {size: numpy.zeros(size, numpy.float32) for size in SIZES}
        calls = {size: ROUND_SAMPLES // max(size, 8) for size in SIZES}  # as many of 0 as of 8
        ns = {size: [] for size in SIZES}
        for r in range(WARM_ROUNDS + rounds):
            for size in SIZES:
                t = time_round(calls[size], song.render_into, outs[size]) / calls[size]
                if r >= WARM_ROUNDS:
                    ns[size].append(t)
        print(name)
        for size in SIZES:
            fastest, median = min(ns[size]), statistics.median(ns[size])
            line = f"  render_into {size:4}{fastest:9.1f} ({median:7.1f}) ns a call"
            if size:
                line += f"{fastest / size:8.2f} ns a sample"
            print(line)


if __name__ == "__main__":
    main()
