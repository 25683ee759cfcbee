#!/usr/bin/python3
"""Reads a file over and over until a stop file appears, then prints what it saw.

  watch_file.py <file> <stop file>   prints "reads=N" and one "<count> <content>" line
                                     per distinct content (missing file: "<missing>")
"""
import collections
import os
import sys

target, stop = sys.argv[1], sys.argv[2]
seen = collections.Counter()
reads = 0
while not os.path.exists(stop):
    try:
        with open(target, "rb") as handle:
            seen[handle.read().decode("latin-1")] += 1
    except FileNotFoundError:
        seen["<missing>"] += 1
    reads += 1
print(f"reads={reads}")
for content, count in sorted(seen.items()):
    print(f"{count} {content!r}")
