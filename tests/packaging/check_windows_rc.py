"""The Windows resource script of tolvane-pack.exe compiles with MinGW's
windres, and the compiled resources hold the icon group with every size of
ornelle.ico, the application manifest (id 1), and the version block with the
project's version. (The Windows build reads the manifest back from the exe
itself: tests/windows_app/pe_resources.py.)"""

import argparse
import pathlib
import re
import subprocess
import sys
import tempfile


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--windres", required=True)
    p.add_argument("--rc", required=True, type=pathlib.Path)
    p.add_argument("--version", required=True)
    args = p.parse_args()

    with tempfile.TemporaryDirectory(prefix="tolvane-rc-") as tmp:
        res = pathlib.Path(tmp) / "tolvane-pack.res"
        steps = ([args.windres, "-i", args.rc, "-o", res, "-O", "coff"],
                 [args.windres, "-i", res, "-J", "coff", "-O", "rc"])
        for cmd in steps:
            proc = subprocess.run([str(c) for c in cmd], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True, timeout=300)
            if proc.returncode != 0:
                sys.exit("FAIL: %s\n%s" % (" ".join(map(str, cmd)), proc.stderr))
        dump = proc.stdout

    major, minor, patch = args.version.split(".")
    failures = []
    if not re.search(r'"IDI_ICON1" 14 /\* RT_GROUP_ICON \*/', dump):
        failures.append("no icon group IDI_ICON1")
    if not re.search(r"^1 24 /\* RT_MANIFEST \*/", dump, re.M) or "asInvoker" not in dump:
        failures.append("no application manifest with id 1")
    if "Has 7 elements" not in dump:
        failures.append("the icon group does not hold the 7 sizes of ornelle.ico")
    if not re.search(r"FILEVERSION %s, %s, %s, 0" % (major, minor, patch), dump):
        failures.append("FILEVERSION is not %s" % args.version)
    if '"ProductVersion", "%s"' % args.version not in dump:
        failures.append("ProductVersion is not %s" % args.version)
    if failures:
        sys.exit("FAIL: " + "; ".join(failures) + "\n" + dump[-2000:])
    print("PASS")


if __name__ == "__main__":
    main()
