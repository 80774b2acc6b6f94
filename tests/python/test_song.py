"""The Song object: rendering into arrays, the clock, breakpoint reports,
closing, threads and the log function. Renders compared here come from
songs without noise, so that they do not depend on what the process
rendered before."""

import copy
import gc
import inspect
import logging
import pickle
import subprocess
import sys
import threading
import weakref

import numpy as np
import pytest

import kelvor

PASS = 48 * 882  # one pass of the built-in song, in samples


@pytest.fixture
def song():
    return kelvor.Song()


def test_render_gives_float32_arrays_of_the_count(song):
    samples = song.render(PASS)
    assert samples.dtype == np.float32 and samples.shape == (PASS,)
    assert samples.flags.c_contiguous and samples.flags.writeable and samples.flags.owndata
    assert 0 < np.abs(samples).max() <= 1
    assert song.render(0).shape == (0,)


def test_chunked_and_whole_renders_agree(song):
    whole = kelvor.Song().render(5000)
    parts = [song.render(n) for n in (1, 881, 0, 2000, 2118)]
    assert np.concatenate(parts).tobytes() == whole.tobytes()


def test_render_into_fills_the_given_array(song):
    out = np.full(3000, 7, dtype=np.float32)
    assert song.render_into(out) is out
    assert out.tobytes() == kelvor.Song().render(3000).tobytes()
    view = np.zeros(1000, dtype=np.float32)
    song.render_into(view[100:600])
    assert not view[:100].any() and not view[600:].any() and view[100:600].any()


def test_render_into_takes_any_native_float32_array():
    # Equal but not the same dtype object: an array that came through pickle
    # (multiprocessing sends them so) or one whose dtype carries metadata.
    made = np.zeros(3000, dtype=np.float32)
    for out in (pickle.loads(pickle.dumps(made)),
                np.zeros(3000, dtype=np.dtype(np.float32, metadata={"unit": "sample"}))):
        assert out.dtype is not np.dtype(np.float32)
        assert kelvor.Song().render_into(out) is out
        assert out.tobytes() == kelvor.Song().render(3000).tobytes()


@pytest.mark.parametrize("out, error, says", [
    (np.zeros(10), TypeError, "float32 array, as numpy.zeros.*not an array of float64"),
    (np.zeros((2, 5), dtype=np.float32), ValueError, "one-dimensional"),
    (np.zeros(20, dtype=np.float32)[::2], TypeError, "not a view with gaps"),
    ([0.0] * 10, TypeError, "float32 array.*not list"),
    (np.zeros(10, dtype=">f4"), TypeError, "not an array of >f4"),
])
def test_render_into_refuses_arrays_it_cannot_fill(song, out, error, says):
    with pytest.raises(error, match=says):
        song.render_into(out)


def test_render_into_takes_its_array_by_keyword_and_refuses_other_calls(song):
    out = np.zeros(100, np.float32)
    assert song.render_into(out=out) is out
    assert out.tobytes() == kelvor.Song().render(100).tobytes()
    assert str(inspect.signature(kelvor.Song.render_into)) == "(self, /, out)"
    for call in (lambda: song.render_into(), lambda: song.render_into(out, out),
                 lambda: song.render_into(array=out), lambda: kelvor.Song.render_into(5, out)):
        with pytest.raises(TypeError):
            call()


def test_render_into_of_a_subclass_and_into_an_empty_array():
    class Named(kelvor.Song):
        pass

    song = Named()
    assert song.render_into(np.zeros(0, np.float32)).shape == (0,)
    out = np.zeros(500, np.float32)
    assert song.render_into(out) is out
    assert out.tobytes() == kelvor.Song().render(500).tobytes()


def test_render_into_reports_breakpoints_and_raises_what_on_break_raises(song):
    song.breakpoints[1] = 0xA
    song.breakpoints[3] = 0xB
    got = []
    song.on_break = got.append
    song.render_into(np.zeros(882 * 2, np.float32))
    assert got == [0xA]

    def fail(command):
        raise LookupError(command)

    song.on_break = fail
    out = np.zeros(882 * 2, np.float32)
    with pytest.raises(LookupError):
        song.render_into(out)
    assert song.position == 4 and out.any()  # the render itself ran


def test_render_into_of_a_closed_song_or_from_inside_its_render_raises(song):
    seen = []

    def log(line):
        try:
            song.render_into(np.zeros(4, np.float32))
        except kelvor.Error as error:
            seen.append(str(error))

    song.breakpoints[0] = 1
    kelvor.set_log(log)
    try:
        song.render_into(np.zeros(10, np.float32))
    finally:
        kelvor.set_log(None)
    assert seen == ["the song is being rendered on another thread"]
    song.close()
    with pytest.raises(kelvor.Error, match="closed"):
        song.render_into(np.zeros(4, np.float32))


def test_render_into_refuses_a_read_only_array(song):
    out = np.zeros(10, dtype=np.float32)
    out.setflags(write=False)
    with pytest.raises(ValueError):
        song.render_into(out)


def test_render_channels_gives_the_mix_and_each_channel(song):
    second = song.new_channel()
    second.order = [(0, 12)]
    song.seek(0)
    mix, channels = song.render_channels(2000)
    assert mix.shape == (2000,) and channels.shape == (2, 2000)
    assert mix.dtype == channels.dtype == np.float32
    assert channels[0].any() and channels[1].any()
    assert not np.array_equal(channels[0], channels[1])
    expected = (channels[0].astype(np.float64) + channels[1]) / 2
    assert np.allclose(mix, expected, atol=1e-6)
    mix, channels = song.render_channels(0)
    assert mix.shape == (0,) and channels.shape == (2, 0)


def two_channel_song():
    song = kelvor.Song()
    song.new_channel().order = [(0, 12)]
    song.seek(0)
    return song


def test_render_stereo_pans_each_channel():
    centred = two_channel_song().render_stereo(3000)
    assert centred.shape == (3000, 2) and centred.dtype == np.float32
    assert centred.flags.c_contiguous and centred.flags.owndata
    mono = two_channel_song().render(3000)
    assert centred[:, 0].tobytes() == mono.tobytes() == centred[:, 1].tobytes()
    assert two_channel_song().render_stereo(3000, [0, 0, 0, 0]).tobytes() == centred.tobytes()

    _, channels = two_channel_song().render_channels(3000)
    apart = two_channel_song().render_stereo(3000, np.array([-1.0, 1.0]))
    halves = (channels.astype(np.float64) / 2).astype(np.float32)
    assert apart[:, 0].tobytes() == halves[0].tobytes()
    assert apart[:, 1].tobytes() == halves[1].tobytes()
    assert two_channel_song().render_stereo(0, (0.5,)).shape == (0, 2)


@pytest.mark.parametrize("pan, error", [
    ((0, 1.5), ValueError),
    ((float("nan"),), ValueError),
    ((0, 0, 0, 0, 0), ValueError),
    (0.5, TypeError),
    (("left",), TypeError),
])
def test_render_stereo_refuses_pans_it_cannot_place(song, pan, error):
    with pytest.raises(error):
        song.render_stereo(10, pan)
    assert song.position == 0


def test_repr_and_names_show_the_package(song):
    assert repr(song) == "<kelvor.Song 'AutoSong' channels=1>"
    assert kelvor.Error.__module__ == kelvor.Song.__module__ == "kelvor"
    song.close()
    assert repr(song) == "<kelvor.Song closed>"


def test_clock_position_and_seek(song):
    assert (song.position, song.tick_samples, song.pass_ticks, song.channel_count) == (0, 882, 48, 1)
    song.render(882 * 3 + 1)
    assert song.position == 4
    song.seek(20)
    assert song.position == 20


def test_tick_samples_sets_the_tick_length(song):
    song.tick_samples = 441
    song.render(441 * 2 + 1)
    assert (song.position, song.tick_samples, song.pass_ticks) == (3, 441, 48)
    song.tick_samples = 65535  # the longest tick; one more is refused
    assert song.tick_samples == 65535


@pytest.mark.parametrize("call, error", [
    (lambda s: s.render(-1), ValueError),
    (lambda s: s.render_channels(-5), ValueError),
    (lambda s: s.render("many"), TypeError),
    (lambda s: s.seek("0"), TypeError),
    (lambda s: s.seek(2**32), ValueError),
    (lambda s: s.seek(2**80), ValueError),
    (lambda s: s.seek_seconds(-0.5), ValueError),
    (lambda s: s.seek_seconds(float("nan")), ValueError),
    (lambda s: s.seek_seconds(1e12), ValueError),
    (lambda s: s.seek_seconds("1"), TypeError),
    (lambda s: setattr(s, "tick_samples", 70000), ValueError),
    (lambda s: setattr(s, "tick_samples", 65536), ValueError),
    (lambda s: setattr(s, "name", 5), TypeError),
    (lambda s: setattr(s, "on_break", 5), TypeError),
])
def test_bad_arguments_raise(song, call, error):
    with pytest.raises(error):
        call(song)


@pytest.mark.parametrize("call", [
    lambda s: s.render(44100.0), lambda s: s.render_channels(1.5), lambda s: s.render_stereo(2.0),
])
def test_a_count_that_is_no_int_says_so(song, call):
    with pytest.raises(TypeError, match=r"^count is an int, not float$"):
        call(song)


def test_seek_names_its_range(song):
    with pytest.raises(ValueError, match=r"^tick -1 is outside 0\.\.4294967295$"):
        song.seek(-1)


def test_duration_and_seek_seconds_count_the_samples_of_a_tick(song):
    assert song.duration == 48 * 882 / 44100  # one pass: 48 ticks of 882 samples
    for seconds, tick in ((0.0, 0), (0.5, 25), (0.519, 25), (0.52, 26), (song.duration, 48)):
        song.seek_seconds(seconds)
        assert song.position == tick, seconds
    song.tick_samples = 0  # a tick of 0 samples plays as one sample
    assert song.duration == 48 / 44100
    song.seek_seconds(1.0)
    assert song.position == 44100


def test_breakpoints_after_seek_zero_follow_the_cursor(song):
    song.breakpoints[2] = 0xA
    song.breakpoints[10] = 0xB
    got = []
    song.on_break = got.append
    song.render(882 * 4)
    song.seek(0)
    for _ in range(4):
        song.render(882 * 4)
    # The cursor had passed 0xA, so it does not come again; 0xB, ahead of
    # the cursor, comes once its tick has begun anew.
    assert got == [0xA, 0xB]
    song.seek_exact(0)  # the cursor too goes where playing from 0 puts it
    for _ in range(4):
        song.render(882 * 4)
    assert got == [0xA, 0xB, 0xA, 0xB]


def test_on_break_receives_one_command_a_call_after_the_buffer_is_full(song):
    song.breakpoints[1] = 0xA
    song.breakpoints[2] = 0xB
    got = []
    song.on_break = lambda command: got.append((command, song.position))
    song.render(882 * 5)  # both have passed: one report
    assert got == [(0xA, 5)]
    song.render(0)
    assert got == [(0xA, 5), (0xB, 5)]
    song.render(882)
    assert len(got) == 2


def test_on_break_none_restores_the_default_report(song, caplog):
    song.breakpoints[0] = 0x2A
    song.on_break = lambda command: None
    song.on_break = None
    assert song.on_break is None
    with caplog.at_level(logging.INFO, logger="kelvor"):
        song.render(10)
    assert [r.getMessage() for r in caplog.records] == ["Song::Break(2a)"]


def test_an_exception_in_on_break_comes_out_of_render(song):
    song.breakpoints[0] = 1

    def fail(command):
        raise LookupError(command)

    song.on_break = fail
    with pytest.raises(LookupError):
        song.render(100)
    assert song.position == 1  # the render itself ran


def test_a_song_held_only_by_its_on_break_cycle_is_collected():
    class Host:
        def __init__(self):
            self.song = kelvor.Song()
            self.song.on_break = self.on_break

        def on_break(self, command):
            pass

    host = weakref.ref(Host())
    gc.collect()
    assert host() is None


def test_closed_song_and_its_records_raise(song):
    channel = song.channels[0]
    with song:
        pass
    assert song.closed
    for use in (lambda: song.render(1), lambda: song.position, lambda: song.to_bytes(),
                lambda: channel.order, lambda: song.breakpoints, lambda: len(song.parts)):
        with pytest.raises(kelvor.Error, match="closed"):
            use()
    song.close()  # again: nothing
    assert "Channel 0" in repr(channel)


def test_records_keep_their_song_alive():
    channel = kelvor.Song().channels[0]
    gc.collect()
    assert channel.name == "AutoChannel"
    assert channel.order == [(0, 0)]


def test_a_song_used_while_another_thread_renders_it_raises(song):
    """The library's default breakpoint report runs inside the render without
    the GIL; the log function that receives it runs Python code then."""
    seen = []

    def log(line):
        try:
            song.position
        except kelvor.Error as error:
            seen.append(str(error))

    song.breakpoints[0] = 1
    kelvor.set_log(log)
    try:
        song.render(10)
    finally:
        kelvor.set_log(None)
    assert seen == ["the song is being rendered on another thread"]
    assert song.position == 1


def test_set_log_receives_the_library_lines(capfd):
    lines = []
    kelvor.set_log(lines.append)
    try:
        kelvor.Song().breakpoints[5] = 1
        with pytest.raises(kelvor.Error):
            kelvor.Song.from_bytes(b"KLVT\n")
    finally:
        kelvor.set_log(None)
    assert lines[:2] == ["NewBP", "case 1"]
    assert "song data: file ends early" in lines
    captured = capfd.readouterr()
    assert "NewBP" not in captured.out and "ends early" not in captured.err


def test_threads_render_songs_at_once():
    songs = [kelvor.Song() for _ in range(4)]
    results = [None] * len(songs)

    def play(i):
        results[i] = np.concatenate([songs[i].render(1000) for _ in range(40)])

    threads = [threading.Thread(target=play, args=(i,)) for i in range(len(songs))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    expected = kelvor.Song().render(40000).tobytes()
    assert all(result.tobytes() == expected for result in results)


# Run in a child: before the guard, such calls read uninitialised memory and
# crashed the interpreter (also later, when the collector visited the object).
UNINITIALISED_USES = r'''
import copy, gc, pickle, sys
import numpy as np
import kelvor

def bare(cls):
    return cls.__new__(cls)

song = bare(kelvor.Song)
uses = {
    "Song.name": lambda: song.name,
    "Song.name =": lambda: setattr(song, "name", "x"),
    "Song.render": lambda: song.render(3),
    "Song.render_into": lambda: song.render_into(np.zeros(3, np.float32)),
    "Song.seek": lambda: kelvor.Song.seek(song, 0),
    "Song.close": lambda: song.close(),
    "Song.repr": lambda: repr(song),
    "Song.with": lambda: exec("with song: print('the body ran')"),
    "Song.new_part": lambda: song.new_part(),
    "Song pickle": lambda: pickle.dumps(song),
    "Song copy": lambda: copy.copy(song),
    "Song deepcopy": lambda: copy.deepcopy(song),
    "State restore": lambda: kelvor.Song().restore_state(bare(kelvor.State)),
    "State pickle": lambda: pickle.dumps(bare(kelvor.State)),
    "Channel.order": lambda: bare(kelvor.Channel).order,
    "Channel ==": lambda: bare(kelvor.Channel) == kelvor.Song().channels[0],
    "Part.set_row": lambda: bare(kelvor.Part).set_row(0, 1, 1, 0),
    "Instrument hash": lambda: hash(bare(kelvor.Instrument)),
    "Channels len": lambda: len(bare(kelvor.Channels)),
    "Parts item": lambda: bare(kelvor.Parts)[0],
    "Breakpoints set": lambda: bare(kelvor.Breakpoints).__setitem__(0, 1),
    "Entries iter": lambda: list(bare(kelvor.Entries)),
    "part template": lambda: kelvor.Song().new_part(bare(kelvor.Part)),
}
for cls in (kelvor.Song, kelvor.Channel, kelvor.Part, kelvor.Instrument):
    for name, member in vars(cls).items():
        if isinstance(member, property):
            uses[cls.__name__ + "." + name] = lambda cls=cls, name=name: getattr(bare(cls), name)
for what, use in uses.items():
    try:
        use()
    except TypeError as error:
        if "__new__" not in str(error) or "Song.load(path)" not in str(error):
            print(what, "says", error)
    else:
        print(what, "raised nothing")
kelvor.Song.__init__(song)  # the object works once initialised
assert song.render(3).shape == (3,)
gc.collect()
'''


def test_objects_made_without_init_raise_a_type_error_that_says_how_to_make_one():
    done = subprocess.run([sys.executable, "-c", UNINITIALISED_USES], capture_output=True,
                          text=True, check=False)
    assert (done.returncode, done.stdout, done.stderr) == (0, "", "")


@pytest.mark.parametrize("copier", [pickle.dumps, copy.copy, copy.deepcopy])
def test_songs_and_states_are_not_pickled_and_say_what_to_use(song, copier):
    with pytest.raises(TypeError, match=r"song\.to_bytes\(\)"):
        copier(song)
    with pytest.raises(TypeError, match="restore_state takes the same State"):
        copier(song.save_state())
