#!/usr/bin/env python3
"""Builds the "big" corpus: one file of 5 GiB (5 x 2**30 bytes), for the
peak memory of packing a single huge file.

    big.py OUT [--scale S]

The file is a 64 MiB block repeated: half English-like text, half random
bytes, generated from fixed seeds. DEFLATE sees only 32 KiB back, so the
repeats cost as much to compress as new data, and the file really occupies
its 5 GiB on disk (it is not sparse: a sparse file reads as zeros, which
compress far faster than real data and would hide a pipeline whose reader
outruns its compressors). --scale S makes the file S x 5 GiB.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
FULL_NBYTES = 5 << 30
BLOCK_NBYTES = 64 << 20


def fill(folder, scale):
    half = BLOCK_NBYTES // 2
    block = common.pseudo_text(half, seed=11) + b"".join(common.random_bytes(half, seed=12))
    left = int(FULL_NBYTES * scale)
    with open(os.path.join(folder, "big.bin"), "wb") as out:
        while left > 0:
            n = min(left, len(block))
            out.write(block[:n])
            left -= n


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("big", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
