"""The judges judged: the raw parser and the reader checks, run on archives
that Python's zipfile and Info-ZIP zip wrote, with and without one deliberate
fault each. If these pass, a clean verdict on our own archives means something.
"""

import os
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402
import packing  # noqa: E402
import readers  # noqa: E402
import zipraw  # noqa: E402


class _RawNameInfo(zipfile.ZipInfo):
    """Keeps a name that is not UTF-8 as its bytes, without the UTF-8 flag."""

    def _encodeFilenameFlags(self):
        raw = self.filename.encode("utf-8", "surrogateescape")
        utf8 = not raw.isascii() and zipraw.is_utf8(raw)
        return raw, self.flag_bits | (zipraw.FLAG_UTF8 if utf8 else 0)


def reference_archive(path, want):
    """Python's zipfile writing an archive laid out as ours are (small files)."""
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
        for name, src in want:
            st = os.stat(src)
            mt = packing.mtime_s(st)
            info = _RawNameInfo(name.decode("utf-8", "surrogateescape"), packing.expected_dos(mt))
            info.create_system = zipraw.HOST_UNIX
            info.external_attr = st.st_mode << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            if 0 <= mt <= packing.INT32_MAX:
                info.extra = struct.pack("<HHBi", zipraw.EXTRA_UT, 5, 1, mt)
            with open(src, "rb") as f:
                zf.writestr(info, f.read())


def patched(src, dst, patch):
    with open(src, "rb") as f:
        data = bytearray(f.read())
    patch(data, zipraw.read_archive(src))
    with open(dst, "wb") as f:
        f.write(data)


class HarnessTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = readers.missing_tools()
        if missing:
            raise unittest.SkipTest(f"readers not installed: {missing}")
        cls.tmp = tempfile.mkdtemp(prefix="harness-")
        cls.src = os.path.join(cls.tmp, "src")
        os.makedirs(cls.src)
        skipped = fixtures.build_tree(cls.src)
        kept_times = fixtures.build_time_cases(os.path.join(cls.src, "tempos"))
        assert kept_times
        # The reference writer cannot clamp a pre-1970 time into a 0x5455 block
        # readers accept, and it is not under test here.
        os.unlink(os.path.join(cls.src, "tempos", "1965-antes-de-1970.txt"))
        cls.want = [(n, p) for n, p in packing.listing(cls.src) if n not in skipped]
        cls.ref = os.path.join(cls.tmp, "ref.zip")
        reference_archive(cls.ref, cls.want)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def test_reference_archive_passes_every_check(self):
        arc = zipraw.read_archive(self.ref)
        self.assertEqual([], zipraw.layout_problems(arc))
        self.assertEqual([], packing.entry_problems(arc, self.want))
        self.assertEqual([], readers.test_problems(self.ref))
        self.assertEqual([], packing.name_listing_problems(self.ref, [n for n, _ in self.want]))
        self.assertEqual([], packing.extraction_problems(self.ref, self.want, os.path.join(self.tmp, "x-ref")))

    def test_parser_agrees_with_zipfile(self):
        archives = [self.ref]
        if shutil.which("zip"):
            infozip = os.path.join(self.tmp, "infozip.zip")
            # Regular files only: zip would open the FIFO.
            subprocess.run(["zip", "-q", "-r", infozip, "tempos", "notes.txt", "vazio.txt",
                            "Relatório.txt", "misto.bin"], cwd=self.src, check=True,
                           stdin=subprocess.DEVNULL)
            archives.append(infozip)
        for path in archives:
            with self.subTest(archive=os.path.basename(path)), zipfile.ZipFile(path) as zf:
                arc = zipraw.read_archive(path)
                infos = zf.infolist()
                self.assertEqual(len(infos), arc.count)
                for info, e in zip(infos, arc.entries):
                    self.assertEqual(
                        (info.orig_filename.encode("utf-8" if info.flag_bits & 0x800 else "cp437",
                                                   "surrogateescape"),
                         info.CRC, info.compress_size, info.file_size, info.header_offset,
                         info.flag_bits, info.extra, info.create_system, info.extract_version,
                         info.external_attr, info.date_time),
                        (e.name, e.crc, e.csize, e.usize, e.local_offset, e.flags,
                         b"".join(struct.pack("<HH", i, len(d)) + d for i, d in e.extras),
                         e.made_by >> 8, e.needed, e.external_attr,
                         zipraw.dos_tuple(e.dos_date, e.dos_time)))
                    if e.method == zipfile.ZIP_DEFLATED:
                        problems, _ = zipraw.inflate_problems(arc, e)
                        self.assertEqual([], problems)

    def test_deviations_are_caught(self):
        def bit11_central_only(data, arc):
            e = next(e for e in arc.entries if not e.name.isascii() and zipraw.is_utf8(e.name))
            struct.pack_into("<H", data, e.offset + 8, e.flags & ~zipraw.FLAG_UTF8)

        def local_crc(data, arc):
            e = arc.entry(b"notes.txt")
            struct.pack_into("<I", data, e.local.offset + 14, e.crc ^ 1)

        def descriptor_flag(data, arc):
            e = arc.entry(b"notes.txt")
            for off in (e.offset + 8, e.local.offset + 6):
                struct.pack_into("<H", data, off, e.flags | zipraw.FLAG_DESCRIPTOR)

        def count_short(data, arc):
            struct.pack_into("<HH", data, arc.eocd.offset + 8, arc.count - 1, arc.count - 1)

        def stored_method(data, arc):
            e = arc.entry(b"notes.txt")
            for off in (e.offset + 10, e.local.offset + 8):
                struct.pack_into("<H", data, off, 0)

        def unix_host_lost(data, arc):
            e = arc.entry(b"notes.txt")
            struct.pack_into("<H", data, e.offset + 4, e.made_by & 0xFF)

        # (fault, words of the layout problem, readers that must complain)
        cases = [
            (bit11_central_only, "flags", ("unzip", "7zz", "python")),
            (local_crc, "CRC", ("unzip", "7zz", "bsdtar", "bsdtar-pipe")),
            (descriptor_flag, "bit 3", ()),
            (count_short, "central directory", ()),
            (stored_method, "method", ("unzip", "7zz", "python", "bsdtar")),
            (unix_host_lost, "host", ()),
        ]
        for fault, words, complaining in cases:
            with self.subTest(fault=fault.__name__):
                bad = os.path.join(self.tmp, fault.__name__ + ".zip")
                patched(self.ref, bad, fault)
                try:
                    layout = zipraw.layout_problems(zipraw.read_archive(bad))
                except zipraw.FormatError as e:
                    layout = [str(e)]
                self.assertTrue(any(words in p for p in layout), layout)
                for r in complaining:
                    self.assertNotEqual([], readers.test_problems(bad, readers=(r,)), r)

    def test_entry_count_edges_in_the_end_records(self):
        # Python's zipfile writes ZIP64 end records only above 65535 entries;
        # ours need them from 65535 on, the count 0xFFFF being the marker.
        for count, fine in ((65535, False), (65536, True)):
            with self.subTest(count=count):
                path = os.path.join(self.tmp, f"n{count}.zip")
                with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as zf:
                    for i in range(count):
                        info = zipfile.ZipInfo(f"f{i}", (2020, 1, 1, 0, 0, 0))
                        info.create_system, info.compress_type = 3, zipfile.ZIP_DEFLATED
                        info.external_attr = 0o100644 << 16
                        zf.writestr(info, b"")
                arc = zipraw.read_archive(path)
                self.assertEqual(count, arc.count)
                self.assertEqual(count, len(arc.entries))
                problems = zipraw.layout_problems(arc)
                if fine:
                    self.assertEqual([], problems)
                    self.assertEqual([], readers.test_problems(path, verbose_listing=False))
                else:
                    self.assertTrue(any("ZIP64 end record missing" in p for p in problems), problems)


if __name__ == "__main__":
    print("\n".join(readers.versions()), flush=True)
    unittest.main(verbosity=2)
