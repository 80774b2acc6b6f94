"""Shared helpers of the module's tests: where the built programs and the
test songs are, and running a song through the native library and through
the module, each in a fresh process."""

import os
import subprocess
import sys
from pathlib import Path

import numpy as np
import pytest

HERE = Path(__file__).resolve().parent
DATA = HERE.parent / "data"
EXAMPLE_SONGS = HERE.parents[1] / "examples" / "songs"
RUNNER = HERE / "module_runner.py"
# Set by CTest; the reference host and the tool are built beside the module.
REFERENCE = os.environ.get("KELVOR_REFERENCE_HOST", "")
TOOL = os.environ.get("KELVOR_TOOL", "")


class Played:
    """What one process rendered: the samples and the breakpoint reports, as
    (render call, command) pairs."""

    def __init__(self, out_path, stderr):
        self.samples = np.fromfile(out_path, dtype=np.float32)
        self.breaks = [(int(call), int(command))
                       for word, call, command in
                       (line.split() for line in stderr.splitlines() if line.startswith("break "))]


def _run(command, out_path):
    done = subprocess.run(command, capture_output=True, text=True, check=False)
    assert done.returncode == 0, f"{command[0]} failed:\n{done.stderr}"
    return Played(out_path, done.stderr)


def play_native(song, ops, tmp_path):
    out = tmp_path / "native.raw"
    return _run([REFERENCE, "-o", str(out), str(song), *map(str, ops)], out)


def play_module(song, ops, tmp_path):
    out = tmp_path / "module.raw"
    return _run([sys.executable, str(RUNNER), str(out), str(song), *map(str, ops)], out)


def assert_same_bytes(native, module):
    assert module.samples.size == native.samples.size
    assert module.samples.tobytes() == native.samples.tobytes(), (
        f"first difference at sample "
        f"{int(np.argmax(module.samples.view(np.uint32) != native.samples.view(np.uint32)))}")


@pytest.fixture(scope="session")
def songs(tmp_path_factory):
    """Every test song by name: the built-in one, the files of tests/data, the
    example songs, and the benchmarks' rich songs (noise on several channels)
    written by the reference host."""
    if not REFERENCE:
        pytest.fail("KELVOR_REFERENCE_HOST names no reference host: run the tests through ctest")
    folder = tmp_path_factory.mktemp("songs")
    found = {"default": "default"}
    found.update((path.name, path) for path in sorted(DATA.glob("*.kl[tv]")))
    found.update((path.name, path) for path in EXAMPLE_SONGS.glob("*.klt"))
    for name in ("rich1", "rich4"):
        path = folder / f"{name}.klv"
        subprocess.run([REFERENCE, name, "save-binary", str(path)], check=True)
        found[name] = path
    return found

