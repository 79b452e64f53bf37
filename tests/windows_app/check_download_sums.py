#!/usr/bin/env python3
"""The SHA-256 sums the Windows build writes beside its downloads: one line
per file the build made (the installer and the portable ZIP, no other), in
the form `sha256sum -b` writes ("<64 lowercase hex> *<name>", LF line
ends), and `sha256sum -c` passes on it in the folder that holds them, as it
would for a user who downloaded the three files into one folder.
"""
import argparse
import pathlib
import re
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402

LINE = re.compile(rb"([0-9a-f]{64}) \*([^\r\n/\\]+)\n")


def body():
    p = argparse.ArgumentParser()
    p.add_argument("--sums", required=True, type=pathlib.Path)
    p.add_argument("--made", required=True, type=pathlib.Path, nargs="+",
                   help="the files the build made for users to download")
    args = p.parse_args()
    pkgtest.require_tools("sha256sum")
    check(args.sums.is_file(), "no sums file at %s" % args.sums)
    data = args.sums.read_bytes()
    lines = data.splitlines(keepends=True)
    bad = [line for line in lines if not LINE.fullmatch(line)]
    check(not bad, "lines not as sha256sum -b writes them: %r" % bad)
    names = [LINE.fullmatch(line).group(2).decode() for line in lines]
    want = [made.name for made in args.made]
    check(sorted(names) == sorted(want) and len(set(names)) == len(names),
          "the sums name %s, not the files the build made %s" % (names, want))
    for made in args.made:
        check(made.parent == args.sums.parent, "%s is not beside %s" % (made, args.sums.name))
    proc = subprocess.run(["sha256sum", "--check", "--strict", args.sums.name],
                          cwd=args.sums.parent, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=pkgtest.TOOL_TIMEOUT_S)
    out = proc.stdout.decode(errors="replace")
    check(proc.returncode == 0, "sha256sum --check failed:\n%s" % out)
    print(out.strip())


if __name__ == "__main__":
    pkgtest.main(body)
