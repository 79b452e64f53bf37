#!/usr/bin/env python3
"""Builds the "compressed" corpus: files that are compressed already, copied
from what the machine holds, about 500 MB in all.

    compressed.py OUT [--scale S]

  packages/  250 MB  Debian packages in apt's cache (/var/cache/apt/archives)
  archives/  120 MB  .jar, .zip, .xz, .bz2, .zst, .lz4, .7z, .tgz files under /usr and /opt
  gzip/       80 MB  .gz files under /usr/share (manual pages, changelogs, ...)
  images/     30 MB  .png, .jpg, .gif, .webp, .svgz under /usr/share and /usr/lib
  fonts/      20 MB  .ttf, .otf, .woff, .woff2, .pfb under /usr/share/fonts

The sizes are budgets: each kind takes the machine's files of that kind in a
fixed pseudo-random order of their paths (so that no single folder fills
it), each one that still fits, until the budget is spent or the files run
out. A file counts only when its first bytes are those of its format (a
".gz" that is not gzip is passed over), so each kind is what it says. Fonts
compress (about 2:1), the rest hardly or not at all: the corpus shows
whether a packer spends effort where DEFLATE gains nothing, and whether it
still compresses what does.

A fresh machine may have less of some kind (apt's cache is often emptied
after installing): the corpus is then smaller, and its marker says how
large it is. The same machine, unchanged, gives the same corpus. Each copy keeps
its path under its kind's folder (gzip/usr/share/man/man1/ls.1.gz) and
gets a fresh modification time.
--scale S multiplies every budget by S.
"""
import os
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
MB = common.MB

GZIP = (b"\x1f\x8b",)
ZIP = (b"PK\x03\x04", b"PK\x05\x06")

# (folder, budget in bytes at scale 1, roots searched, {suffix: magic prefixes})
KINDS = [
    ("packages", 250 * MB, ["/var/cache/apt/archives"], {".deb": (b"!<arch>\n",)}),
    ("archives", 120 * MB, ["/usr", "/opt"], {
        ".jar": ZIP, ".zip": ZIP,
        ".xz": (b"\xfd7zXZ\x00",), ".bz2": (b"BZh",), ".zst": (b"\x28\xb5\x2f\xfd",),
        ".lz4": (b"\x04\x22\x4d\x18",), ".7z": (b"7z\xbc\xaf\x27\x1c",), ".tgz": GZIP,
    }),
    ("gzip", 80 * MB, ["/usr/share"], {".gz": GZIP}),
    ("images", 30 * MB, ["/usr/share", "/usr/lib"], {
        ".png": (b"\x89PNG\r\n\x1a\n",), ".jpg": (b"\xff\xd8\xff",), ".jpeg": (b"\xff\xd8\xff",),
        ".gif": (b"GIF87a", b"GIF89a"), ".webp": (b"RIFF",), ".svgz": GZIP,
    }),
    ("fonts", 20 * MB, ["/usr/share/fonts"], {
        ".ttf": (b"\x00\x01\x00\x00", b"true"), ".otf": (b"OTTO",),
        ".woff": (b"wOFF",), ".woff2": (b"wOF2",), ".pfb": (b"\x80\x01",),
    }),
]


def candidates(roots, magic_by_suffix):
    """[(path, size)] of the regular files under roots (links not followed)
    whose suffix is listed and whose first bytes are its format's."""
    out = []
    for root in roots:
        for here, dirs, names in os.walk(root):
            dirs.sort()
            for name in sorted(names):
                magics = magic_by_suffix.get(os.path.splitext(name)[1].lower())
                if not magics:
                    continue
                path = os.path.join(here, name)
                try:
                    st = os.lstat(path)
                    if not stat.S_ISREG(st.st_mode) or st.st_size == 0:
                        continue
                    with open(path, "rb") as f:
                        head = f.read(16)
                except OSError:
                    continue
                if any(head.startswith(m) for m in magics):
                    out.append((path, st.st_size))
    return out


def choose(files, budget):
    """The files taken for a budget: in a fixed shuffled order of their
    paths, each one that still fits."""
    chosen, left = [], budget
    for path, size in sorted(files, key=lambda f: (common.stable_order_key(f[0]), f[0])):
        if size <= left:
            chosen.append(path)
            left -= size
    return sorted(chosen)


def fill(folder, scale):
    for kind, budget, roots, magic_by_suffix in KINDS:
        chosen = choose(candidates(roots, magic_by_suffix), int(budget * scale))
        total = 0
        for path in chosen:
            dest = os.path.join(folder, kind, path.lstrip("/"))
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copyfile(path, dest)
            total += os.path.getsize(dest)
        print(f"compressed corpus: {kind}: {len(chosen)} files, {total / MB:.1f} MB",
              file=sys.stderr)


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("compressed", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
