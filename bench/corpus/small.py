#!/usr/bin/env python3
"""Builds the "small" corpus: 200 000 text files of 10 to 360 bytes, in 200
subfolders of 1000 files, about 37 MB of data (about 800 MB on disk with
4 KiB blocks): notes, settings, mail headers, a source tree's small files.
On it, what each file costs decides, not DEFLATE's work on its bytes.

    small.py OUT [--scale S]

Everything is generated from fixed seeds, so the corpus is the same on
every machine: each file's size is drawn uniformly from 10..360 and its
bytes are a slice of a 4 MiB pool of English-like text. --scale S makes
S x 200 000 files (at least one).
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
FULL_COUNT = 200_000
PER_FOLDER = 1000
MIN_NBYTES = 10
MAX_NBYTES = 360


def fill(folder, scale):
    count = max(1, round(FULL_COUNT * scale))
    pool = common.pseudo_text(4 << 20, seed=11)
    rng = random.Random(20240611)
    for i, sub in common.numbered_files(folder, count, PER_FOLDER):
        size = rng.randint(MIN_NBYTES, MAX_NBYTES)
        start = rng.randrange(len(pool) - MAX_NBYTES)
        with open(os.path.join(sub, f"n{i:06d}.txt"), "wb") as f:
            f.write(pool[start:start + size])


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("small", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
