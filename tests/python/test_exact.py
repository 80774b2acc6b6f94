"""Renders through the module equal the native library's bytes: whole songs,
chunked and seeking renders, per-channel renders, breakpoint reports and
edits made through the module against the same edits made in C++. Each side
runs in a fresh process, since the noise generator is shared by everything a
process renders."""

import os
import subprocess
import sys

import numpy as np
import pytest

import kelvor

from conftest import TOOL, assert_same_bytes, play_module, play_native

SONGS = ["default", "demo.klt", "demo.klv", "harbour-lights.klt", "quarry-run.klt", "rich1",
         "rich4"]

# Operation lists run on both sides.
SCRIPTS = {
    "one block": ["render", 100000],
    "chunks": ["render", 1, "render", 881, "render", 882, "render", 883, "render", 0,
               "render", 4097, "render", 30011],
    "seeks": ["render", 5000, "seek", 37, "render", 3001, "seek", 0, "render", 2000,
              "seek", 4000000000, "render", 1500, "seek", 3, "render", 9000],
    "channels": ["channels", 7001, "render", 333, "channels", 20000],
}


@pytest.mark.parametrize("song", SONGS)
@pytest.mark.parametrize("script", SCRIPTS)
def test_render_equals_native(songs, song, script, tmp_path):
    ops = SCRIPTS[script]
    assert_same_bytes(play_native(songs[song], ops, tmp_path), play_module(songs[song], ops, tmp_path))


# Breakpoints every few ticks, more than one passing in some calls, so that
# the one-report-a-call rule shows; the buffer sizes vary around a tick.
BREAK_SCRIPT = (["edit", "breakpoints"]
                + ["render", 441] * 8 + ["render", 882 * 30, "render", 0, "render", 0]
                + ["seek", 2, "render", 882, "render", 5000])


@pytest.mark.parametrize("song", ["default", "rich4"])
def test_breakpoints_reach_on_break_at_the_calls_of_break(songs, song, tmp_path):
    native = play_native(songs[song], BREAK_SCRIPT, tmp_path)
    module = play_module(songs[song], BREAK_SCRIPT, tmp_path)
    assert native.breaks, "the script passes breakpoints"
    assert module.breaks == native.breaks
    assert_same_bytes(native, module)


@pytest.mark.parametrize("edit", ["transpose", "rows", "settings", "steps", "envelopes",
                                  "new_records", "remove_records", "breakpoints"])
@pytest.mark.parametrize("song", ["default", "rich4"])
def test_edits_render_as_the_same_edit_in_cpp(songs, song, edit, tmp_path):
    ops = ["render", 3000, "edit", edit, "seek", 0, "render", 60000]
    if edit == "remove_records":
        ops = ["edit", "new_records"] + ops
    native = play_native(songs[song], ops, tmp_path)
    module = play_module(songs[song], ops, tmp_path)
    assert_same_bytes(native, module)
    assert module.breaks == native.breaks


@pytest.mark.parametrize("edit", ["new_records", "steps", "envelopes", "breakpoints"])
@pytest.mark.parametrize("form", ["save-text", "save-binary"])
def test_edited_song_files_equal_those_saved_in_cpp(songs, edit, form, tmp_path):
    native_file, module_file = tmp_path / "native.song", tmp_path / "module.song"
    play_native(songs["rich4"], ["edit", edit, form, native_file], tmp_path)
    play_module(songs["rich4"], ["edit", edit, form, module_file], tmp_path)
    assert module_file.read_bytes() == native_file.read_bytes()


def test_built_in_song_equals_the_tool_render(tmp_path):
    """One pass of the built-in song, as `kelvor render -o -` writes it."""
    tool = subprocess.run([TOOL, "render", "-o", "-"], capture_output=True, check=True)
    script = ("import sys, kelvor; s = kelvor.Song(); "
              "sys.stdout.buffer.write(s.render(s.pass_ticks * s.tick_samples).tobytes())")
    module = subprocess.run([sys.executable, "-c", script], capture_output=True, check=True,
                            env=os.environ)
    assert len(tool.stdout) == 48 * 882 * 4
    assert module.stdout == tool.stdout
    assert np.frombuffer(module.stdout, dtype=np.float32).any()


# seek_exact through the module against the native library's straight render
# from tick 0, each in a fresh process, what follows each seek rendered in
# calls of 1, 127 and more samples. The module's songs have their own noise,
# which starts where a fresh process starts.
HEARD_CALLS = ["render", 1, "render", 127, "render", 3 * 882 - 128]
HEARD = 3 * 882


def sought_stretches(songs, song, first_ops, targets, tmp_path):
    ops = list(first_ops)
    for target in targets:
        ops += ["seek-exact", target, *HEARD_CALLS]
    module = play_module(songs[song], ops, tmp_path).samples
    return [module[k * HEARD:(k + 1) * HEARD] for k in range(len(targets))]


def straight_at(samples, tick_samples, target):
    return samples[target * tick_samples:target * tick_samples + HEARD]


@pytest.mark.parametrize("song", ["default", "quarry-run.klt", "rich4", "tempo_loops.klt",
                                  "zero_speed.klt"])
def test_seek_exact_lands_on_the_straight_render(songs, song, tmp_path):
    tick = kelvor.Song.load(songs[song]).tick_samples if song != "default" else 882
    targets = [1000, 3, 0, 1000, 7001]
    sought = sought_stretches(songs, song, ["skip", 50000], targets, tmp_path)
    straight = play_native(songs[song], ["render", max(targets) * tick + HEARD], tmp_path).samples
    for got, target in zip(sought, targets):
        assert got.tobytes() == straight_at(straight, tick, target).tobytes(), (
            f"after seek_exact({target})")


# An edit through the module between exact seeks of a song that has
# checkpoints of the records before it: the seeks after it land where the
# same edit made in C++, saved and rendered from tick 0 in a fresh process,
# is.
@pytest.mark.parametrize("song, edit", [
    ("default", "transpose"), *(("quarry-run.klt", edit) for edit in
                                ("rows", "settings", "steps", "envelopes", "new_records",
                                 "remove_records"))])
def test_seek_exact_after_an_edit_lands_on_the_edited_songs_render(songs, song, edit, tmp_path):
    targets = [90, 0, 400]
    edited = tmp_path / "edited.klv"
    play_native(songs[song], ["edit", edit, "save-binary", edited], tmp_path)
    length = max(targets) * 882 + HEARD
    straight = play_native(edited, ["render", length], tmp_path).samples
    before = play_native(songs[song], ["render", length], tmp_path).samples
    assert straight.tobytes() != before.tobytes(), "the edit changes what plays"
    first = ["skip", 300 * 882, "seek-exact", 200, "skip", 1000, "edit", edit]
    sought = sought_stretches(songs, song, first, targets, tmp_path)
    for got, target in zip(sought, targets):
        assert got.tobytes() == straight_at(straight, 882, target).tobytes(), (
            f"{edit}: after seek_exact({target})")


def test_a_state_restored_again_and_again_renders_the_same(songs):
    song = kelvor.Song.load(songs["quarry-run.klt"])
    other = kelvor.Song.load(songs["rich4"], own_noise=False)
    song.render(123457)
    state = song.save_state()
    want = song.render(60000)
    ins = song.instruments[1]

    def edit_undone():
        res = ins.res
        ins.res = (res + 40) % 256
        song.render(9000)
        ins.res = res

    for between in (lambda: None, lambda: song.seek_exact(900), lambda: song.seek(3),
                    lambda: other.render(20000), edit_undone, lambda: None):
        between()
        song.restore_state(state)
        assert song.position == 140
        assert song.render(want.size).tobytes() == want.tobytes()


def test_a_state_that_no_longer_fits_is_refused(songs):
    state = kelvor.Song.load(songs["quarry-run.klt"]).save_state()
    song = kelvor.Song()
    song.render(1000)
    with pytest.raises(kelvor.Error,
                       match="play state does not fit the song: it has 4 channels, the song 1"):
        song.restore_state(state)
    assert song.position == 2
    with pytest.raises(TypeError):
        song.restore_state(None)


def test_songs_have_their_own_noise_unless_made_without(songs, tmp_path):
    alone = play_native(songs["rich4"], ["render", 100000], tmp_path).samples
    own = [kelvor.Song.load(songs["rich4"]) for _ in range(2)]
    shared = [kelvor.Song.load(songs["rich4"], own_noise=False) for _ in range(2)]
    assert [s.own_noise for s in own + shared] == [True, True, False, False]
    got = {id(s): [] for s in own + shared}
    for _ in range(10):
        for s in own + shared:
            got[id(s)].append(s.render(10000))
    for s in own:
        assert np.concatenate(got[id(s)]).tobytes() == alone.tobytes()
    # The second shared song takes its noise where the first left the generator.
    assert np.concatenate(got[id(shared[1])]).tobytes() != alone.tobytes()
    song = own[0]
    song.seek_exact(0)
    assert song.render(100000).tobytes() == alone.tobytes()


def test_seek_exact_far_past_the_checkpoints_is_refused():
    # 2**32 - 1 ticks would take about a day to render; the song stays put.
    song = kelvor.Song()
    song.seek_exact(25)
    with pytest.raises(ValueError, match="an exact seek goes at most an hour past them"):
        song.seek_exact(2**32 - 1)
    assert song.position == 25


@pytest.mark.parametrize("song", ["harbour-lights.klt", "rich4"])
def test_seeks_show_the_rows_that_the_tick_sought_plays(songs, song):
    # What a sample of that tick shows once it has begun, and what a seek shows.
    song = kelvor.Song.load(songs[song])
    positions = lambda: [channel.position for channel in song.channels]
    for tick in range(0, 2 * song.pass_ticks + 5, 5):
        song.seek_exact(tick)
        exact = positions()
        song.render(1)
        assert exact == positions(), f"tick {tick}: the sample of the tick shows other rows"
        song.seek(tick)
        assert exact == positions(), f"tick {tick}: seek and seek_exact differ"
