"""The ZIP64 boundaries for real, judged by readers that nobody here wrote.

BigFile:     a sparse file of 4 GiB + 64 KiB (data at both ends) between two
             small files: zip64 size in the central header, the local zip64
             extra reserved, the entries after it found.
SizeEdges:   files of exactly 0xFFFFFFFE and 0xFFFFFFFF bytes: the first fits
             the 32-bit field (central header without zip64, local extra
             still reserved, as its compressed bound does not fit), the second
             is the marker value itself and must go to the zip64 extra.
LargeOffsets: 4 GiB that DEFLATE cannot shrink, then a file whose local
             header and the central directory lie beyond 4 GiB.
EntryCounts: 65534, 65535 and 65536 entries: no ZIP64 end records below
             65535; from 65535 on the ZIP64 end record and locator, with the
             classic counts holding the marker 0xFFFF.

Each class is its own CTest test; every reader reads the big data once. Times
are printed for the log, never asserted.

    python3 test_zip64.py BigFile      (PACK_FOLDER=path/to/pack_folder)
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import packing  # noqa: E402
import readers  # noqa: E402
import zipraw  # noqa: E402

GiB = 1 << 30


def log(text):
    print(f"\n  [{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


class Zip64Case(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = readers.missing_tools()
        if missing:
            raise AssertionError(f"ZIP readers missing: {missing}; "
                                 "apt-get install unzip 7zip libarchive-tools")
        packing.tool()
        cls.tmp = tempfile.mkdtemp(prefix="zip64-")
        cls.src = os.path.join(cls.tmp, "src")
        os.makedirs(cls.src)
        cls.archive = os.path.join(cls.tmp, "out", "x.zip")
        os.makedirs(os.path.dirname(cls.archive))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def pack(cls, archive=None):
        archive = archive or cls.archive
        started = time.monotonic()
        run = packing.run_pack(cls.src, archive)
        log(f"pack_folder: exit {run.rc} after {time.monotonic() - started:.1f} s, "
            f"{os.path.getsize(archive) if os.path.exists(archive) else 0} bytes")
        return run

    def assertNoProblems(self, problems):
        self.assertEqual([], problems, "\n".join(problems))

    def assertPacked(self, run, listed):
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual(len(listed), run.report["files"])
        self.assertEqual(len(listed), run.report["added"])
        self.assertEqual([], run.report["skipped"])

    def assertReadersPass(self):
        """unzip, 7-Zip and zipfile through the central directory, bsdtar
        through the local headers, each reading the whole archive once."""
        problems = self.timed("unzip -t, zipinfo -v, 7zz t, zipfile", readers.test_problems,
                              self.archive, readers=("unzip", "7zz", "python"))
        problems += self.timed("cat | bsdtar -xOf - against the files", pipe_stream_problems,
                               self.archive, [p for _, p in self.listed])
        self.assertNoProblems(problems)

    def timed(self, label, fn, *args, **kwargs):
        started = time.monotonic()
        result = fn(*args, **kwargs)
        log(f"{label}: {time.monotonic() - started:.1f} s")
        return result


def pipe_stream_problems(archive, paths):
    """bsdtar reading the archive from a pipe (local headers only) gives,
    entry after entry, exactly the bytes of these files."""
    cat = subprocess.Popen(["cat", os.fspath(archive)], stdout=subprocess.PIPE)
    tar = subprocess.Popen(["bsdtar", "-xOf", "-"], stdin=cat.stdout, stdout=subprocess.PIPE,
                           stderr=subprocess.PIPE, env=readers.reader_env())
    cat.stdout.close()
    problems = []
    try:
        for path in paths:
            with open(path, "rb") as f:
                offset = 0
                while not problems and (chunk := f.read(1 << 20)):
                    got = tar.stdout.read(len(chunk))
                    if got != chunk:
                        problems.append(f"bsdtar-pipe: bytes of {path!r} differ from offset {offset}")
                    offset += len(chunk)
        if not problems and tar.stdout.read(1):
            problems.append("bsdtar-pipe: bytes beyond the files")
    finally:
        if problems:
            tar.kill()  # do not read gigabytes that no longer matter
        tar.stdout.close()
        err = tar.stderr.read()
        tar.stderr.close()
        tar.wait()
        cat.wait()
    if not problems and (tar.returncode or err):
        problems.append(f"bsdtar-pipe: exit {tar.returncode}: {err.decode('utf-8', 'replace')}")
    return problems


class BigFile(Zip64Case):
    SIZE = 4 * GiB + (64 << 10)

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        packing.write(os.path.join(cls.src, "antes.txt"), b"antes\n" * 1000)
        big = os.path.join(cls.src, "grande.bin")
        packing.sparse_file(big, cls.SIZE, tail=packing.mixed_bytes(200_000, seed=5))
        with open(big, "r+b") as f:
            f.write(packing.mixed_bytes(300_000, seed=6))
        packing.write(os.path.join(cls.src, "depois.txt"), b"depois\n" * 1000)
        cls.listed = packing.listing(cls.src)
        cls.run_ = cls.pack()

    def test_big_file_round_trips_through_every_reader(self):
        self.assertPacked(self.run_, self.listed)
        self.assertEqual(sum(os.path.getsize(p) for _, p in self.listed), self.run_.report["bytes_in"])
        arc = zipraw.read_archive(self.archive)
        self.assertNoProblems(zipraw.layout_problems(arc))
        big = arc.entry(b"grande.bin")
        self.assertEqual((zipraw.MARK32, self.SIZE), (big.usize32, big.usize))
        self.assertIsNone(arc.zip64, "no ZIP64 end record needed: directory below 4 GiB")
        self.assertNoProblems(self.timed("entries against the files (CRC of 4 GiB)",
                                         packing.entry_problems, arc, self.listed))
        self.assertNoProblems(packing.name_listing_problems(self.archive, [n for n, _ in self.listed]))
        self.assertReadersPass()


class SizeEdges(Zip64Case):
    SIZES = {b"quase.bin": zipraw.MARK32 - 1, b"marca.bin": zipraw.MARK32}

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        for name, size in cls.SIZES.items():
            packing.sparse_file(os.path.join(os.fsencode(cls.src), name), size,
                                tail=packing.mixed_bytes(70_000, seed=size & 0xFF))
        cls.listed = packing.listing(cls.src)
        cls.run_ = cls.pack()

    def test_sizes_at_the_32_bit_marker(self):
        self.assertPacked(self.run_, self.listed)
        arc = zipraw.read_archive(self.archive)
        self.assertNoProblems(zipraw.layout_problems(arc))
        for name, size in self.SIZES.items():
            with self.subTest(name=name):
                e = arc.entry(name)
                self.assertEqual(size, e.usize)
                # The value 0xFFFFFFFF cannot stand for itself: it is the marker.
                self.assertEqual(size if size < zipraw.MARK32 else zipraw.MARK32, e.usize32)
                self.assertEqual((45, 45), (e.needed, e.local.needed))
                self.assertIsNotNone(zipraw.extra(e.local.extras, zipraw.EXTRA_ZIP64))
        self.assertNoProblems(self.timed("entries against the files (CRC of 8 GiB)",
                                         packing.entry_problems, arc, self.listed))
        self.assertReadersPass()


class LargeOffsets(Zip64Case):
    """4 GiB of data that DEFLATE cannot shrink (a 64 MiB random block, over
    and over: its repeats lie far beyond DEFLATE's 32 KiB reach), then a small
    file in a subfolder, so that its local header and the central directory
    start beyond 4 GiB: zip64 offsets, an extra holding the offset alone, and
    the ZIP64 end record for the directory's offset. Needs about 9 GiB free."""

    BLOCK_NBYTES = 64 << 20
    BLOCKS = 65  # 4160 MiB

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        free = shutil.disk_usage(cls.tmp).free
        if free < 10 * GiB:
            raise unittest.SkipTest(f"{free >> 30} GiB free in {cls.tmp}, the case needs 10")
        block = random.Random(11).randbytes(cls.BLOCK_NBYTES)
        with open(os.path.join(cls.src, "aleatorio.bin"), "wb") as f:
            for _ in range(cls.BLOCKS):
                f.write(block)
        packing.write(os.path.join(cls.src, "sub", "depois.txt"), b"depois\n" * 100)
        cls.listed = packing.listing(cls.src)
        cls.run_ = cls.pack()

    def test_entries_and_directory_beyond_4_gib(self):
        self.assertPacked(self.run_, self.listed)
        arc = zipraw.read_archive(self.archive)
        self.assertNoProblems(zipraw.layout_problems(arc))
        big, after = arc.entry(b"aleatorio.bin"), arc.entry(b"sub/depois.txt")
        self.assertGreaterEqual(big.csize, zipraw.MARK32)
        self.assertGreaterEqual(after.local_offset, zipraw.MARK32)
        self.assertEqual((after.usize, after.csize), (after.usize32, after.csize32))
        self.assertEqual(8, len(zipraw.extra(after.extras, zipraw.EXTRA_ZIP64)))
        self.assertIsNotNone(arc.zip64)
        self.assertEqual(zipraw.MARK32, arc.eocd.cd_offset)
        self.assertNoProblems(self.timed("entries against the files (CRC of 4 GiB)",
                                         packing.entry_problems, arc, self.listed))
        self.assertReadersPass()


class EntryCounts(Zip64Case):
    COUNTS = (65534, 65535, 65536)

    def test_entry_counts_around_65535(self):
        made = 0
        for count in self.COUNTS:
            with self.subTest(count=count):
                while made < count:
                    packing.write(os.path.join(self.src, f"f{made:05d}.txt"), b"%d\n" % made)
                    made += 1
                listed = packing.listing(self.src, subfolders=False)
                archive = os.path.join(self.tmp, "out", f"n{count}.zip")
                run = self.pack(archive)
                self.assertPacked(run, listed)
                arc = zipraw.read_archive(archive)
                self.assertEqual(count, arc.count)
                if count < 0xFFFF:
                    self.assertIsNone(arc.zip64)
                    self.assertEqual((count, count), (arc.eocd.count, arc.eocd.count_disk))
                else:
                    self.assertIsNotNone(arc.zip64)
                    self.assertEqual((0xFFFF, 0xFFFF), (arc.eocd.count, arc.eocd.count_disk))
                    self.assertEqual(count, arc.zip64.count)
                self.assertNoProblems(zipraw.layout_problems(arc))
                self.assertNoProblems(self.timed("entries against the files",
                                                 packing.entry_problems, arc, listed))
                self.assertNoProblems(self.timed("every reader tests", readers.test_problems,
                                                 archive, verbose_listing=False))
                self.assertNoProblems(self.timed("every reader lists", packing.name_listing_problems,
                                                 archive, [n for n, _ in listed]))
                os.unlink(archive)


if __name__ == "__main__":
    print("\n".join(readers.versions()), flush=True)
    unittest.main(verbosity=2)
