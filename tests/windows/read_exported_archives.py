#!/usr/bin/env python3
"""Reads again, on the Linux side, every archive the Windows tests wrote
under Wine and handed off (see zip_check.h).

usage: read_exported_archives.py FOLDER [UNZIP]

For each FOLDER/<name>.zip with its <name>.names (the entry names as the
Windows-side reader found them, one per line, raw bytes):
  - Python's zipfile opens it and testzip() finds every CRC right;
  - the entry names are the same bytes, in the same order;
  - a name that is not ASCII carries general-purpose flag bit 11 (UTF-8) and
    an ASCII name does not;
  - Info-ZIP's "unzip -t" (when UNZIP is given) tests it too.
A run of a subset of the tests may hand off nothing; that is not a failure.
"""
import pathlib
import subprocess
import sys
import zipfile


def stored_name(info):
    return info.filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437")


def check(archive, unzip):
    expected = archive.with_suffix(".names").read_bytes().split(b"\n")[:-1]
    problems = []
    with zipfile.ZipFile(archive) as z:
        bad = z.testzip()
        if bad is not None:
            problems.append(f"zipfile: bad CRC in {bad!r}")
        infos = z.infolist()
        names = [stored_name(i) for i in infos]
        if names != expected:
            problems.append(f"zipfile names {names!r} != Windows-side names {expected!r}")
        for i, raw in zip(infos, names):
            utf8_flag = bool(i.flag_bits & 0x800)
            if utf8_flag != (not raw.isascii()):
                problems.append(f"flag bit 11 is {utf8_flag} for {raw!r}")
    if unzip:
        run = subprocess.run([unzip, "-tq", str(archive)], capture_output=True, text=True)
        if run.returncode != 0:
            problems.append(f"unzip -t: {run.stdout}{run.stderr}")
    return problems


def main():
    folder = pathlib.Path(sys.argv[1])
    unzip = sys.argv[2] if len(sys.argv) > 2 else None
    archives = sorted(folder.glob("*.zip")) if folder.is_dir() else []
    failed = 0
    for archive in archives:
        for problem in check(archive, unzip):
            print(f"{archive.name}: {problem}")
            failed += 1
    readers = "zipfile and unzip -t" if unzip else "zipfile"
    print(f"{len(archives)} archives written under Wine read on Linux with {readers}; "
          f"{failed} problems")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
