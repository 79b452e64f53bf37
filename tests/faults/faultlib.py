"""Shared set-up for the fault tests: the archive tests' modules (imported,
not copied), small file systems mounted for a test, the fault-injecting
tool, and one verdict on an archive.

Mounting needs root (CI runs as root). Where mounting is not possible the
test is skipped with the reason; nothing is ever left mounted: every mount
is undone by the test's cleanup, lazily if a busy file system refuses.
"""

import dataclasses
import errno
import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

_ARCHIVE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "archive")
sys.path.insert(0, os.path.normpath(_ARCHIVE_TESTS))
import packing  # noqa: E402,F401  (re-exported for the tests)
import readers  # noqa: E402,F401
import zipraw  # noqa: E402,F401

PAGE = os.sysconf("SC_PAGE_SIZE")
NO_SPACE = os.strerror(errno.ENOSPC)       # "No space left on device"
READ_ONLY = os.strerror(errno.EROFS)       # "Read-only file system"
PACK_TIMEOUT_S = packing.PACK_TIMEOUT_S


def require_readers():
    missing = readers.missing_tools()
    if missing:
        raise AssertionError(f"ZIP readers missing: {missing}; "
                             "apt-get install unzip 7zip libarchive-tools")


def fault_tool():
    path = os.environ.get("FAULT_PACK")
    if not path:
        raise unittest.SkipTest("FAULT_PACK (the fault_pack tool) is not set; run through CTest")
    return path


def require_root(what):
    if os.geteuid() != 0:
        raise unittest.SkipTest(f"{what} needs root (mount); running as uid {os.geteuid()}")


def mount(test, target, *args):
    """Runs `mount *args target` and undoes it at the test's cleanup; skips
    the test with mount's own words when mounting is refused."""
    require_root("mounting a file system")
    if shutil.which("mount") is None:
        raise unittest.SkipTest("no mount command (util-linux)")
    r = subprocess.run(["mount", *args, target], capture_output=True, text=True)
    if r.returncode != 0:
        raise unittest.SkipTest(f"cannot mount here: mount {' '.join(args)}: {r.stderr.strip()}")
    test.addCleanup(unmount, target)


def unmount(target):
    if subprocess.run(["umount", target], capture_output=True).returncode != 0:
        subprocess.run(["umount", "-l", target], capture_output=True)


def mount_tmpfs(test, target, size_nbytes, read_only=False):
    os.makedirs(target, exist_ok=True)
    options = f"size={size_nbytes},mode=0755" + (",ro" if read_only else "")
    mount(test, target, "-t", "tmpfs", "-o", options, "tmpfs")


def free_pages(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize // PAGE


def fill_to(folder, pages_left, name="enchimento.bin"):
    """Writes a file into folder so that exactly pages_left pages stay free."""
    filler = os.path.join(folder, name)
    with open(filler, "wb") as f:
        f.write(bytes((free_pages(folder) - pages_left) * PAGE))
    left = free_pages(folder)
    if left != pages_left:
        raise AssertionError(f"filler left {left} pages free, wanted {pages_left}")
    return filler


@dataclasses.dataclass
class FaultRun:
    rc: int
    report: dict
    stderr: bytes

    @property
    def skipped(self):
        return [s["name"] for s in self.report["skipped"]]

    def reason(self, name):
        return {s["name"]: s["reason"] for s in self.report["skipped"]}.get(name)

    def cause(self, name):
        return {s["name"]: s["cause"] for s in self.report["skipped"]}.get(name)

    def describe(self):
        return f"exit {self.rc}\nreport: {self.report}\nstderr: {self.stderr.decode('utf-8', 'replace')}"


def run_fault(source, archive, *, at_open=(), at_read=(), subfolders=True, threads=None,
              readers=None, fat_limit=None, timeout_s=PACK_TIMEOUT_S):
    """Runs fault_pack. at_open: [(name, action)]; at_read: [(name, offset, action)];
    fat_limit: the bytes a FAT destination is taken to hold at most."""
    cmd = [fault_tool()] + ([] if subfolders else ["--no-subfolders"])
    if threads:
        cmd += ["--threads", str(threads)]
    if readers:
        cmd += ["--readers", str(readers)]
    if fat_limit:
        cmd += ["--fat-limit", str(fat_limit)]
    for name, action in at_open:
        cmd += ["--at-open", name, action]
    for name, offset, action in at_read:
        cmd += ["--at-read", name, str(offset), action]
    cmd += [os.fspath(source), os.fspath(archive)]
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout_s)
    except subprocess.TimeoutExpired as e:
        raise AssertionError(f"fault_pack still running after {timeout_s} s: {cmd}") from e
    report = json.loads(r.stdout) if r.returncode == 0 else None
    run = FaultRun(r.returncode, report, r.stderr)
    if r.returncode != 0:
        raise AssertionError(f"fault_pack could not run the case: {run.describe()}")
    return run


def archive_problems(archive, want, readers_used=readers.ALL, extract_into=None):
    """Everything wrong with an archive that must hold exactly `want`
    ([(entry name bytes, path)], in order): its records, each entry against
    its file (bytes, CRC, time, mode), every reader's test and listing, and,
    with extract_into, every reader's extraction."""
    arc = zipraw.read_archive(archive)
    problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
    problems += readers.test_problems(archive, readers_used)
    problems += packing.name_listing_problems(archive, [n for n, _ in want], readers_used)
    if extract_into is not None:
        problems += packing.extraction_problems(archive, want, extract_into, readers_used)
    return problems


class FaultTest(unittest.TestCase):
    """A private temporary folder per test (made accessible again and removed
    at the end, mounts undone first: cleanups run last-in first-out)."""

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="faults-")
        self.addCleanup(remove_tree, self.tmp)

    def folder(self, *parts):
        path = os.path.join(self.tmp, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def assertSound(self, archive, want, **kwargs):
        problems = archive_problems(archive, want, **kwargs)
        self.assertEqual([], problems, "\n".join(problems))

    def assertUnchanged(self, folder, before):
        self.assertEqual(before, snapshot(folder), f"{folder} changed")


def snapshot(folder):
    """{name: (kind, content)} of a folder's entries, one level deep."""
    out = {}
    for name in os.listdir(folder):
        path = os.path.join(folder, name)
        if os.path.islink(path):
            out[name] = ("link", os.readlink(path))
        elif os.path.isdir(path):
            out[name] = ("folder", tuple(sorted(os.listdir(path))))
        else:
            with open(path, "rb") as f:
                out[name] = ("file", f.read())
    return out


def remove_tree(path):
    for top, dirs, _ in os.walk(path):
        for d in dirs:
            full = os.path.join(top, d)
            if not os.path.islink(full):
                try:
                    os.chmod(full, 0o755)
                except OSError:
                    pass  # a read-only mount: removed with it
    shutil.rmtree(path, ignore_errors=True)
