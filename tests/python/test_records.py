"""The song's records through the module: reading the built-in song,
editing in place, the New and Remove operations, breakpoints, and the bad
calls, each of which raises."""

import re
from pathlib import Path

import pytest

import kelvor


@pytest.fixture
def song():
    return kelvor.Song()


def test_built_in_song_reads_as_its_records(song):
    assert song.name == "AutoSong"
    (channel,) = song.channels
    assert (channel.index, channel.name, channel.len, channel.order) == (0, "AutoChannel", 1, [(0, 0)])
    assert channel.position == (0, 0) and channel.pass_ticks == 48
    part = song.parts[0]
    assert (part.name, part.sps, part.len) == ("AutoPart", 6, 8)
    assert part.rows[0] == kelvor.Row(note=100, ins=1, eff=0) and part.rows[1:] == [(0, 0, 0)] * 7
    assert len(song.instruments) == 2
    lead = song.instruments[1]
    assert lead.name == "AutoInstrument"
    settings = (lead.sps, lead.res, lead.vibs, lead.vibd, lead.pwms, lead.pwmd, lead.len, lead.loops)
    assert settings == (3, 30, 40, 3, 10, 40, 0x82, True)
    assert lead.steps == [kelvor.Step(1, 0x12), kelvor.Step(13, 0x12)]
    assert lead.adsr == lead.fadsr == [kelvor.Point(time=1, level=250)]
    assert len(song.breakpoints) == 0


@pytest.mark.parametrize("record, field, value", [
    ("channel", "len", 3),
    ("channel", "order", [(0, -12), (0, 127), (0, -128)]),
    ("channel", "name", "Bass"),
    ("part", "sps", 2),
    ("part", "len", 255),
    ("part", "rows", [(60, 1, 0x13), (0, 0, 0xA4)]),
    ("part", "name", "Verse"),
    ("ins", "sps", 9), ("ins", "res", 255), ("ins", "vibs", 1), ("ins", "vibd", 2),
    ("ins", "pwms", 3), ("ins", "pwmd", 0), ("ins", "len", 0x05), ("ins", "loops", False),
    ("ins", "steps", [(1, 0x14), (13, 0x11), (25, 0x17)]),
    ("ins", "adsr", [(2, 255), (10, 100), (40, 0)]),
    ("ins", "fadsr", [(i, 255 - i) for i in range(32)]),
    ("ins", "name", "Lead"),
    ("song", "name", "Tune"),
])
def test_fields_read_back_as_written(song, record, field, value):
    target = {"channel": song.channels[0], "part": song.parts[0], "ins": song.instruments[1],
              "song": song}[record]
    setattr(target, field, value)
    assert getattr(target, field) == value
    saved = kelvor.Song.from_bytes(song.to_bytes(True))
    again = {"channel": saved.channels[0], "part": saved.parts[0], "ins": saved.instruments[1],
             "song": saved}[record]
    assert getattr(again, field) == value


def test_entries_past_the_length_are_reachable(song):
    channel, part, lead = song.channels[0], song.parts[0], song.instruments[1]
    channel.set_entry(255, 0, -3)
    part.set_row(255, 1, 1, 1)
    lead.set_step(127, 5, 0x11)
    assert channel.entry(255) == (0, -3) and channel.len == 1
    assert part.row(255) == (1, 1, 1) and part.len == 8
    assert lead.step(127) == (5, 0x11) and lead.len == 0x82


def test_entries_are_live_sequences_of_the_record(song):
    channel, part, lead = song.channels[0], song.parts[0], song.instruments[1]
    rows = part.rows
    rows[1] = (60, 1, 0x13)
    rows[-1] = kelvor.Row(1, 0, 0)
    assert (part.row(1), part.row(7), rows[1]) == ((60, 1, 0x13), (1, 0, 0), (60, 1, 0x13))
    channel.order[0] = (0, 5)
    lead.steps[1] = (25, 0x13)
    lead.adsr[0] = (3, 100)
    assert (channel.entry(0), lead.step(1), lead.adsr) == ((0, 5), (25, 0x13), [(3, 100)])
    part.len = 2
    assert len(rows) == 2 and list(rows) == [(100, 1, 0), (60, 1, 0x13)]
    with pytest.raises(ValueError, match="instrument 9"):
        rows[0] = (60, 9, 0)
    assert part.row(0) == (100, 1, 0)
    assert repr(rows) == "[Row(note=100, ins=1, eff=0), Row(note=60, ins=1, eff=19)]"


def test_steps_keep_the_loop_bit(song):
    lead = song.instruments[1]
    lead.steps = [(1, 0x12)] * 127
    assert lead.len == 0xFF
    lead.loops = False
    assert lead.len == 0x7F and len(lead.steps) == 127


def test_names_set_to_none_take_the_defaults(song):
    for record, default in ((song.channels[0], "Unnamed Channel"), (song.parts[0], "Unnamed Part"),
                            (song.instruments[1], "Unnamed Ins")):
        record.name = None
        assert record.name == default


def test_names_that_are_not_utf8_read_as_replacement_characters():
    # A song file may hold any bytes in a name: the song and each record
    # still read and show, and a name set back saves as UTF-8.
    data = kelvor.Song().to_bytes(binary=True)
    data = data.replace(b"AutoSong\0", b"Auto\xffSong\0").replace(b"AutoPart\0", b"Auto\xc3Part\0")
    song = kelvor.Song.from_bytes(data)
    assert song.name == "Auto\ufffdSong" and "Auto\ufffdSong" in repr(song)
    part = song.parts[0]
    assert part.name == "Auto\ufffdPart" and "Auto\ufffdPart" in repr(part)
    part.name = part.name
    assert "Auto\ufffdPart\0".encode() in song.to_bytes(binary=True)


def test_new_channels_up_to_four(song):
    added = [song.new_channel() for _ in range(3)]
    assert [c.index for c in added] == [1, 2, 3]
    assert (added[0].name, added[0].len, added[0].entry(0)) == ("Unnamed Channel", 0, (0, 0))
    with pytest.raises(kelvor.Error):
        song.new_channel()
    assert song.channel_count == len(song.channels) == 4


def test_remove_channels_keeps_channel_zero_and_slots(song):
    for _ in range(2):
        song.new_channel().len = 5
    held = song.channels[2]
    song.remove_channels()
    assert len(song.channels) == 1
    with pytest.raises(kelvor.Error):
        held.order
    assert repr(held) == "<kelvor.Channel 2>"
    with pytest.raises(IndexError):
        song.channels[1]
    assert song.new_channel().len == 5  # the slot keeps its earlier len


def test_new_part_and_instrument_from_templates(song):
    part = song.new_part(song.parts[0])
    assert (part.index, part.name, part.sps, part.len) == (1, "Unnamed Part", 6, 8)
    assert part.rows == song.parts[0].rows
    empty = song.new_part()
    assert (empty.sps, empty.rows) == (1, [(0, 0, 0)])
    ins = song.new_instrument(song.instruments[1])
    assert (ins.index, ins.name, ins.sps, ins.len) == (2, "Unnamed Ins", 3, 0x82)
    assert ins.steps == song.instruments[1].steps
    assert ins.adsr == ins.fadsr == [] and (ins.res, ins.vibs, ins.vibd, ins.pwms, ins.pwmd) == (0,) * 5
    ins.adsr = [(1, 200)]
    assert ins.adsr == [(1, 200)]
    assert song.new_instrument().steps == []
    song.remove_parts()
    assert len(song.parts) == 1


def test_parts_and_instruments_stop_at_255(song):
    while len(song.parts) < 255:
        song.new_part()
    with pytest.raises(kelvor.Error):
        song.new_part()
    while len(song.instruments) < 255:
        song.new_instrument()
    with pytest.raises(kelvor.Error):
        song.new_instrument()


def test_sequences_index_like_lists(song):
    song.new_part()
    assert song.parts[-1] == song.parts[1] and song.parts[-2] == song.parts[0]
    assert [p.index for p in song.parts] == [0, 1]
    assert song.parts[0] != song.parts[1] and song.parts[0] != kelvor.Song().parts[0]
    assert len({song.parts[0], song.parts[0], song.parts[1]}) == 2
    for index in (2, -3):
        with pytest.raises(IndexError):
            song.parts[index]


def test_breakpoints_map_ticks_to_commands_in_order(song):
    table = song.breakpoints
    for tick, command in ((300, 3), (100, 1), (2**32 - 1, 9), (0, 7), (200, 2)):
        table[tick] = command
    assert table.items() == [(0, 7), (100, 1), (200, 2), (300, 3), (2**32 - 1, 9)]
    assert list(table) == [0, 100, 200, 300, 2**32 - 1]
    table[200] = 20
    del table[100]
    assert table.items() == [(0, 7), (200, 20), (300, 3), (2**32 - 1, 9)]
    assert (table[300], 300 in table, 150 in table, -1 in table) == (3, True, False, False)
    assert (table.get(150), table.get(150, 4), table.get(0)) == (None, 4, 7)
    with pytest.raises(KeyError):
        table[150]
    with pytest.raises(KeyError):
        del table[150]
    assert (table.keys(), table.values()) == ([0, 200, 300, 2**32 - 1], [7, 20, 3, 9])
    assert dict(table) == {0: 7, 200: 20, 300: 3, 2**32 - 1: 9} == table
    assert table != {0: 7} and table != [0, 200, 300, 2**32 - 1]
    # Two tables (of one song or of two) are equal when their entries are.
    other = kelvor.Song()
    assert not (table == other.breakpoints or table != table or table != song.breakpoints)
    for tick, command in table.items():
        other.breakpoints[tick] = command
    assert table == other.breakpoints
    for tick in list(table):
        del table[tick]
    assert table == {}


def test_collections_show_their_records_and_a_closed_song_in_repr(song):
    song.new_part().name = "Verse"
    song.breakpoints[96] = 0x10
    assert repr(song.channels) == "[<kelvor.Channel 0 'AutoChannel'>]"
    assert repr(song.parts) == "[<kelvor.Part 0 'AutoPart'>, <kelvor.Part 1 'Verse'>]"
    assert repr(song.instruments) == "[<kelvor.Instrument 0 'dummy'>, <kelvor.Instrument 1 'AutoInstrument'>]"
    assert repr(song.breakpoints) == "{96: 16}"
    collections = (song.channels, song.parts, song.instruments, song.breakpoints)
    song.close()
    assert [repr(c) for c in collections] == [
        f"<kelvor.{name} of a closed song>" for name in ("Channels", "Parts", "Instruments", "Breakpoints")]


def test_breakpoint_table_holds_255(song):
    for tick in range(255):
        song.breakpoints[tick] = tick
    with pytest.raises(kelvor.Error):
        song.breakpoints[1000] = 1
    song.breakpoints[3] = 33  # a replace still works
    assert len(song.breakpoints) == 255 and song.breakpoints[3] == 33


@pytest.mark.parametrize("call, error", [
    (lambda s: s.channels[0].set_entry(256, 0, 0), ValueError),
    (lambda s: s.channels[0].entry(-1), ValueError),
    (lambda s: s.channels[0].set_entry(0, 256, 0), ValueError),
    (lambda s: s.channels[0].set_entry(0, 0, 128), ValueError),
    (lambda s: setattr(s.channels[0], "len", 256), ValueError),
    (lambda s: setattr(s.channels[0], "len", 0), ValueError),
    (lambda s: setattr(s.channels[0], "order", []), ValueError),
    (lambda s: setattr(s.channels[0], "order", [(0, 0)] * 256), ValueError),
    (lambda s: setattr(s.channels[0], "order", [(0, 0, 0)]), TypeError),
    (lambda s: s.parts[0].set_row(0, 256, 0, 0), ValueError),
    (lambda s: s.parts[0].set_row(0, 50, 2, 0), ValueError),
    (lambda s: s.parts[0].row(256), ValueError),
    (lambda s: setattr(s.parts[0], "sps", -2), ValueError),
    (lambda s: setattr(s.parts[0], "rows", [(1, 1, 1)] * 256), ValueError),
    (lambda s: s.parts[0].rows.__setitem__(8, (1, 1, 1)), IndexError),
    (lambda s: s.parts[0].rows.__setitem__(0, (1, 1)), TypeError),
    (lambda s: s.parts[0].rows["0"], TypeError),
    (lambda s: s.instruments[1].set_step(128, 0, 0), ValueError),
    (lambda s: setattr(s.instruments[1], "vibd", 256), ValueError),
    (lambda s: setattr(s.instruments[1], "steps", [(1, 1)] * 128), ValueError),
    (lambda s: setattr(s.instruments[1], "adsr", [(1, 1)] * 33), ValueError),
    (lambda s: setattr(s.instruments[1], "adsr", [(1, 300)]), ValueError),
    (lambda s: setattr(s.instruments[0], "res", 1), kelvor.Error),
    (lambda s: setattr(s.instruments[0], "name", "x"), kelvor.Error),
    (lambda s: setattr(s.parts[0], "name", "x" * 98), ValueError),
    (lambda s: setattr(s.channels[0], "name", "two\nlines"), ValueError),
    (lambda s: setattr(s.instruments[1], "name", "nul\0inside"), ValueError),
    (lambda s: setattr(s.channels[0], "name", 5), TypeError),
    (lambda s: setattr(s.channels[0], "name", "lone \ud800"), UnicodeEncodeError),
    (lambda s: s.new_part(kelvor.Song().parts[0]), ValueError),
    (lambda s: s.new_instrument(s.parts[0]), TypeError),
    (lambda s: s.breakpoints.__setitem__(-1, 0), ValueError),
    (lambda s: s.breakpoints.__setitem__(0, 2**32), ValueError),
    (lambda s: s.breakpoints.__setitem__(0, 2**70), ValueError),
    (lambda s: s.breakpoints.__setitem__(0, "1"), TypeError),
    (lambda s: s.channels["0"], TypeError),
])
def test_bad_calls_raise(song, call, error):
    with pytest.raises(error):
        call(song)


def test_library_messages_name_the_fault(song):
    with pytest.raises(ValueError, match="256"):
        song.parts[0].set_row(0, 256, 0, 0)
    with pytest.raises(ValueError, match="instrument 99 is not below the count 2"):
        song.parts[0].set_row(0, 50, 99, 0)
    with pytest.raises(ValueError, match="at most 97 bytes; this one has 98"):
        song.name = "é" * 49
    with pytest.raises(KeyError) as missing:
        song.breakpoints[12345]
    assert missing.value.args == (12345,)
    with pytest.raises(kelvor.Error, match="instrument 0"):
        song.instruments[0].res = 1


@pytest.mark.parametrize("note, name", [(0, "---"), (1, "C#-5"), (59, "B--1"), (105, "A-3"),
                                        (180, "C-10"), (255, "D#16")])
def test_note_name_gives_the_librarys_tracker_notation(note, name):
    assert kelvor.note_name(note) == name


def test_note_name_refuses_what_is_not_a_note_byte():
    with pytest.raises(ValueError, match=r"^note 256 is outside 0\.\.255$"):
        kelvor.note_name(256)
    with pytest.raises(TypeError):
        kelvor.note_name("A-3")


def test_step_names_are_the_c_interfaces():
    header = (Path(__file__).resolve().parents[2] / "include" / "kelvor_constants.h").read_text()
    defined = {name: int(value, 0) for name, value in
               re.findall(r"#define KELVOR_((?:FORM|STEP)_\w+) (0x[0-9A-F]+|\d+)", header)}
    assert len(defined) >= 11  # the pattern still finds the header's names
    named = {name: getattr(kelvor, name) for name in kelvor.__all__ if re.match("(FORM|STEP)_", name)}
    assert named == defined
