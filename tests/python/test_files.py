"""Song files through the module: loading, saving and the round trip
through to_bytes and from_bytes, in both forms."""

from pathlib import Path

import numpy as np
import pytest

import kelvor
from conftest import DATA

FIXTURES = ["demo.klt", "demo.klv"]
FORMS = [False, True]  # text, binary


@pytest.mark.parametrize("name", FIXTURES)
def test_fixture_saves_as_its_file(name):
    original = (DATA / name).read_bytes()
    song = kelvor.Song.load(DATA / name)
    assert song.to_bytes(binary=name.endswith(".klv")) == original


@pytest.mark.parametrize("binary", FORMS)
@pytest.mark.parametrize("source", ["default", "demo.klt", "rich4"])
def test_round_trip_keeps_every_byte(songs, source, binary):
    song = kelvor.Song() if source == "default" else kelvor.Song.load(songs[source])
    data = song.to_bytes(binary)
    again = kelvor.Song.from_bytes(data)
    assert again.to_bytes(binary) == data
    assert again.to_bytes(not binary) == song.to_bytes(not binary)


@pytest.mark.parametrize("wrap", [bytes, bytearray, memoryview, lambda d: np.frombuffer(d, np.uint8)])
def test_from_bytes_takes_any_contiguous_buffer(wrap):
    data = kelvor.Song().to_bytes(True)
    assert kelvor.Song.from_bytes(wrap(data)).to_bytes(True) == data


@pytest.mark.parametrize("binary", FORMS)
@pytest.mark.parametrize("as_path", [str, Path, lambda p: str(p).encode()])
def test_save_writes_what_to_bytes_gives(tmp_path, binary, as_path):
    song = kelvor.Song()
    song.name = "Saved"
    target = tmp_path / "song.klv"
    song.save(as_path(target), binary=binary)
    assert target.read_bytes() == song.to_bytes(binary)
    assert kelvor.Song.load(as_path(target)).name == "Saved"


@pytest.mark.parametrize("load, message", [
    (lambda tmp: kelvor.Song.load(tmp / "missing.klt"), "missing.klt: no such file"),
    (lambda tmp: kelvor.Song.from_bytes(b""), "empty"),
    (lambda tmp: kelvor.Song.from_bytes(b"KLVT\n"), "ends early"),
    (lambda tmp: kelvor.Song.from_bytes(b"not a song at all"), "song data: not a kelvor song file"),
    (lambda tmp: kelvor.Song.load(tmp), "is a directory"),
    (lambda tmp: kelvor.Song.from_bytes(
        kelvor.Song().to_bytes(False).replace(b"// # of parts", b"/" * 120)),
     "line 22 is longer than the 99 characters a line may hold"),
    (lambda tmp: kelvor.Song.from_bytes(kelvor.Song().to_bytes(True)[:20]), "ends early"),
])
def test_bad_files_raise_the_library_message(tmp_path, load, message):
    with pytest.raises(kelvor.Error, match=message) as raised:
        load(tmp_path)
    assert str(raised.value), "the library's message"


def test_save_refuses_a_song_that_would_not_load_back(tmp_path):
    song = kelvor.Song()
    song.new_channel()  # a fresh slot: no order entries, which no file holds
    target = tmp_path / "song.klt"
    with pytest.raises(kelvor.Error, match="cannot be saved: channel 2 has no order entries"):
        song.save(target)
    assert not target.exists()
    with pytest.raises(kelvor.Error, match="channel 2"):
        song.to_bytes(True)
    song.channels[1].len = 1
    song.save(target)
    assert kelvor.Song.load(target).channels[1].len == 1


def test_unwritable_path_raises(tmp_path):
    with pytest.raises(kelvor.Error, match="no-such-folder"):
        kelvor.Song().save(tmp_path / "no-such-folder" / "song.klt")


# A path where bytes or a file are wanted: the error names the call that reads a file.
@pytest.mark.parametrize("make", [
    lambda path: kelvor.Song.from_bytes(path),
    lambda path: kelvor.Song.from_bytes(Path(path)),
    lambda path: kelvor.Song(path),
    lambda path: kelvor.Song(Path(path), own_noise=False),
])
def test_a_path_given_to_the_wrong_call_points_at_load(make):
    with pytest.raises(TypeError, match=r"Song\.load\(path\)"):
        make(str(DATA / "demo.klt"))


@pytest.mark.parametrize("as_path", [str, lambda p: str(p).encode()])
def test_a_path_with_a_null_character_is_refused_not_cut_short(tmp_path, as_path):
    # As Python's own open(): the C library would take the name up to the null.
    target = tmp_path / "song.klt"
    kelvor.Song().save(target)
    with pytest.raises(ValueError, match="embedded null"):
        kelvor.Song.load(as_path(str(target) + "\0.png"))
    with pytest.raises(ValueError, match="embedded null"):
        kelvor.Song().save(as_path(tmp_path / "other.klt") + as_path("\0.png"))
    assert sorted(p.name for p in tmp_path.iterdir()) == ["song.klt"]
