"""Shared helpers for the corpus builders in this folder.

A corpus is a folder built once and reused: the builder fills
"<out>.building", then the folder is renamed to <out> and a marker file
"<out>.done" (JSON, beside the folder so that no packer ever sees it) records
what was built: the builder's name and version, the scale, and the count and
total bytes of the regular files. A corpus is reused only when its marker
matches the request; anything else is rebuilt from scratch.

Sizes are bytes; "MB" in these scripts means 10**6 bytes.
Everything here is single-threaded and deterministic: the same machine and
the same scale give the same corpus.
"""

import argparse
import itertools
import json
import os
import random
import shutil
import stat
import sys
import zlib

MB = 10**6


def parse_args(description):
    """The command line every builder shares: OUT and --scale."""
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("out", help="folder to build (reused if already built)")
    parser.add_argument("--scale", type=float, default=1.0,
                        help="fraction of the full size (default 1; e.g. 0.01 for a quick check)")
    args = parser.parse_args()
    if not 0 < args.scale <= 1:
        parser.error("--scale must be in (0, 1]")
    return args


def tree_totals(root):
    """(count, bytes) of the regular files under root; links are not followed."""
    count = total = 0
    for folder, _dirs, names in os.walk(root):
        for name in names:
            st = os.lstat(os.path.join(folder, name))
            if stat.S_ISREG(st.st_mode):
                count += 1
                total += st.st_size
    return count, total


def build(name, version, out, scale, fill):
    """Builds the corpus `name` at `out` with fill(folder, scale), or reuses it.

    Returns the marker's content (a dict). Failures raise; a half-built
    folder is left as "<out>.building" and removed by the next attempt."""
    out = os.path.abspath(out)
    marker_path = out + ".done"
    wanted = {"corpus": name, "version": version, "scale": scale}
    if os.path.isdir(out) and os.path.isfile(marker_path):
        with open(marker_path, encoding="utf-8") as f:
            marker = json.load(f)
        if all(marker.get(k) == v for k, v in wanted.items()):
            return marker
    if os.path.exists(marker_path):
        os.remove(marker_path)
    for stale in (out, out + ".building"):
        if os.path.exists(stale):
            shutil.rmtree(stale)
    building = out + ".building"
    os.makedirs(building)
    print(f"building corpus {name} (scale {scale:g}) in {out} ...", file=sys.stderr, flush=True)
    fill(building, scale)
    os.rename(building, out)
    count, total = tree_totals(out)
    marker = dict(wanted, files=count, bytes=total)
    with open(marker_path + ".tmp", "w", encoding="utf-8") as f:
        json.dump(marker, f)
    os.rename(marker_path + ".tmp", marker_path)
    return marker


def numbered_files(folder, count, per_folder):
    """Yields (i, subfolder) for files 0 .. count - 1, per_folder of them in
    each of the subfolders d000, d001, ... of folder, each made before its
    first file."""
    for i in range(count):
        sub = os.path.join(folder, f"d{i // per_folder:03d}")
        if i % per_folder == 0:
            os.makedirs(sub)
        yield i, sub


def stable_order_key(text):
    """A deterministic pseudo-random sort key for a name (a fixed shuffle)."""
    return zlib.crc32(text.encode("utf-8", "surrogateescape"))


def pseudo_text(nbytes, seed):
    """nbytes of deterministic English-like text: words from a fixed random
    vocabulary with Zipf-like frequencies, spaces, punctuation and lines.
    It compresses with DEFLATE roughly as prose does (about 1:2.5-3)."""
    rng = random.Random(seed)
    letters = "etaoinshrdlcumwfgypbvkjxqz"
    letter_weights = [12, 9, 8, 7.5, 7, 6.7, 6.3, 6, 5.9, 4.3, 4, 2.8, 2.8, 2.4,
                      2.4, 2.2, 2, 2, 1.9, 1.5, 1, 0.8, 0.2, 0.2, 0.1, 0.1]
    vocab = []
    for _ in range(8000):
        length = min(12, max(1, int(rng.expovariate(1 / 5)) + 1))
        vocab.append("".join(rng.choices(letters, letter_weights, k=length)))
    cum_weights = list(itertools.accumulate(1 / (rank + 1) for rank in range(len(vocab))))
    parts = []
    size = 0
    while size < nbytes:
        words = rng.choices(vocab, cum_weights=cum_weights, k=rng.randint(4, 14))
        line = " ".join(words) + rng.choice([".", ",", ";", ":", ""]) + "\n"
        parts.append(line)
        size += len(line)
    return "".join(parts).encode("ascii")[:nbytes]


def random_bytes(nbytes, seed, block=1 << 20):
    """Yields nbytes of deterministic incompressible bytes in blocks."""
    rng = random.Random(seed)
    left = nbytes
    while left > 0:
        n = min(block, left)
        yield rng.randbytes(n)
        left -= n
