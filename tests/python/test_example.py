"""The example script end to end: the WAV file it writes holds the song's
samples as 16-bit integers."""

import os
import subprocess
import sys
import wave
from pathlib import Path

import numpy as np

import kelvor
from conftest import DATA

EXAMPLE = Path(os.environ.get("KELVOR_EXAMPLES", Path(__file__).parents[2] / "examples")) / "render_wav.py"


def read_wav(path):
    with wave.open(str(path), "rb") as wav:
        params = (wav.getnchannels(), wav.getsampwidth(), wav.getframerate())
        return params, np.frombuffer(wav.readframes(wav.getnframes()), dtype="<i2")


def test_example_writes_the_built_in_song(tmp_path):
    done = subprocess.run([sys.executable, str(EXAMPLE)], cwd=tmp_path, capture_output=True,
                          text=True, check=True)
    assert "autosong.wav: 48 ticks" in done.stdout
    params, pcm = read_wav(tmp_path / "autosong.wav")
    assert params == (1, 2, 44100)
    expected = np.clip(np.rint(kelvor.Song().render(48 * 882) * 32767.0), -32768, 32767)
    assert np.array_equal(pcm, expected.astype(np.int16))


def test_example_reports_breakpoints_and_names_the_output(tmp_path):
    song = kelvor.Song.load(DATA / "demo.klt")
    song.breakpoints[3] = 0x1F
    song.save(tmp_path / "tune.klv", binary=True)
    done = subprocess.run([sys.executable, str(EXAMPLE), "tune.klv", "--passes", "2"],
                          cwd=tmp_path, capture_output=True, text=True, check=True)
    assert "break 0x1f at tick" in done.stdout
    _, pcm = read_wav(tmp_path / "tune.wav")
    assert pcm.size == 2 * song.pass_ticks * song.tick_samples and pcm.any()


def test_example_mistakes_are_a_line_and_a_status_not_a_traceback(tmp_path):
    (tmp_path / "folder").mkdir()
    (tmp_path / "bad.klt").write_text("KLVT\n882\n")
    kelvor.Song().save(tmp_path / "keep.klt")
    kept = (tmp_path / "keep.klt").read_bytes()
    cases = [
        (["keep.klt", "-o", "./keep.klt"], 2,
         "render_wav.py: keep.klt is the song being read; choose another output\n"),
        (["missing.klt"], 1, "render_wav.py: missing.klt: no such file\n"),
        (["bad.klt"], 1, "render_wav.py: bad.klt: file ends early\n"),
        (["-o", "folder"], 1, "render_wav.py: [Errno 21] Is a directory: 'folder'\n"),
        (["--passes", "0"], 2, None),
    ]
    for args, status, message in cases:
        done = subprocess.run([sys.executable, str(EXAMPLE), *args], cwd=tmp_path,
                              capture_output=True, text=True)
        assert done.returncode == status, (args, done.stderr)
        assert "Traceback" not in done.stderr, args
        if message:
            assert done.stderr == message
        else:
            assert "--passes: 0 is not a number of passes (1 or more)" in done.stderr
    assert sorted(path.name for path in tmp_path.iterdir()) == ["bad.klt", "folder", "keep.klt"]
    assert (tmp_path / "keep.klt").read_bytes() == kept
