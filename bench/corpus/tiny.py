#!/usr/bin/env python3
"""Builds the "tiny" corpus: 100 000 small files of 0 to 4 KiB (4096 bytes
included), in 100 subfolders of 1000 files, about 200 MB in all.

    tiny.py OUT [--scale S]

Everything is generated from fixed seeds, so the corpus is the same on
every machine: each file's size is drawn uniformly from 0..4096 and its
bytes are a slice of a 4 MiB pool of English-like text; one file in eight
is random bytes instead (small binary files). --scale S makes S x 100 000
files (at least one).
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
FULL_COUNT = 100_000
PER_FOLDER = 1000
MAX_NBYTES = 4096


def fill(folder, scale):
    count = max(1, round(FULL_COUNT * scale))
    pool = common.pseudo_text(4 << 20, seed=7)
    rng = random.Random(20240502)
    for i, sub in common.numbered_files(folder, count, PER_FOLDER):
        size = rng.randint(0, MAX_NBYTES)
        if rng.randrange(8) == 0:
            data = rng.randbytes(size)
            name = f"f{i:06d}.bin"
        else:
            start = rng.randrange(len(pool) - MAX_NBYTES)
            data = pool[start:start + size]
            name = f"f{i:06d}.txt"
        with open(os.path.join(sub, name), "wb") as f:
            f.write(data)


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("tiny", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
