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
    }
    os.makedirs(OUT, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
