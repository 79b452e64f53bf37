"""The destination folder fails the job: a full disk, a read-only file
system, the folder deleted or renamed during the job, a job killed while it
writes. Real file systems are mounted for the
test (small tmpfs, read-only bind mounts), and pack_folder runs as the program
would.

What must hold: the failure with the platform's own text; nothing under the
archive's name; no temporary file left by a job that reported; nothing the
user already had in the folder changed; a job killed dead leaves nothing
(where the file system has no unnamed files: at most one file, whose name
marks it as incomplete).
"""

import errno
import math
import os
import random
import shlex
import shutil
import signal
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import packing  # noqa: E402


def setUpModule():
    faultlib.require_readers()
    packing.tool()


def build_source(src):
    """Incompressible data (so that the archive's size is known before the
    job, and large enough for several flushes of the writer's buffer), and
    many long names, so that the central directory spans several pages."""
    rng = random.Random(5)
    for i in range(3):
        packing.write(os.path.join(src, f"dados-{i}.bin"), rng.randbytes(700_000 + i * 4099))
    for i in range(300):
        packing.write(os.path.join(src, "muitos", f"ficheiro-com-um-nome-longo-o-bastante-{i:04d}.txt"),
                      b"%d\n" % i)


class DiskFullTest(faultlib.FaultTest):
    """The destination fills up at several points of the job: before the
    first byte, in the middle of the data, on the last page (the central
    directory and end records), and with exactly enough room (success)."""

    def test_disk_full(self):
        src = self.folder("src")
        build_source(src)
        want = packing.listing(src)
        # The archive's size, from the same job on a roomy disk: the bytes do
        # not depend on where the archive goes.
        reference = os.path.join(self.folder("ref"), "x.zip")
        run = packing.run_pack(src, reference)
        self.assertEqual(0, run.rc, run.describe())
        needed = math.ceil(os.path.getsize(reference) / faultlib.PAGE)

        def leftover_and_users_archive(dest):
            packing.write(os.path.join(dest, "x.zip"), b"an archive the user already had\n")
            packing.write(os.path.join(dest, "x.zip.part"), b"PK\x03\x04 left by a killed job\n")

        cases = [  # (name, pages free when the job starts, what the folder holds, succeeds)
            ("nothing free", 0, None, False),
            ("one page", 1, None, False),
            ("a quarter of the archive", needed // 4, None, False),
            ("half the archive", needed // 2, None, False),
            ("all but three pages", needed - 3, None, False),
            ("all but the last page", needed - 1, None, False),
            ("all but the last page, names taken", needed - 1, leftover_and_users_archive, False),
            ("exactly enough", needed, None, True),
        ]
        for name, pages, prepare, succeeds in cases:
            with self.subTest(case=name, pages=pages, needed=needed):
                mnt = os.path.join(self.tmp, f"mnt-{cases.index((name, pages, prepare, succeeds))}")
                faultlib.mount_tmpfs(self, mnt, (needed + 64) * faultlib.PAGE)
                dest = os.path.join(mnt, "destino")
                os.makedirs(dest)
                if prepare:
                    prepare(dest)
                faultlib.fill_to(mnt, pages)
                before = faultlib.snapshot(dest)
                archive = os.path.join(dest, "x.zip")
                run = packing.run_pack(src, archive)
                if succeeds:
                    self.assertEqual(0, run.rc, run.describe())
                    self.assertEqual(archive, os.path.normpath(run.report["archive"]))
                    self.assertEqual(sorted(list(before) + ["x.zip"]), sorted(os.listdir(dest)))
                    self.assertSound(archive, want, readers_used=("unzip", "python"))
                else:
                    self.assertEqual(1, run.rc, run.describe())
                    text = run.stderr.decode("utf-8", "replace")
                    self.assertIn(faultlib.NO_SPACE, text)
                    # Named by the archive's path, not the temporary one.
                    self.assertTrue(text.rstrip().endswith(": " + archive), text)
                    self.assertUnchanged(dest, before)
                    self.assertEqual(pages, faultlib.free_pages(mnt), "the room the job took is not given back")


class ReadOnlyDestinationTest(faultlib.FaultTest):
    """A destination on a read-only file system: a tmpfs mounted read-only,
    and a folder of the user's seen through a read-only bind mount."""

    def test_read_only_destinations(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")

        def read_only_tmpfs(case):
            mnt = os.path.join(case, "ro-tmpfs")
            faultlib.mount_tmpfs(self, mnt, 1 << 20, read_only=True)
            return mnt

        def read_only_bind(case):
            real = os.path.join(case, "pasta-real")
            packing.write(os.path.join(real, "ja-la-estava.txt"), b"the user's own file\n")
            view = os.path.join(case, "vista")
            os.makedirs(view)
            faultlib.mount(self, view, "--bind", real)
            faultlib.mount(self, view, "-o", "remount,bind,ro")
            return view

        for build in (read_only_tmpfs, read_only_bind):
            with self.subTest(case=build.__name__):
                dest = build(self.folder(build.__name__))
                before = faultlib.snapshot(dest)
                archive = os.path.join(dest, "x.zip")
                run = packing.run_pack(src, archive)
                self.assertEqual(1, run.rc, run.describe())
                text = run.stderr.decode("utf-8", "replace")
                self.assertIn(faultlib.READ_ONLY, text)
                self.assertTrue(text.rstrip().endswith(": " + archive), text)
                self.assertUnchanged(dest, before)


class DestinationChangedTest(faultlib.FaultTest):
    """The user deletes or renames the destination folder while the job
    writes into it (just before the last file is opened): the job cannot
    give the archive its name, and says so."""

    def test_destination_changed_during_the_job(self):
        for change in ("deleted", "renamed"):
            with self.subTest(change=change):
                case = self.folder(change)
                src = os.path.join(case, "src")
                packing.write(os.path.join(src, "a.txt"), b"a\n")
                packing.write(os.path.join(src, "b.bin"), packing.mixed_bytes(1 << 20))
                packing.write(os.path.join(src, "c.txt"), b"c\n")
                last = os.fsdecode(packing.listing(src)[-1][0])
                dest, moved = self.folder(case, "destino"), os.path.join(case, "movido")
                command = (f"rm -rf {shlex.quote(dest)}" if change == "deleted"
                           else f"mv {shlex.quote(dest)} {shlex.quote(moved)}")
                run = faultlib.run_fault(src, os.path.join(dest, "x.zip"), at_open=[(last, "run=" + command)])
                self.assertEqual("failure", run.report["outcome"], run.describe())
                self.assertEqual([last], run.report["fired"])
                self.assertIn(os.strerror(errno.ENOENT), run.report["text"])
                self.assertNotIn(".part", run.report["text"])
                self.assertFalse(os.path.lexists(dest))
                left = os.listdir(moved) if os.path.isdir(moved) else []
                # Nothing that looks finished; the temporary file goes with
                # a renamed folder, and keeps its name that says incomplete.
                self.assertEqual([], [n for n in left if not n.endswith(".part")])
                if left:
                    print(f"\n  destination {change}: left behind {left}", file=sys.stderr)


def default_signals():
    # A job started from a background shell inherits SIGINT ignored; the
    # user's Ctrl-C meets the program's default action.
    for sig in (signal.SIGINT, signal.SIGTERM):
        signal.signal(sig, signal.SIG_DFL)


def archive_being_written(pid, dest):
    """The size of the archive the job `pid` has open in `dest`, named or
    not (an unnamed file shows as "<dest>/#<inode> (deleted)"), or None."""
    fds = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fds):
            try:
                target = os.readlink(os.path.join(fds, fd))
                if target.startswith(dest + os.sep) and os.access(os.path.join(fds, fd), os.W_OK):
                    return os.stat(os.path.join(fds, fd)).st_size
            except OSError:
                continue
    except OSError:
        return None
    return None


class KilledJobTest(faultlib.FaultTest):
    """A job ended by a signal while it writes leaves nothing behind: the
    archive is written without a name until it is complete. (A file system
    without unnamed files gets the ".part" file instead, which a kill
    leaves, with the name that marks it as incomplete.)"""

    def test_killed_while_writing(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        # 8 MiB of random bytes over and over: the repeats lie beyond
        # DEFLATE's reach, so the archive grows as fast as the job reads.
        block = random.Random(2).randbytes(8 << 20)
        with open(os.path.join(src, "grande.bin"), "wb") as f:
            for _ in range(24):
                f.write(block)
        for sig in (signal.SIGKILL, signal.SIGTERM, signal.SIGINT):
            with self.subTest(signal=sig.name):
                dest = self.folder(sig.name)
                archive = os.path.join(dest, "x.zip")
                part = archive + ".part"
                proc = subprocess.Popen([packing.tool(), src, archive], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=default_signals)
                try:
                    # Waits for archive data on disk (past the writer's 1 MiB
                    # buffer), not for a time.
                    while proc.poll() is None and (archive_being_written(proc.pid, dest) or 0) <= (1 << 20):
                        time.sleep(0.005)
                    named = os.path.exists(part)
                    proc.send_signal(sig)
                finally:
                    proc.wait()
                if proc.returncode == 0:
                    self.skipTest("the job finished before the signal")
                self.assertEqual(-sig, proc.returncode)
                if not named:
                    self.assertEqual([], os.listdir(dest), "an unnamed archive leaves nothing")
                    continue
                print(f"\n  {dest}: no unnamed files here, a .part file is used", file=sys.stderr)
                self.assertEqual(["x.zip.part"], os.listdir(dest))
                with open(part, "rb") as f:
                    self.assertEqual(b"PK\x03\x04", f.read(4), "the leftover is not the start of a ZIP archive")


class FatDestinationTest(faultlib.FaultTest):
    """A stick formatted as FAT32, for real: an image made with mkfs.vfat
    and mounted through a loop device. The job knows the file system from
    the destination itself; only the size of its limit is scaled down
    (fault_pack --fat-limit), since a real 4 GiB archive takes minutes. It
    fails with its own kind as the archive is about to pass the limit, and
    leaves nothing on the stick; an archive under the limit is made. Where
    the kernel cannot mount FAT (no vfat module), skipped with mount's words:
    the engine's tests cover the limit through the job's seam."""

    def mount_fat(self):
        faultlib.require_root("mounting a FAT image")
        if not shutil.which("mkfs.vfat"):
            self.skipTest("no mkfs.vfat (Debian: dosfstools)")
        image = os.path.join(self.tmp, "pen.img")
        with open(image, "wb") as f:
            f.truncate(64 << 20)
        subprocess.run(["mkfs.vfat", "-F", "32", "-n", "PEN", image], check=True,
                       capture_output=True)
        mnt = os.path.join(self.tmp, "pen")
        os.makedirs(mnt)
        faultlib.mount(self, mnt, "-t", "vfat", "-o", "loop", image)
        return mnt

    def test_archive_past_the_limit_fails_and_leaves_nothing(self):
        mnt = self.mount_fat()
        src = self.folder("src")
        build_source(src)  # about 2.1 MB that DEFLATE cannot shrink
        for limit, outcome in ((1_000_000, "failure"), (8_000_000, "success")):
            with self.subTest(limit=limit):
                archive = os.path.join(mnt, f"limite-{limit}.zip")
                run = faultlib.run_fault(src, archive, fat_limit=limit)
                self.assertEqual(outcome, run.report["outcome"], run.describe())
                if outcome == "failure":
                    self.assertEqual("destination_limit", run.report["text"], run.describe())
                    self.assertEqual([], os.listdir(mnt), "nothing left on the stick")
                else:
                    self.assertLess(os.path.getsize(archive), limit)
                    os.remove(archive)


if __name__ == "__main__":
    unittest.main(verbosity=2)
