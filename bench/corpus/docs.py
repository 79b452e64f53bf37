#!/usr/bin/env python3
"""Builds the "docs" corpus: a copy of the package documentation and the C
headers that Debian installs (/usr/share/doc and /usr/include): many small
text files (some already gzip-compressed changelogs), about 260 MB here.

    docs.py OUT [--scale S]

The copy keeps the corpus stable while packages come and go. Only regular
files are copied; symbolic links (and anything else that is not a regular
file) are skipped, so every packer sees the same files whether or not it
follows links. Files get fresh modification times (plain copies), so no
packer leaves out a file for an old date. With --scale S < 1 a fixed,
evenly spread sample of about S of the files is copied (chosen by a hash of
the path, so the same S gives the same sample).
"""
import os
import shutil
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
SOURCES = ["/usr/share/doc", "/usr/include"]


def fill(folder, scale):
    for source in SOURCES:
        if not os.path.isdir(source):
            sys.exit(f"docs corpus: {source} is missing")
        top = os.path.join(folder, source.strip("/").replace("/", "_"))
        for here, dirs, names in os.walk(source):
            dirs.sort()
            rel = os.path.relpath(here, source)
            for name in sorted(names):
                src = os.path.join(here, name)
                if not stat.S_ISREG(os.lstat(src).st_mode):
                    continue
                if scale < 1 and common.stable_order_key(os.path.join(rel, name)) % 1_000_000 >= scale * 1_000_000:
                    continue
                dest_dir = os.path.join(top, rel)
                os.makedirs(dest_dir, exist_ok=True)
                try:
                    shutil.copyfile(src, os.path.join(dest_dir, name))
                except PermissionError as e:
                    print(f"docs corpus: skipped unreadable {src}: {e}", file=sys.stderr)


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    marker = common.build("docs", VERSION, args.out, args.scale, fill)
    print(marker)


if __name__ == "__main__":
    main()
