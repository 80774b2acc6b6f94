"""Passes standard input to standard output at the pace of a sound card:
BYTES_PER_SECOND (default 176400, mono 32-bit floats at 44100 Hz; twice that
for stereo). For ALSA's file plugin, so that what kelvor play writes to it
is taken as fast as it is heard, not as fast as it can be made. Ignores
Ctrl-C, which is meant for the player.

    python3 tools/pace.py [BYTES_PER_SECOND] > played.raw
"""

import signal
import sys
import time

signal.signal(signal.SIGINT, signal.SIG_IGN)
rate = float(sys.argv[1]) if len(sys.argv) > 1 else 176400.0
start, taken = time.monotonic(), 0
while True:
    data = sys.stdin.buffer.read1(4096)
    if not data:
        break
    sys.stdout.buffer.write(data)
    taken += len(data)
    time.sleep(max(0.0, taken / rate - (time.monotonic() - start)))
sys.stdout.buffer.flush()
