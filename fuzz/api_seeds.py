#!/usr/bin/env python3
"""Writes the hand-made seeds of the api target into fuzz/corpus/api/.

Each seed is a program as api_fuzz.cpp reads it: a call byte, then its
arguments, multi-byte values most significant byte first. Run it again after
a change to the program format.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
OUT = os.path.join(HERE, "corpus", "api")

# Call numbers on a filled song (the byte modulo 30).
NEW_CHANNEL, REMOVE_CHANNEL, NEW_PART, NEW_PART_FROM, NEW_PART_HOST = 0, 1, 2, 3, 4
NEW_PART_KEPT, REMOVE_PART, NEW_INS, NEW_INS_HOST, ORDER, CHANNEL_LEN = 5, 6, 7, 8, 9, 10
ROW, PART_LEN, EDIT_INS, EDIT_TABLES, RENAME = 11, 12, 13, 14, 15
NEW_BP, REMOVE_BP, GET_BP, SET_BP_BY_INDEX, PLAY = 16, 17, 18, 19, 20
SET_POS, ROUND_TRIP, LOAD_MEMORY, ALLOC_DEF, FREE, SPSPAL = 22, 23, 24, 25, 26, 27
# On an empty song (the byte modulo 6).
EMPTY_ALLOC_DEF, EMPTY_LOAD_MEMORY = 0, 1
# Play-state calls, from byte 240 up: the call modulo 4, the state slot in bit 3;
# a restore with bit 2 set writes over bytes of the state first.
SAVE_STATE, RESTORE_STATE, SEEK_EXACT, OWN_NOISE = 240, 241, 242, 243
SLOT_1 = 8
WRITTEN_OVER = 4

# The C interface's calls (the byte modulo 20; the top bit picks the second handle).
C_NEW_DEFAULT, C_LOAD_MEMORY, C_RENDER, C_SEEK, C_ROW = 0, 1, 4, 5, 7
C_STATES, C_SEEK_EXACT, C_OWN_NOISE, C_STEREO = 16, 17, 18, 19
# Indices of the C program's list of odd pans; from 208 up a byte is followed by
# the pan's own 32 bits.
PAN_CENTRE, PAN_RIGHT, PAN_LEFT, PAN_HALF, PAN_PAST, PAN_NAN = 0, 2, 3, 4, 6, 10


def u16(v):
    return struct.pack(">H", v)


def u32(v):
    return struct.pack(">I", v)


def play(count, stems=0, mask=0):
    return bytes([PLAY]) + u16(count) + bytes([stems]) + (bytes([mask] * 4) if stems else b"")


def set_pos(target):
    return bytes([SET_POS, 1]) + u32(target)


def load_memory(data, empty=False):
    return bytes([EMPTY_LOAD_MEMORY if empty else LOAD_MEMORY]) + u16(len(data)) + data


def new_bp(pos, command):
    return bytes([NEW_BP, 255]) + u32(pos) + u32(command)  # 255: a position of 32 bits


def save_state(slot=0):
    return bytes([SAVE_STATE + SLOT_1 * slot])


def restore_state(slot=0):
    return bytes([RESTORE_STATE + SLOT_1 * slot])


def restore_written_over(writes, count, slot=0):
    """Restores the state with `writes`, (offset, byte) pairs, written over
    it, then plays `count` samples."""
    return (bytes([RESTORE_STATE + WRITTEN_OVER + SLOT_1 * slot, len(writes) - 1])
            + b"".join(u16(offset) + bytes([value]) for offset, value in writes) + u16(count) + bytes([0]))


def seek_exact(tick=None, back=None, binary=0, heard=1000, compared=True):
    """To tick (below 65536), or `back` ticks before the position (at most
    128); then, where the song is compared with a straight render (its own
    noise on), the form its bytes take and the samples compared."""
    where = bytes([1]) + u16(tick) if back is None else bytes([0, 128 - back])
    return bytes([SEEK_EXACT]) + where + (bytes([binary]) + u16(heard - 1) if compared else b"")


def own_noise(on):
    return bytes([OWN_NOISE, 1 if on else 0])


def c_call(call, handle=0):
    return bytes([call if handle == 0 else 128 + (call - 128) % 20])


def c_render(count, mask=0, handle=0):
    return c_call(C_RENDER, handle) + u16(count) + bytes([mask])


def c_states(save, slot=0, handle=0, replay=64):
    """Saves the handle's state into slot, or restores it (then renders
    `replay` × 8 + 1 samples twice from there)."""
    return c_call(C_STATES, handle) + bytes([(1 if save else 0) | slot << 1]) + (
        b"" if save else bytes([replay]))


def c_seek_exact(tick, handle=0, binary=1, heard=1500):
    return c_call(C_SEEK_EXACT, handle) + bytes([1]) + u16(tick) + bytes([binary]) + u16(heard - 1)


def c_own_noise(on, handle=0):
    """on: 1, 0, or -1 (which counts as on)."""
    return c_call(C_OWN_NOISE, handle) + bytes([on + 1])


def c_stereo(frames, pans=None, no_buffer=False, handle=0):
    """pans: four indices of the odd pans, or (208, bits) pairs; None: NULL."""
    how = (1 if pans is not None else 0) | (2 if no_buffer else 0)
    given = b"".join(bytes([p]) if isinstance(p, int) else bytes([p[0]]) + u32(p[1])
                     for p in (pans or [PAN_CENTRE] * 4))
    return c_call(C_STEREO, handle) + u16(frames) + bytes([how]) + given


def read(name):
    with open(os.path.join(ROOT, "tests", "data", name), "rb") as f:
        return f.read()


def main():
    demo_binary = read("demo.klv")
    demo_text = read("demo.klt")
    seeds = {
        "play_default": play(1001) + play(883, 1, 15) + set_pos(37) + play(999),
        "channels": bytes([NEW_CHANNEL, ORDER, 1, 0, 0, 12, CHANNEL_LEN, 1, 1, NEW_CHANNEL])
        + play(1501, 1, 7)
        + set_pos(100)
        + bytes([REMOVE_CHANNEL, 2, NEW_CHANNEL, ROUND_TRIP, 1]),
        "parts": bytes([NEW_PART, NEW_PART_FROM, 0, 1, REMOVE_PART, 0, NEW_PART_KEPT])
        + bytes([NEW_PART_HOST, 0, 2, 100, 1, 0x15, 0, 0, 0xA3])
        + bytes([ROW, 1, 1, 60, 1, 0x91, PART_LEN, 1, 0, 3, ORDER, 0, 0, 1, 0xF4])
        + play(1765)
        + bytes([ROUND_TRIP, 0]),
        "instruments": bytes([NEW_INS, 0, 1, NEW_INS_HOST, 2, 0x83, 1, 0x14, 13, 0x13, 25, 0x04])
        + bytes([EDIT_TABLES, 2, 1, 0, 1, 250, EDIT_INS, 2, 1, 7, EDIT_INS, 2, 40, 5])
        + bytes([ROW, 0, 0, 70, 2, 0x75])
        + play(1999)
        + bytes([ROUND_TRIP, 1]),
        "breakpoints": new_bp(2, 7) + new_bp(1, 9) + new_bp(0xFFFFFFFF, 3)
        + bytes([GET_BP, 0, SET_BP_BY_INDEX, 1]) + u32(0x80000000)
        + play(1999) + play(1999) + play(1999)
        + bytes([REMOVE_BP, 1, ROUND_TRIP, 0]),
        "names": bytes([RENAME, 0, 5]) + b"Lead\n" + bytes([0, RENAME, 1, 0, 0, RENAME, 0x22, 0, 0])
        + bytes([RENAME, 2, 120]) + b"x" * 120 + bytes([1, ROUND_TRIP, 0]),
        "load_binary": load_memory(demo_binary) + play(1001, 1, 1) + set_pos(100) + play(1001),
        "load_text": load_memory(demo_text) + play(777) + bytes([ROUND_TRIP, 1]),
        "free_and_fill": bytes([FREE]) + load_memory(demo_binary, empty=True)
        + bytes([FREE, EMPTY_ALLOC_DEF]) + play(333),
        "no_ticks": bytes([SPSPAL, 0, 0, PART_LEN, 0, 0, 0]) + play(2047) + set_pos(0xFFFFFFFF)
        + play(2047),
        # Play states kept across a seek, an edit and a reload, then put back.
        "states": play(1001) + save_state(0) + play(1765) + set_pos(3) + restore_state(0)
        + play(999) + save_state(1) + bytes([ROW, 0, 2, 60, 1, 0x91]) + restore_state(1)
        + play(883) + bytes([ROUND_TRIP, 1]) + restore_state(0) + play(500),
        # States with bytes written over (offsets of the x86-64 layout): no
        # step read yet but ticks left in one; a part past the count and a
        # row past it; the oscillator's form and the tick clock.
        "written_states": play(5000) + save_state(0)
        + restore_written_over([(138, 0xFF), (139, 0xFF), (140, 9)], 2000)
        + restore_written_over([(212, 200), (213, 0), (215, 90)], 1000)
        + restore_written_over([(52, 200), (7, 0x7F), (6, 0xFF)], 1500) + play(883),
        # Exact seeks with the song's own noise, forwards, back and to the
        # position, each compared with a straight render; then shared noise.
        "seek_exact": own_noise(True) + seek_exact(tick=100) + play(1001)
        + seek_exact(back=40, binary=1) + seek_exact(back=0, heard=882)
        + bytes([NEW_CHANNEL]) + seek_exact(tick=7, heard=2048)
        + own_noise(False) + seek_exact(tick=60, compared=False) + play(1500),
        # A noise step on the second channel while states come and go.
        "noise_states": load_memory(demo_binary) + own_noise(True) + save_state(1)
        + bytes([EDIT_TABLES, 1, 0, 0, 1, 0x14]) + play(2000) + seek_exact(tick=30)
        + restore_state(1) + own_noise(False) + play(1500) + own_noise(True) + seek_exact(back=5),
        # The C interface: its own noise, exact seeks, states across handles.
        "c_states": c_own_noise(1) + c_render(1001) + c_states(True) + c_seek_exact(200)
        + c_call(C_NEW_DEFAULT, 1) + c_states(False, handle=1) + c_states(True, slot=1, handle=1)
        + c_states(False) + c_own_noise(-1, handle=1) + c_seek_exact(3, handle=1)
        + c_call(C_SEEK) + bytes([0, 40]) + c_states(False, slot=1),
        # Stereo renders: NULL pans, centred, hard, out of range, NaN, any bits,
        # no buffer, and from a handle that was never made.
        "c_stereo": c_stereo(1001) + c_stereo(883, [PAN_CENTRE] * 4)
        + c_stereo(500, [PAN_LEFT, PAN_RIGHT, PAN_HALF, PAN_CENTRE])
        + c_stereo(100, [PAN_PAST] * 4) + c_stereo(100, [PAN_NAN] * 4)
        + c_stereo(64, [(208, 0x3F000000), (208, 0x80000000), PAN_CENTRE, PAN_CENTRE])
        + c_stereo(0, no_buffer=True) + c_stereo(10, no_buffer=True)
        + c_stereo(700, handle=1),
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
