"""Shared helpers of the packaging tests: arguments, running tools, installing.

Every check that fails raises TestFailure with a message that says what was
expected and what was found; main() turns it into exit code 1.
"""

import argparse
import os
import pathlib
import shutil
import subprocess
import sys

# Where the program and its resource folder go under the install prefix; the
# program itself looks for ../share/tolvane-pack from its own folder.
BIN_NAME = "tolvane-pack"
RESOURCE_DIR = "share/tolvane-pack"
ICON_NAME = "ornelle.ico"

# No single tool call should take long; a hung one fails the test instead of
# stalling CI.
TOOL_TIMEOUT_S = 300


class TestFailure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise TestFailure(message)


def parse_args(extra=None):
    p = argparse.ArgumentParser()
    p.add_argument("--build-dir", required=True, type=pathlib.Path)
    p.add_argument("--app-id", required=True)
    p.add_argument("--source-ico", required=True, type=pathlib.Path)
    p.add_argument("--cmake", default="cmake")
    p.add_argument("--cpack", default="cpack")
    if extra:
        extra(p)
    return p.parse_args()


def require_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    check(not missing, "tools not installed: " + ", ".join(missing))


def run(cmd, env=None, cwd=None):
    """Runs cmd, returns its stdout; a non-zero exit is a failure that shows
    the command's own output."""
    proc = subprocess.run([str(c) for c in cmd], env=env, cwd=cwd,
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                          text=True, timeout=TOOL_TIMEOUT_S)
    check(proc.returncode == 0,
          "%s exited with %d\n--- stdout\n%s--- stderr\n%s"
          % (" ".join(map(str, cmd)), proc.returncode, proc.stdout, proc.stderr))
    return proc.stdout


def install(args, prefix, destdir=None):
    """`cmake --install` of the build tree into prefix (under destdir when
    given). Returns the folder that holds the installed tree."""
    env = dict(os.environ)
    env.pop("DESTDIR", None)
    if destdir is not None:
        env["DESTDIR"] = str(destdir)
    run([args.cmake, "--install", args.build_dir, "--prefix", prefix], env=env)
    if destdir is None:
        return pathlib.Path(prefix)
    return pathlib.Path(str(destdir) + str(prefix))


def expected_files(app_id):
    """Every file the packaged form holds on Linux, relative to the prefix."""
    return {
        "bin/" + BIN_NAME,
        RESOURCE_DIR + "/" + ICON_NAME,
        "share/applications/%s.desktop" % app_id,
        "share/icons/hicolor/256x256/apps/%s.png" % app_id,
        "share/icons/hicolor/scalable/apps/%s.svg" % app_id,
        "share/metainfo/%s.metainfo.xml" % app_id,
    }


def main(body):
    try:
        body()
    except TestFailure as e:
        print("FAIL: " + str(e), file=sys.stderr)
        sys.exit(1)
    print("PASS")
