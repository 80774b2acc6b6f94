"""The module's side of the exactness tests: plays a song through the kelvor
module by a list of operations, as the reference host
(tests/reference/reference_host.cpp) does through the C++ interface, edit for
edit. Writes the rendered samples as raw float32 to OUT and one line
"break CALL COMMAND" on standard error for each breakpoint that on_break
receives (CALL counts the render calls from 0).

    module_runner.py OUT SONG OP...

Run in a process of its own for each song: the noise generator is shared by
everything a process renders.
"""

import sys

import kelvor


def transpose(song):
    channel = song.channels[0]
    channel.set_entry(0, channel.entry(0).part, -5)


def rows(song):
    part = song.parts[0]
    part.sps = 4
    part.set_row(1, 60, 1, 0x13)
    part.set_row(3, 72, 1, 0xA4)


def settings(song):
    ins = song.instruments[1]
    ins.sps, ins.res, ins.vibs, ins.vibd, ins.pwms, ins.pwmd = 2, 200, 5, 30, 7, 90


def steps(song):
    ins = song.instruments[1]
    ins.steps = [(13, 0x11), (1, 0x14), (25, 0x13)]
    ins.loops = True


def envelopes(song):
    ins = song.instruments[1]
    ins.adsr = [(2, 255), (10, 120), (30, 0)]
    ins.fadsr = [(1, 40), (20, 255)]


def new_records(song):
    ins = song.new_instrument(song.instruments[1])
    ins.set_step(0, ins.step(0).note, kelvor.STEP_RELATIVE | kelvor.FORM_NOISE)
    part = song.new_part(song.parts[0])
    part.set_row(0, 120, ins.index, 0)
    song.remove_channels()  # room for a channel: channel 0 stays, slot 1 is filled again
    song.new_channel().order = [(part.index, 3), (0, -12)]
    song.name = "Edited"
    song.seek(0)


def remove_records(song):
    song.remove_channels()
    song.remove_parts()
    song.seek(0)


def breakpoints(song):
    table = song.breakpoints
    table[3] = 0x11
    table[40] = 0x22
    table[41] = 0x33
    table[20] = 0x44
    del table[40]
    table[3] = 0x55


EDITS = {edit.__name__: edit for edit in
         (transpose, rows, settings, steps, envelopes, new_records, remove_records, breakpoints)}


def open_song(name):
    if name == "default":
        return kelvor.Song()
    return kelvor.Song.load(name)


def main(out_path, song_name, *ops):
    song = open_song(song_name)
    calls = 0
    song.on_break = lambda command: print(f"break {calls} {command}", file=sys.stderr)
    with open(out_path, "wb") as out:
        for op, value in zip(ops[::2], ops[1::2]):
            if op == "render":
                out.write(song.render(int(value)).tobytes())
                calls += 1
            elif op == "skip":
                for done in range(0, int(value), 4096):
                    song.render(min(4096, int(value) - done))
                    calls += 1
            elif op == "channels":
                mix, own = song.render_channels(int(value))
                out.write(mix.tobytes() + own.tobytes())
                calls += 1
            elif op == "seek":
                song.seek(int(value))
            elif op == "seek-exact":
                song.seek_exact(int(value))
            elif op == "edit":
                EDITS[value](song)
            elif op in ("save-text", "save-binary"):
                song.save(value, binary=op == "save-binary")
            else:
                raise SystemExit(f"module_runner: unknown operation {op}")


if __name__ == "__main__":
    main(*sys.argv[1:])
