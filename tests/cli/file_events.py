#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What other programs do to a file, as the kernel tells it (inotify).

A test that must know a program has read a FIFO, or closed a file, waits
for that event itself rather than looking again and again on a clock.

  file_events.py PATH EVENT...  prints "ready" once PATH is watched, then
                                the name of the first of the EVENTs to
                                happen to it, and ends
  file_events.py --probe DIR    status 0 where the kernel tells events

EVENTs: access (a read that gave bytes), modify, open, close_write,
close_nowrite. A test script may also import Watch.
"""
import ctypes
import os
import struct
import sys

EVENTS = {"access": 0x1, "modify": 0x2, "close_write": 0x8, "close_nowrite": 0x10, "open": 0x20}
HEADER = struct.Struct("iIII")  # wd, mask, cookie, len of the name that follows


class Watch:
    """Events on one path, from the moment the watch is made."""

    def __init__(self, path, *names):
        libc = ctypes.CDLL(None, use_errno=True)
        self.fd = libc.inotify_init1(os.O_CLOEXEC)
        if self.fd < 0:
            raise OSError(ctypes.get_errno(), "inotify_init1")
        mask = 0
        for name in names:
            mask |= EVENTS[name]
        if libc.inotify_add_watch(self.fd, os.fsencode(path), mask) < 0:
            raise OSError(ctypes.get_errno(), "inotify_add_watch", path)

    def next(self):
        """Waits for the next events; returns their names, oldest first."""
        data = os.read(self.fd, 4096)
        names = []
        at = 0
        while at < len(data):
            _, mask, _, length = HEADER.unpack_from(data, at)
            names += [name for name, bit in EVENTS.items() if mask & bit]
            at += HEADER.size + length
        return names


def main(args):
    if args[:1] == ["--probe"]:
        try:
            Watch(args[1], "access")
        except OSError:
            return 1
        return 0
    watch = Watch(args[0], *args[1:])
    print("ready", flush=True)
    print(watch.next()[0], flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
