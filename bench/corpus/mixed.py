#!/usr/bin/env python3
"""Builds the "mixed" corpus: three large files, 700 MB in all.

    mixed.py OUT [--scale S]

  libraries.bin  300 MB  shared libraries of the machine
                         (/usr/lib/x86_64-linux-gnu/*.so*, regular files only,
                         in a fixed shuffled order, so that no single big
                         library dominates), concatenated
  random.bin     200 MB  deterministic pseudo-random bytes (incompressible)
  text.txt       200 MB  the C headers and the uncompressed package
                         documentation, concatenated

A source that is shorter than its share is used again from its start (DEFLATE
sees only 32 KiB back, so a repeat compresses like new data). --scale S
multiplies every size by S.
"""
import glob
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
MB = common.MB
COMPRESSED_SUFFIXES = (".gz", ".bz2", ".xz", ".zst", ".zip", ".png", ".jpg", ".gif", ".pdf")


def regular_files(paths):
    return [p for p in paths if stat.S_ISREG(os.lstat(p).st_mode)]


def library_files():
    paths = regular_files(glob.glob("/usr/lib/x86_64-linux-gnu/*.so*"))
    return sorted(paths, key=lambda p: (common.stable_order_key(p), p))


def text_files():
    """Plain text files: headers first, then documentation that is neither
    compressed nor binary (no NUL byte in its first 4 KiB)."""
    out = []
    for root in ("/usr/include", "/usr/share/doc"):
        for here, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                path = os.path.join(here, name)
                if name.endswith(COMPRESSED_SUFFIXES) or not stat.S_ISREG(os.lstat(path).st_mode):
                    continue
                try:
                    with open(path, "rb") as f:
                        if b"\0" in f.read(4096):
                            continue
                except OSError:
                    continue
                out.append(path)
    return out


def concatenate(dest, sources, nbytes):
    """Writes exactly nbytes to dest from the sources in turn, again from
    the first when they run out."""
    if not sources:
        sys.exit(f"mixed corpus: nothing to fill {dest} with")
    left = nbytes
    with open(dest, "wb") as out:
        while left > 0:
            wrote_any = False
            for path in sources:
                if left == 0:
                    break
                try:
                    with open(path, "rb") as f:
                        data = f.read(left)
                except OSError:
                    continue
                out.write(data)
                left -= len(data)
                wrote_any = wrote_any or bool(data)
            if not wrote_any:
                sys.exit(f"mixed corpus: the sources for {dest} are all empty or unreadable")


def fill(folder, scale):
    concatenate(os.path.join(folder, "libraries.bin"), library_files(), int(300 * MB * scale))
    with open(os.path.join(folder, "random.bin"), "wb") as out:
        for block in common.random_bytes(int(200 * MB * scale), seed=20240501):
            out.write(block)
    concatenate(os.path.join(folder, "text.txt"), text_files(), int(200 * MB * scale))


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("mixed", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
