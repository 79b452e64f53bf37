"""Source files that are not what the listing saw by the time the job reaches
them: swapped for something else just before they are opened, unlinked or
replaced while they are read, gone with their disk (through fault_pack, at a
precise moment), and written by another process while the job runs (real
processes, whatever the timing). Links that loop, and links to folders above
them.

Each file is either archived whole and consistent (its entry holds exactly
bytes the file had, with a matching CRC) or named as not added; the archive
stays sound for every reader; the job never hangs on what it meets.
"""

import errno
import itertools
import os
import random
import shlex
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import packing, zipraw  # noqa: E402

CHUNK = 1 << 20  # the pipeline reads files in chunks of this size


def setUpModule():
    faultlib.require_readers()
    faultlib.fault_tool()


def entry_bytes(archive, name):
    arc = zipraw.read_archive(archive)
    problems, data = zipraw.inflate_problems(arc, arc.entry(name), keep_nbytes=1 << 40)
    if problems:
        raise AssertionError("\n".join(problems))
    return data


class SwappedBeforeOpenTest(faultlib.FaultTest):
    """Listed as a regular file, something else by the time it is opened.
    Special files are still never opened: a FIFO or an endless device would
    hang the job. A link in its place is never followed, wherever it leads
    (outside the source, a device): the file is named as no longer what was
    listed. Another regular file renamed over it is what its name holds now,
    and is archived as it is. The same for a large file, examined when
    opened, and a small one, opened without being examined (the listing has
    just looked at it) and examined once read."""

    def test_swaps_before_open(self):
        cases = [  # (action, added, what the entry then holds)
            ("fifo", False, None),
            ("folder", False, None),
            ("loop", False, None),
            ("link=/dev/zero", False, None),
            ("link=/dev/urandom", False, None),
            ("link=../fora.txt", False, None),
            ("replace", True, b"substituido\n"),
            ("resize=0", True, b""),
        ]
        for (action, added, content), victim_nbytes in itertools.product(cases, (3 * CHUNK, 1000)):
            with self.subTest(action=action, victim_nbytes=victim_nbytes):
                case = self.folder(action.replace("/", "_"), str(victim_nbytes))
                src = os.path.join(case, "src")
                packing.write(os.path.join(src, "a_primeiro.txt"), b"primeiro\n")
                packing.write(os.path.join(src, "b_alvo.txt"), packing.mixed_bytes(victim_nbytes, seed=4))
                packing.write(os.path.join(src, "c_ultimo.txt"), b"ultimo\n")
                packing.write(os.path.join(case, "fora.txt"), b"fora da pasta\n")
                listed = [n for n, _ in packing.listing(src)]  # the order the job sees
                archive = os.path.join(self.folder(case, "out"), "x.zip")
                run = faultlib.run_fault(src, archive, at_open=[("b_alvo.txt", action)], threads=3,
                                         timeout_s=120)
                self.assertEqual("success", run.report["outcome"], run.describe())
                self.assertEqual(["b_alvo.txt"], run.report["fired"])
                self.assertEqual(3, run.report["files"])
                if added:
                    self.assertEqual([], run.skipped)
                    self.assertEqual(content, entry_bytes(archive, b"b_alvo.txt"))
                    want = [(n, os.path.join(os.fsencode(src), n)) for n in listed]
                else:
                    self.assertEqual(["b_alvo.txt"], run.skipped)
                    if action == "loop" or action.startswith("link="):
                        self.assertEqual("not_as_listed", run.cause("b_alvo.txt"), run.describe())
                    want = [(n, os.path.join(os.fsencode(src), n)) for n in listed if n != b"b_alvo.txt"]
                self.assertEqual(len(want), run.report["added"])
                self.assertSound(archive, want, readers_used=("unzip", "7zz", "python", "bsdtar-pipe"))


class SwappedFolderTest(faultlib.FaultTest):
    """A folder of the source renamed away and a link to a folder outside it
    put in its place, between the listing and the read, the outside folder
    holding files of the same names (another folder, or /dev with a device of
    that name). The job never reads through the link: a file not yet open
    then is named as no longer what was listed; one already open (the swap
    at its first read) is the listed file, archived with its own bytes.
    Neither the outside files' bytes nor a device's ever get in. Small files
    are opened without being examined, large ones examined; a file of the
    same folder listed after the victim may have been read before the swap
    (by the reading ahead) or after it: archived as listed, or named."""

    def test_folder_swapped_for_a_link(self):
        for target, moment, victim_nbytes in itertools.product(
                ("outside", "/dev"), ("open", "read"), (1000, 3 * CHUNK)):
            with self.subTest(target=target, moment=moment, victim_nbytes=victim_nbytes):
                case = self.folder(target.strip("/"), moment, str(victim_nbytes))
                src = os.path.join(case, "src")
                victim = "urandom" if target == "/dev" else "b_alvo.bin"
                packing.write(os.path.join(src, "a_primeiro.txt"), b"primeiro\n")
                packing.write(os.path.join(src, "sub", victim), packing.mixed_bytes(victim_nbytes, seed=5))
                packing.write(os.path.join(src, "sub", "w_depois.txt"), b"depois\n")
                packing.write(os.path.join(src, "z_ultimo.txt"), b"ultimo\n")
                outside = target
                if target == "outside":
                    outside = os.path.join(case, "fora")
                    packing.write(os.path.join(outside, victim), b"fora da pasta\n" * 100)
                    packing.write(os.path.join(outside, "w_depois.txt"), b"fora\n")
                listed = packing.listing(src)
                sub = os.path.join(src, "sub")
                swap = ("run=" + shlex.join(["mv", sub, sub + ".antes"]) + " && "
                        + shlex.join(["ln", "-s", outside, sub]))
                name = "sub/" + victim
                archive = os.path.join(self.folder(case, "out"), "x.zip")
                if moment == "open":
                    run = faultlib.run_fault(src, archive, at_open=[(name, swap)], threads=3)
                else:
                    run = faultlib.run_fault(src, archive, at_read=[(name, 0, swap)], threads=3)
                self.assertEqual("success", run.report["outcome"], run.describe())
                self.assertEqual([name], run.report["fired"])
                self.assertTrue(os.path.islink(sub))
                if moment == "open":
                    self.assertEqual(name, run.skipped[0], run.describe())
                self.assertTrue(set(run.skipped) <= {name, "sub/w_depois.txt"}, run.describe())
                for skipped in run.skipped:
                    self.assertEqual("not_as_listed", run.cause(skipped), run.describe())
                # Every entry holds its file as listed: the folder renamed away.
                want = [(n, p.replace(os.fsencode(sub) + b"/", os.fsencode(sub) + b".antes/"))
                        for n, p in listed if os.fsdecode(n) not in run.skipped]
                self.assertEqual(len(want), run.report["added"])
                self.assertSound(archive, want, readers_used=("unzip", "python"))


class ChangedWhileReadTest(faultlib.FaultTest):
    """A file changed between two reads of the same job. An unlinked file, or
    one an editor replaced by renaming a new file over it, is still the open
    file: its old bytes are archived whole. A file cut exactly at a chunk
    boundary ends early with nothing wrong in any single read: it must be
    noticed and left out. A file that grows is archived as it has become.
    The same whether the file is deflated or stored (random bytes), read
    whole or (over 4 MiB) in chunks."""

    def test_changes_between_reads(self):
        rng = random.Random(9)
        contents = [  # (what, the file's bytes)
            ("deflated, whole", packing.mixed_bytes(3 * CHUNK + 5, seed=9)),
            ("stored, whole", rng.randbytes(3 * CHUNK + 5)),
            ("stored, in chunks", rng.randbytes(5 * CHUNK + 3)),
        ]
        for what, original in contents:
            cases = [  # (action at the second chunk, added, with the bytes it has when the job ends)
                ("remove", True, False),
                ("replace", True, False),
                (f"resize={CHUNK}", False, False),
                (f"resize={len(original) + CHUNK // 2 + 7}", True, True),  # still under 4 MiB
            ]
            for action, added, as_it_ends in cases:
                with self.subTest(content=what, action=action):
                    case = self.folder(what.replace(", ", "-"), action.replace("=", "-"))
                    src = os.path.join(case, "src")
                    packing.write(os.path.join(src, "a_primeiro.txt"), b"primeiro\n")
                    victim = os.path.join(src, "b_alvo.bin")
                    packing.write(victim, original)
                    packing.write(os.path.join(src, "c_ultimo.txt"), b"ultimo\n")
                    # The file as it was, with its time and mode, to judge the entry by.
                    as_listed = os.path.join(case, "b_alvo.bin")
                    shutil.copy2(victim, as_listed)
                    listed = packing.listing(src)
                    archive = os.path.join(self.folder(case, "out"), "x.zip")
                    run = faultlib.run_fault(src, archive, at_read=[("b_alvo.bin", CHUNK, action)],
                                             threads=3)
                    self.assertEqual("success", run.report["outcome"], run.describe())
                    self.assertEqual(["b_alvo.bin"], run.report["fired"])
                    if as_it_ends:  # the entry has the time the file had when opened
                        os.utime(victim, ns=(os.stat(as_listed).st_atime_ns,
                                             os.stat(as_listed).st_mtime_ns))
                    judged_by = victim if as_it_ends else as_listed
                    want = [(n, judged_by if n == b"b_alvo.bin" else p) for n, p in listed]
                    if added:
                        self.assertEqual([], run.skipped)
                    else:
                        self.assertEqual(["b_alvo.bin"], run.skipped)
                        want = [(n, p) for n, p in want if n != b"b_alvo.bin"]
                    self.assertSound(archive, want,
                                     readers_used=("unzip", "7zz", "python", "bsdtar-pipe"))


class SourceUnmountedTest(faultlib.FaultTest):
    """The disk holding the source goes away in the middle of the job (a USB
    stick pulled out; here a tmpfs unmounted just before the fifth file is
    opened). The job holds the source folder open from its listing to its
    last read, so a file system detached from its mount point stays
    readable through it: every file is archived, as listed. Its files gone
    as well (removed through the job's own handle), every file is either
    archived, sound, or named as not added with the system's reason; the
    archive is sound. With one reader the files are opened in list order,
    so exactly those before the fifth are archived; with several, files
    opened at the same moment land on either side, whichever opened
    first."""

    def test_source_unmounted_mid_job(self):
        for readers, files_gone in ((1, False), (1, True), (None, True)):
            case = f"{readers or 'default'}-readers-{files_gone}"
            with self.subTest(readers=readers or "default", files_gone=files_gone):
                src = self.folder(case, "pen")
                faultlib.mount_tmpfs(self, src, 16 << 20)
                for i in range(10):
                    packing.write(os.path.join(src, f"foto-{i}.jpg"),
                                  packing.mixed_bytes(100_000 + i, seed=i))
                listed = packing.listing(src)
                # The files as they were, to judge the entries by once they are gone.
                kept = self.folder(case, "copias")
                for name, path in listed:
                    shutil.copy2(path, os.path.join(os.fsencode(kept), name))
                archive = os.path.join(self.folder(case, "out"), "x.zip")
                fifth = os.fsdecode(listed[4][0])
                action = f"run=umount -l {shlex.quote(src)}"
                if files_gone:  # the shell's parent is the job: its handle on the folder
                    action += " && rm -f /proc/$PPID/fd/*/foto-*"
                run = faultlib.run_fault(src, archive, readers=readers, at_open=[(fifth, action)])
                self.assertEqual("success", run.report["outcome"], run.describe())
                self.assertEqual([fifth], run.report["fired"])
                self.assertEqual(10, run.report["files"])
                names = [os.fsdecode(n) for n, _ in listed]
                if not files_gone:
                    self.assertEqual([], run.skipped)
                elif readers == 1:
                    self.assertEqual(names[4:], run.skipped)
                else:
                    self.assertIn(fifth, run.skipped)
                for name in run.skipped:
                    self.assertEqual("unreadable: " + os.strerror(errno.ENOENT), run.reason(name))
                # Named ones in list order, and every other file in the archive.
                self.assertEqual([n for n in names if n in run.skipped], run.skipped)
                archived = [(n, os.path.join(os.fsencode(kept), n)) for n, _ in listed
                            if os.fsdecode(n) not in run.skipped]
                self.assertEqual(10 - len(run.skipped), run.report["added"])
                self.assertSound(archive, archived)


WRITER = r"""
import os, sys, time
mode, path, spare, stop = sys.argv[1:5]
n = 0
while not os.path.exists(stop):
    n += 1
    if mode == "append":
        with open(path, "ab") as f:
            f.write(b"linha %08d do registo\n" % n)
    else:
        # An editor's save: a new file renamed over the old one (written
        # outside the source folder, so that the job never lists it).
        with open(spare, "wb") as f:
            f.write((b"versao %08d\n" % n) * (1 + n % 5000))
        os.rename(spare, path)
    time.sleep(0.0005)
"""


class WrittenByAnotherProcessTest(faultlib.FaultTest):
    """A log file appended to, and a document saved over and over by an
    editor, while the job runs, by a real second process. Whatever the
    timing, the entry is bytes the file really had: a prefix of the log as
    it ends up, or one whole saved version."""

    def run_with_writer(self, mode, name, initial):
        src = self.folder(mode, "src")
        for i in range(6):  # enough data around the file for the job to take a while
            packing.write(os.path.join(src, f"antes-{i}.bin"), packing.mixed_bytes(3 << 20, seed=i))
        path = os.path.join(src, name)
        packing.write(path, initial)
        stop = os.path.join(self.tmp, f"{mode}.stop")
        spare = os.path.join(self.tmp, f"{mode}.novo")
        writer = subprocess.Popen([sys.executable, "-c", WRITER, mode, path, spare, stop])
        self.addCleanup(writer.wait)
        self.addCleanup(packing.write, stop, b"")
        time.sleep(0.05)  # let the writer begin; correctness never depends on it
        archive = os.path.join(self.folder(mode, "out"), "x.zip")
        run = packing.run_pack(src, archive)
        packing.write(stop, b"")
        writer.wait(timeout=60)
        self.assertEqual(0, run.rc, run.describe())
        problems = faultlib.readers.test_problems(archive, ("unzip", "7zz", "python"))
        problems += zipraw.layout_problems(zipraw.read_archive(archive))
        self.assertEqual([], problems, "\n".join(problems))
        return run, archive, path

    def test_log_appended_during_the_job(self):
        run, archive, path = self.run_with_writer("append", "registo.log", b"inicio\n")
        # Only ever longer: never cut short, so never left out.
        self.assertEqual([], run.report["skipped"])
        data = entry_bytes(archive, b"registo.log")
        with open(path, "rb") as f:
            final = f.read()
        print(f"\n  log: {len(data)} bytes archived, {len(final)} at the end", file=sys.stderr)
        self.assertTrue(final.startswith(data), "the entry is not bytes the log had")
        self.assertTrue(data.startswith(b"inicio\n"))

    def test_document_saved_over_during_the_job(self):
        run, archive, _ = self.run_with_writer("rename", "documento.txt", b"versao 00000000\n")
        if run.report["skipped"]:
            print("\n  document: left out", file=sys.stderr)
            self.assertEqual(["documento.txt"], run.report["skipped"])
            return
        data = entry_bytes(archive, b"documento.txt")
        line = data[:16]
        self.assertRegex(line, rb"^versao \d{8}\n$")
        n = int(line[7:15])
        print(f"\n  document: version {n} archived", file=sys.stderr)
        self.assertEqual(line * (1 + n % 5000), data, "the entry mixes saved versions")


class LinkLoopTest(faultlib.FaultTest):
    """Links that never reach a file are listed and named as not added (with
    subfolders) or not listed (without); links to a folder above them are
    never entered, so every real file is archived once."""

    def test_loops(self):
        src = self.folder("Docs")
        w = packing.write
        w(os.path.join(src, "a.txt"), b"a\n")
        w(os.path.join(src, "sub", "b.txt"), b"b\n")
        w(os.path.join(src, "sub", "fundo", "c.txt"), b"c\n")
        os.symlink("laco-b", os.path.join(src, "laco-a"))           # a -> b -> a
        os.symlink("laco-a", os.path.join(src, "laco-b"))
        os.symlink("proprio", os.path.join(src, "sub", "proprio"))  # itself
        # 42 links in a row to a real file: the first two lie past the
        # system's limit on links followed in one lookup (40).
        for i in range(42):
            os.symlink(f"elo-{i + 1}" if i < 41 else "../a.txt", os.path.join(src, "sub", f"elo-{i}"))
        os.symlink("..", os.path.join(src, "acima"))                 # the source's parent
        os.symlink(src, os.path.join(src, "sub", "raiz"))           # the source itself
        os.symlink("../..", os.path.join(src, "sub", "fundo", "volta"))
        os.symlink(os.path.join(src, "sub"), os.path.join(src, "sub", "fundo", "pai"))
        loops = {n for n, p in packing.listing(src) if not _reaches_anything(p)}
        self.assertTrue({b"laco-a", b"laco-b", b"sub/proprio", b"sub/elo-0"} <= loops, loops)
        self.assertNotIn(b"sub/elo-41", loops)
        for subfolders in (True, False):
            with self.subTest(subfolders=subfolders):
                listed = packing.listing(src, subfolders)
                archive = os.path.join(self.folder(f"out-{subfolders}"), "x.zip")
                run = packing.run_pack(src, archive, subfolders)
                self.assertEqual(0, run.rc, run.describe())
                self.assertEqual(len(listed), run.report["files"])
                named = [os.fsencode(n) for n in run.report["skipped"]]
                self.assertEqual([n for n, _ in listed if n in loops], named)
                if subfolders:
                    self.assertEqual(loops, set(named))
                want = [(n, p) for n, p in listed if n not in loops]
                real = {b"a.txt", b"sub/b.txt", b"sub/fundo/c.txt"} if subfolders else {b"a.txt"}
                self.assertTrue(real <= {n for n, _ in want})
                # Nothing but the real files and the links to a.txt: no folder
                # reached through a link.
                self.assertEqual(set(), {n for n, _ in want if n not in real and not n.startswith(b"sub/elo-")})
                self.assertSound(archive, want, extract_into=self.folder(f"x-{subfolders}"))


def _reaches_anything(path):
    try:
        os.stat(path)
        return True
    except OSError:
        return False


if __name__ == "__main__":
    unittest.main(verbosity=2)
