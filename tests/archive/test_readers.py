"""pack_folder's archives, judged by readers that nobody here wrote.

Each fixture is built at run time in a temporary folder and shows one kind of
case: the representative tree (both modes), small files around the sizes
where the engine's way with them changes and a tree of a few thousand small
files, modification times around the limits of the DOS and 0x5455 fields,
the empty and failed outcomes, permission cases (run as another user when we
are root), a name already taken, files that fail while being read, and a
real tree that no test built.

Times are checked in a time zone with a 45-minute offset and daylight saving,
so that UTC taken for local time, or today's offset taken for a summer date,
shows.
"""

import errno
import json
import os
import random
import shutil
import stat
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fixtures  # noqa: E402
import packing  # noqa: E402
import readers  # noqa: E402
import zipraw  # noqa: E402

# Offsets +5:45 in winter and +6:45 in summer (last Sunday of March to the last
# Sunday of October); a southern zone, -3:00 with summer time from October to
# February, for the time cases.
ZONE = "XNP-5:45XNS-6:45,M3.5.0,M10.5.0/3"
ZONE_SOUTH = "XBR3XBS,M10.3.0/0,M2.3.0/0"
_saved_tz = None




def setUpModule():
    global _saved_tz
    missing = readers.missing_tools()
    if missing:
        raise AssertionError(f"ZIP readers missing: {missing}; "
                             "apt-get install unzip 7zip libarchive-tools")
    packing.tool()
    _saved_tz = os.environ.get("TZ")
    packing.set_zone(ZONE)


def tearDownModule():
    packing.set_zone(_saved_tz)


class TempDirTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="arch-")
        self.addCleanup(_remove_tree, self.tmp)

    def folder(self, *parts):
        path = os.path.join(self.tmp, *parts)
        os.makedirs(path, exist_ok=True)
        return path

    def assertNothingLeft(self, out_dir, archive, before=()):
        left = sorted(set(os.listdir(out_dir)) - set(before)) if os.path.isdir(out_dir) else []
        self.assertEqual([], left, f"left in {out_dir} after the job")
        self.assertFalse(os.path.lexists(archive))
        self.assertFalse(os.path.lexists(archive + ".part"))

    def assertArchiveSound(self, archive, want, extract=True):
        """Layout, entries against the files, every reader's test and listing,
        and (extract) every reader's extraction."""
        arc = zipraw.read_archive(archive)
        problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
        problems += readers.test_problems(archive)
        problems += packing.name_listing_problems(archive, [n for n, _ in want])
        if extract:
            problems += packing.extraction_problems(archive, want, tempfile.mkdtemp(dir=self.tmp))
        self.assertEqual([], problems, "\n".join(problems))
        return arc

    def assertPacksSound(self, src, name="x.zip"):
        """src packed (with subfolders) into out/name: a success, and an
        archive sound for every reader. Returns the run."""
        want = packing.listing(src)
        archive = os.path.join(self.folder("out"), name)
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertArchiveSound(archive, want)
        return run


def _remove_tree(path):
    # Folders made unreadable by a test must be opened again to be removed.
    for top, dirs, _ in os.walk(path):
        for d in dirs:
            full = os.path.join(top, d)
            if not os.path.islink(full):
                os.chmod(full, 0o755)
    shutil.rmtree(path, ignore_errors=True)


class TreeArchiveTest(unittest.TestCase):
    """The representative tree, packed with and without subfolders."""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="arch-tree-")
        cls.src = os.path.join(cls.tmp, "Documentos")
        os.makedirs(cls.src)
        cls.out = os.path.join(cls.tmp, "out")
        os.makedirs(cls.out)
        skipped = fixtures.build_tree(cls.src)
        cls.modes = {}
        for subfolders in (True, False):
            listed = packing.listing(cls.src, subfolders)
            packing.pin_access_times(cls.src)  # as test_archive_bytes_do_not_depend_on_threads does
            archive = os.path.join(cls.out, f"20260315_Documentos{'' if subfolders else '_topo'}.zip")
            run = packing.run_pack(cls.src, archive, subfolders)
            cls.modes[subfolders] = dict(
                listed=listed, archive=archive, run=run,
                want=[(n, p) for n, p in listed if n not in skipped],
                skipped=[n for n, _ in listed if n in skipped])
        assert {n for n in skipped} <= {n for n, _ in cls.modes[True]["listed"]}, "fixture"

    @classmethod
    def tearDownClass(cls):
        _remove_tree(cls.tmp)

    def require_packed(self, m):
        if m["run"].rc != 0:
            self.fail(f"pack_folder failed: {m['run'].describe()}")

    def test_report_counts_every_listed_file(self):
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                r = m["run"].report
                arc = zipraw.read_archive(m["archive"])
                self.assertEqual(len(m["listed"]), r["files"])
                self.assertEqual(len(m["want"]), r["added"])
                self.assertEqual([os.fsdecode(n) for n in m["skipped"]], r["skipped"])
                self.assertEqual(sum(e.usize for e in arc.entries), r["bytes_in"])
                self.assertEqual(sum(os.path.getsize(p) for _, p in m["want"]), r["bytes_in"])
                self.assertEqual(os.path.getsize(m["archive"]), r["bytes_out"])
                self.assertEqual(os.path.realpath(m["archive"]), os.path.realpath(r["archive"]))
                self.assertIsInstance(r["seconds"], (int, float))
                self.assertFalse(os.path.lexists(m["archive"] + ".part"))
        self.assertEqual(sorted(os.path.basename(m["archive"]) for m in self.modes.values()),
                         sorted(os.listdir(self.out)))

    def test_layout_and_entries_match_the_files(self):
        # Names, order, bytes, CRC, mode, DOS time, 0x5455 mtime, bit 11 only
        # for non-ASCII names (those that are not UTF-8 read as Windows-1252),
        # the empty files as 03 00, stored entries byte for byte, no
        # descriptors, no zip64 on small files.
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                arc = zipraw.read_archive(m["archive"])
                problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, m["want"])
                self.assertEqual([], problems, "\n".join(problems))

    def test_what_deflate_cannot_shrink_is_stored(self):
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                arc = zipraw.read_archive(m["archive"])
                methods = {n: arc.entry(n).method for n in fixtures.STORED + fixtures.DEFLATED}
                self.assertEqual({n: zipraw.METHOD_STORED for n in fixtures.STORED}
                                 | {n: zipraw.METHOD_DEFLATE for n in fixtures.DEFLATED}, methods)

    def test_names_that_are_not_utf8_are_stored_as_windows1252_in_utf8(self):
        # Java refuses a whole archive over one name that is not UTF-8; read
        # as Windows-1252 the usual legacy Portuguese name comes back, and one
        # that reads as a name already taken in its folder gets a number.
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                arc = zipraw.read_archive(m["archive"])
                names = [e.name for e in arc.entries]
                self.assertEqual([], [n for n in names if not zipraw.is_utf8(n)])
                for stored in (fixtures.NON_UTF8_STORED, fixtures.NON_UTF8_TAKEN_STORED):
                    e = arc.entry(stored)
                    self.assertEqual(zipraw.FLAG_UTF8, e.flags & zipraw.FLAG_UTF8)
                    self.assertEqual(zipraw.FLAG_UTF8, e.local.flags & zipraw.FLAG_UTF8)
                self.assertEqual(1, names.count("Relatório.txt".encode()))

    def test_names_windows_takes_for_one_are_numbered(self):
        # "Relatório.txt" and "relatório.txt" would be one file once
        # extracted on Windows: the second in byte order is numbered, past
        # the number that the legacy name reading as the first has taken
        # ("Relatório_2.txt" is one name with "relatório_2.txt"), and named.
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                names = [e.name for e in zipraw.read_archive(m["archive"]).entries]
                for name in ("Relatório.txt", "Relatório_2.txt", "relatório_3.txt"):
                    self.assertEqual(1, names.count(name.encode()), name)
                self.assertIn({"name": "relatório.txt", "kind": "renamed",
                               "stored_name": "relatório_3.txt"}, m["run"].report["noticed"])

    def test_every_reader_tests_every_entry(self):
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                problems = readers.test_problems(m["archive"])
                self.assertEqual([], problems, "\n".join(problems))

    def test_every_reader_lists_the_names_in_order(self):
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                problems = packing.name_listing_problems(m["archive"], [n for n, _ in m["want"]])
                self.assertEqual([], problems, "\n".join(problems))

    def test_every_reader_extracts_the_same_files(self):
        for subfolders, m in self.modes.items():
            with self.subTest(subfolders=subfolders):
                self.require_packed(m)
                dest = tempfile.mkdtemp(dir=self.tmp)
                problems = packing.extraction_problems(m["archive"], m["want"], dest)
                self.assertEqual([], problems, "\n".join(problems))

    def test_archive_bytes_do_not_depend_on_threads(self):
        m = self.modes[True]
        if m["run"].rc != 0:
            self.skipTest("the tree was not packed")
        with open(m["archive"], "rb") as f:
            reference = f.read()
        for threads in ("1", "3"):
            with self.subTest(threads=threads):
                archive = os.path.join(self.tmp, f"threads{threads}.zip")
                packing.pin_access_times(self.src)  # archives keep them; reading moves them
                r = subprocess.run([packing.tool(), "--threads", threads, self.src, archive],
                                   capture_output=True, timeout=packing.PACK_TIMEOUT_S)
                self.assertEqual(0, r.returncode, r.stderr)
                with open(archive, "rb") as f:
                    self.assertTrue(f.read() == reference, f"--threads {threads} gives other bytes")


class SizesTest(TempDirTest):
    """Sizes around every power of two from 32 KiB to 4 MiB (one below, at,
    one above), in mixed, random and zero data: wherever the writer cuts a file
    into pieces, a piece that ends exactly at the end of the file or holds a
    single byte must still make one sound DEFLATE stream."""

    def test_sizes_around_powers_of_two(self):
        src = self.folder("src")
        data = packing.mixed_bytes((4 << 20) + 1, seed=7)
        for k in range(15, 23):
            for size in ((1 << k) - 1, 1 << k, (1 << k) + 1):
                packing.write(os.path.join(src, f"misto-{size}.bin"), data[:size])
        rnd = random.Random(3)
        packing.write(os.path.join(src, "aleatorio-393217.bin"), rnd.randbytes(393217))
        packing.write(os.path.join(src, "zeros-1048576.bin"), bytes(1 << 20))
        packing.write(os.path.join(src, "um-byte.bin"), b"\x00")
        self.assertPacksSound(src)


class SmallFilesTest(TempDirTest):
    """Small files, the most of what users pack, around every size where the
    engine's way with them changes: libdeflate stores an input of up to 31
    bytes as it is, and after an input of up to 2048 bytes puts back what it
    set in its match finder rather than clearing it for the next; files of up
    to 64 KiB are opened without being examined again (the listing has just
    looked at them). Text, random bytes and one byte repeated, the same file
    twice in a row; and a tree of a few thousand small files, as notes,
    settings or a source tree hold them, where one worker compresses
    hundreds of files one after another."""

    SIZES = (0, 1, 2, 3, 4, 5, 31, 32, 63, 64, 65, 185, 2047, 2048, 2049,
             (64 << 10) - 1, 64 << 10, (64 << 10) + 1)

    def test_tiny_files_around_the_small_path(self):
        src = self.folder("src")
        rng = random.Random(35)
        text = _words(70 << 10, rng)
        for size in self.SIZES:
            for kind, data in (("texto", text[:size]), ("aleatorio", rng.randbytes(size)),
                               ("repetido", b"a" * size)):
                packing.write(os.path.join(src, f"{kind}-{size}.bin"), data)
            # The same bytes again, right after: whatever the first left in
            # the match finder would be found again.
            packing.write(os.path.join(src, f"texto-{size}-copia.bin"), text[:size])
        self.assertPacksSound(src)

    def test_tree_of_many_small_files(self):
        src = self.folder("notas")
        rng = random.Random(36)
        text = _words(1 << 20, rng)
        for i in range(3000):
            size = rng.choice(self.SIZES[:15]) if i % 10 == 0 else rng.randint(10, 360)
            at = rng.randrange(len(text) - size)
            packing.write(os.path.join(src, f"pasta-{i // 500}", f"nota-{i:04d}.txt"),
                          text[at:at + size])
        run = self.assertPacksSound(src, "notas.zip")
        self.assertEqual(3000, run.report["added"])


class SizePromiseTest(TempDirTest):
    """What the archive promises about its size (docs/archive.md): for text,
    its entries' compressed bytes are no more than zlib's level 6 writes for
    the same files, which is what Python's zipfile (written here, beside it)
    and Info-ZIP zip write, and the whole archive is within 0.5 % of
    zipfile's, our extra fields of times included. The files are large
    enough for those fields to weigh little (45 bytes an entry), as in a
    folder of documents: real English (the system's license texts, joined),
    made-up prose of several sizes, and a file larger than the bound for
    whole files, compressed in parts that start with no history."""

    LICENSES = "/usr/share/common-licenses"

    def test_text_is_no_larger_than_zlib_level_6_writes(self):
        src = self.folder("textos")
        english = b""
        if os.path.isdir(self.LICENSES):
            for name in sorted(os.listdir(self.LICENSES)):
                path = os.path.join(self.LICENSES, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        english += f.read()
        if english:
            packing.write(os.path.join(src, "licencas.txt"), english)
        rng = random.Random(41)
        for i, size in enumerate((40 << 10, 90 << 10, 150 << 10, 300 << 10, 700 << 10)):
            packing.write(os.path.join(src, f"texto-{i}.txt"), _words(size, rng))
        packing.write(os.path.join(src, "grande.txt"), _words((5 << 20) + 12345, rng))
        ours = os.path.join(self.folder("out"), "ours.zip")
        run = packing.run_pack(src, ours)
        self.assertEqual(0, run.rc, run.describe())
        theirs = os.path.join(self.tmp, "zipfile.zip")
        with zipfile.ZipFile(theirs, "w", zipfile.ZIP_DEFLATED) as z:
            for name in sorted(os.listdir(src)):
                z.write(os.path.join(src, name), name)

        def data_nbytes(archive):
            with zipfile.ZipFile(archive) as z:
                return sum(i.compress_size for i in z.infolist())

        ours_data, theirs_data = data_nbytes(ours), data_nbytes(theirs)
        self.assertLessEqual(ours_data, theirs_data,
                             f"entries' data {ours_data} bytes, zlib level 6 {theirs_data}")
        ours_nbytes, theirs_nbytes = os.path.getsize(ours), os.path.getsize(theirs)
        self.assertLessEqual(ours_nbytes, theirs_nbytes * 1.005,
                             f"archive {ours_nbytes} bytes, zipfile's {theirs_nbytes}")


def _words(nbytes, rng):
    """nbytes of made-up words in lines: text that compresses as prose does."""
    words = [bytes(rng.choices(b"etaoinshrdlucmfwypvbgk", k=rng.randint(1, 9)))
             for _ in range(2000)]
    out, size = [], 0
    while size < nbytes:
        line = b" ".join(rng.choices(words, k=rng.randint(3, 14))) + b".\n"
        out.append(line)
        size += len(line)
    return b"".join(out)[:nbytes]


class TimesTest(TempDirTest):
    """Times around the limits: 1965, 1975, the 1980 and 2107 edges, the last
    signed 32-bit second and the first beyond it, 2110; odd seconds; summer
    and winter. No file is left out for its date."""

    def test_times_in_headers_and_in_readers(self):
        for zone in (ZONE, ZONE_SOUTH):
            with self.subTest(zone=zone):
                packing.set_zone(zone)
                self.addCleanup(packing.set_zone, ZONE)
                src = self.folder(zone[:3], "tempos")
                kept = fixtures.build_time_cases(src)
                self.assertIn("1975-antes-de-1980", kept)
                self.assertIn("2110-longe", kept)
                want = packing.listing(src)
                before = {path: os.stat(path) for _, path in want}  # before the job reads them
                archive = os.path.join(self.folder(zone[:3], "out"), "tempos.zip")
                run = packing.run_pack(src, archive)
                self.assertEqual(0, run.rc, run.describe())
                self.assertEqual([], run.report["skipped"])
                arc = self.assertArchiveSound(archive, want)
                problems = []
                for (name, path), e in zip(want, arc.entries):
                    problems += packing.ntfs_problems(e, path, before[path])
                problems += seven_zip_time_problems(archive, want, before)
                self.assertEqual([], problems, "\n".join(problems))
                # Python reads the DOS fields as they are: the clamped local time.
                import zipfile
                with zipfile.ZipFile(archive) as zf:
                    for (name, path), info in zip(want, zf.infolist()):
                        self.assertEqual(packing.expected_dos(packing.mtime_s(os.stat(path))),
                                         info.date_time, name)
                self.assertEqual(len(kept), len(arc.entries))


def seven_zip_time_problems(archive, want, before):
    """7-Zip's listing (`7zz l -slt`, which it takes from the NTFS times;
    in UTC here, so that no rule of a time zone comes into it) against the
    files, to the second: Modified, Accessed, and Created where the file
    system keeps a creation time."""
    r = subprocess.run(["7zz", "l", "-slt", "-ba", archive], capture_output=True, text=True,
                       env=dict(os.environ, TZ="UTC0"))
    if r.returncode != 0:
        return [f"7zz l -slt: exit {r.returncode}: {r.stderr}"]
    listed = []
    for block in r.stdout.split("\n\n"):
        fields = dict(line.split(" = ", 1) for line in block.splitlines() if " = " in line)
        if "Path" in fields:
            listed.append(fields)

    def utc(seconds):
        return time.strftime("%Y-%m-%d %H:%M:%S", time.gmtime(seconds))

    p = []
    for (name, path), fields in zip(want, listed):
        st = before[path]
        born = packing.birth_s(path)
        want_times = {"Modified": utc(st.st_mtime_ns // 10**9),
                      "Accessed": utc(st.st_atime_ns // 10**9),
                      "Created": utc(born) if born else ""}
        for key, expected in want_times.items():
            if fields.get(key, "")[:19] != expected:
                p.append(f"{name!r}: 7-Zip lists {key} = {fields.get(key)!r}, file has {expected!r}")
    if len(listed) != len(want):
        p.append(f"7-Zip lists {len(listed)} entries, expected {len(want)}")
    return p


class EmptyOutcomeTest(TempDirTest):
    """Nothing listed: exit 2 and no archive, nor any temporary file. A
    folder left out (a link to a folder, not followed) is not nothing: the
    job fails (exit 1), as it does for a source that cannot be listed; nor
    are special files and broken links, which are listed with or without
    subfolders, and cannot be added (exit 1)."""

    def test_empty_outcomes(self):
        def empty_folder(src):
            pass

        def only_subfolders(src):
            packing.write(os.path.join(src, "a", "b", "ficheiro.txt"), b"x")

        def empty_folders(src):
            for d in ("a/b/c", "d", "e/f"):
                os.makedirs(os.path.join(src, d))

        def link_to_folder_only(src):
            target = os.path.join(os.path.dirname(src), "alvo")
            packing.write(os.path.join(target, "dentro.txt"), b"x")
            os.symlink(target, os.path.join(src, "link-para-pasta"))

        def special_files_only(src):
            os.mkfifo(os.path.join(src, "fila"))
            packing.make_socket(os.path.join(src, "sock"))
            os.symlink("nao-existe", os.path.join(src, "link-partido"))
            os.makedirs(os.path.join(src, "pasta"))
            os.symlink("pasta", os.path.join(src, "link-para-pasta"))

        def vanished(src):
            os.rmdir(src)

        cases = [  # (fixture, subfolders, exit)
            (empty_folder, True, 2), (empty_folder, False, 2),
            (only_subfolders, False, 2),
            (empty_folders, True, 2), (empty_folders, False, 2),
            (link_to_folder_only, True, 1), (link_to_folder_only, False, 2),
            (special_files_only, True, 1), (special_files_only, False, 1),
            (vanished, True, 1), (vanished, False, 1),
        ]
        for build, subfolders, rc in cases:
            with self.subTest(case=build.__name__, subfolders=subfolders):
                case = self.folder(f"{build.__name__}-{subfolders}")
                src = self.folder(case, "src")
                build(src)
                out = self.folder(case, "out")
                archive = os.path.join(out, "x.zip")
                run = packing.run_pack(src, archive, subfolders)
                self.assertEqual(rc, run.rc, run.describe())
                self.assertNothingLeft(out, archive)


class FailureTest(TempDirTest):
    """Exit 1 with the failure's text, and nothing under the archive's name."""

    def test_failures(self):
        def src_with_file(case):
            src = self.folder(case, "src")
            packing.write(os.path.join(src, "a.txt"), b"a")
            return src

        def dest_missing(case):
            return src_with_file(case), os.path.join(case, "nao-existe", "x.zip"), True, None

        def dest_through_a_file(case):
            packing.write(os.path.join(case, "ficheiro"), b"")
            return src_with_file(case), os.path.join(case, "ficheiro", "x.zip"), True, None

        def name_too_long(case):
            return src_with_file(case), os.path.join(self.folder(case, "out"), "n" * 300 + ".zip"), True, None

        def source_vanished_without_subfolders(case):
            return os.path.join(case, "nao-existe"), os.path.join(self.folder(case, "out"), "x.zip"), False, None

        def nothing_readable(case):
            src = self.folder(case, "src")
            os.mkfifo(os.path.join(src, "fila"))
            os.symlink("nao-existe", os.path.join(src, "link-partido"))
            packing.make_socket(os.path.join(src, "sock"))
            return src, os.path.join(self.folder(case, "out"), "x.zip"), True, packing.NO_FILE_READABLE

        for build in (dest_missing, dest_through_a_file, name_too_long,
                      source_vanished_without_subfolders, nothing_readable):
            with self.subTest(case=build.__name__):
                case = self.folder(build.__name__)
                src, archive, subfolders, text = build(case)
                before = os.listdir(case)
                run = packing.run_pack(src, archive, subfolders)
                self.assertEqual(1, run.rc, run.describe())
                self.assertNotEqual(b"", run.stderr.strip())
                if text:
                    self.assertIn(text, run.stderr.decode("utf-8", "replace"))
                self.assertFalse(os.path.lexists(archive))
                self.assertFalse(os.path.lexists(archive + ".part"))
                self.assertEqual(before, os.listdir(case))
                if os.path.isdir(os.path.dirname(archive)):
                    self.assertNothingLeft(os.path.dirname(archive), archive)


class PermissionTest(TempDirTest):
    """What permission bits deny, run as a user whom they bind (nobody, when
    the tests run as root)."""

    def setUp(self):
        super().setUp()
        self.prefix = packing.other_user_prefix()
        os.chmod(self.tmp, 0o755)
        # The tool must be reachable by that user wherever the build folder is.
        self.program = os.path.join(self.tmp, "pack_folder")
        shutil.copy2(packing.tool(), self.program)
        os.chmod(self.program, 0o755)

    def pack(self, src, archive, subfolders=True):
        return packing.run_pack(src, archive, subfolders, prefix=self.prefix, program=self.program)

    def writable_out(self, case):
        out = self.folder(case, "out")
        os.chmod(out, 0o777)
        return out

    def test_unreadable_parts_of_the_tree(self):
        src = self.folder("tree", "src")
        w = packing.write
        w(os.path.join(src, "ok.txt"), b"ok\n")
        w(os.path.join(src, "segredo.txt"), b"secret\n")
        os.chmod(os.path.join(src, "segredo.txt"), 0)
        w(os.path.join(src, "fechada", "dentro.txt"), b"hidden\n")
        w(os.path.join(src, "aberta", "x.txt"), b"x\n")
        w(os.path.join(src, "aberta", "funda", "y.txt"), b"y\n")
        listed = [(n, p) for n, p in packing.listing(src) if not n.startswith(b"fechada/")]
        os.chmod(os.path.join(src, "fechada"), 0)
        archive = os.path.join(self.writable_out("tree"), "x.zip")
        run = self.pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual(len(listed), run.report["files"])
        self.assertEqual(["segredo.txt"], run.report["skipped"])
        self.assertArchiveSound(archive, [(n, p) for n, p in listed if n != b"segredo.txt"])

    def test_folder_listable_but_not_enterable(self):
        # r-- without x: names can be read, the files cannot be opened. The
        # folder is passed over, and named with the system's reason.
        src = self.folder("nox", "src")
        packing.write(os.path.join(src, "ok.txt"), b"ok\n")
        packing.write(os.path.join(src, "sem-x", "a.txt"), b"a\n")
        os.chmod(os.path.join(src, "sem-x"), 0o644)
        archive = os.path.join(self.writable_out("nox"), "x.zip")
        run = self.pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual((1, []), (run.report["files"], run.report["skipped"]))
        self.assertEqual([("sem-x", "folder_unreadable", "no_permission")],
                         [(f["name"], f["kind"], f["cause"]) for f in run.report["skipped_folders"]])
        self.assertArchiveSound(archive, [(b"ok.txt", os.path.join(os.fsencode(src), b"ok.txt"))],
                                extract=False)

    def test_outcomes_denied_by_permissions(self):
        def unreadable_source(case, subfolders):
            src = self.folder(case, "src")
            packing.write(os.path.join(src, "a.txt"), b"a")
            os.chmod(src, 0)
            return src, self.writable_out(case)

        def source_listable_but_not_enterable(case, subfolders):
            src = self.folder(case, "src")
            packing.write(os.path.join(src, "a.txt"), b"a")
            os.chmod(src, 0o644)
            return src, self.writable_out(case)

        def only_unreadable_files(case, subfolders):
            src = self.folder(case, "src")
            for name in ("a.txt", "b.txt"):
                packing.write(os.path.join(src, name), b"a")
                os.chmod(os.path.join(src, name), 0)
            return src, self.writable_out(case)

        def dest_not_writable(case, subfolders):
            src = self.folder(case, "src")
            packing.write(os.path.join(src, "a.txt"), b"a")
            out = self.folder(case, "out")
            os.chmod(out, 0o555)
            return src, out

        cases = [  # (fixture, subfolders, exit, failure text)
            (unreadable_source, True, 1, os.strerror(errno.EACCES)),
            (unreadable_source, False, 1, None),
            (source_listable_but_not_enterable, True, 1, os.strerror(errno.EACCES)),
            (source_listable_but_not_enterable, False, 1, os.strerror(errno.EACCES)),
            (only_unreadable_files, True, 1, packing.NO_FILE_READABLE),
            (only_unreadable_files, False, 1, packing.NO_FILE_READABLE),
            (dest_not_writable, True, 1, None),
        ]
        for build, subfolders, rc, text in cases:
            with self.subTest(case=build.__name__, subfolders=subfolders):
                case = f"{build.__name__}-{subfolders}"
                src, out = build(case, subfolders)
                archive = os.path.join(out, "x.zip")
                run = self.pack(src, archive, subfolders)
                self.assertEqual(rc, run.rc, run.describe())
                if rc == 1:
                    self.assertNotEqual(b"", run.stderr.strip())
                if text:
                    self.assertIn(text, run.stderr.decode("utf-8", "replace"))
                self.assertNothingLeft(out, archive)


class PublishTest(TempDirTest):
    """The archive never replaces what is already there, and never holds itself."""

    def test_taken_name_gets_the_next_free_number(self):
        def file_at(path):
            packing.write(path, b"nao mexer\n")

        def folder_at(path):
            os.makedirs(path)

        def link_to_a_file_at(path):
            packing.write(path + ".alvo", b"nao mexer\n")
            os.symlink(os.path.basename(path) + ".alvo", path)

        def dangling_link_at(path):
            os.symlink("nao-existe", path)

        cases = [  # (what is there already, expected final name)
            ({"x.zip": file_at}, "x_2.zip"),
            ({"x.zip": folder_at}, "x_2.zip"),
            ({"x.zip": file_at, "x_2.zip": file_at}, "x_3.zip"),
            ({"x.zip": link_to_a_file_at}, "x_2.zip"),
            ({"x.zip": dangling_link_at}, "x_2.zip"),
        ]
        for taken, final in cases:
            with self.subTest(taken=sorted(taken), final=final):
                case = self.folder(f"{len(taken)}-{final}-{list(taken.values())[0].__name__}")
                src = self.folder(case, "src")
                packing.write(os.path.join(src, "a.txt"), b"a\n")
                out = self.folder(case, "out")
                for name, make in taken.items():
                    make(os.path.join(out, name))
                before = {n: _snapshot(os.path.join(out, n)) for n in os.listdir(out)}
                run = packing.run_pack(src, os.path.join(out, "x.zip"))
                self.assertEqual(0, run.rc, run.describe())
                self.assertEqual(os.path.join(out, final), os.path.normpath(run.report["archive"]))
                self.assertEqual(before, {n: _snapshot(os.path.join(out, n)) for n in before})
                self.assertEqual(sorted(list(before) + [final]), sorted(os.listdir(out)))
                self.assertArchiveSound(os.path.join(out, final), packing.listing(src), extract=False)

    def test_jobs_started_together_never_share_a_name(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        packing.write(os.path.join(src, "misto.bin"), packing.mixed_bytes(3 << 20))
        want = packing.listing(src)
        out = self.folder("out")
        archive = os.path.join(out, "x.zip")
        procs = [subprocess.Popen([packing.tool(), src, archive], stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE) for _ in range(4)]
        finals = []
        for proc in procs:
            stdout, stderr = proc.communicate(timeout=packing.PACK_TIMEOUT_S)
            self.assertEqual(0, proc.returncode, stderr)
            finals.append(os.path.normpath(json.loads(stdout)["archive"]))
        self.assertEqual(sorted(finals), sorted(os.path.join(out, n) for n in os.listdir(out)))
        self.assertEqual(4, len(set(finals)))
        for final in finals:
            self.assertArchiveSound(final, want, extract=False)

    def test_archive_written_into_the_source_holds_older_archives_not_itself(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        packing.write(os.path.join(src, "anterior.zip"), b"an older archive is an ordinary file")
        want = packing.listing(src)
        archive = os.path.join(src, "novo.zip")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual(len(want), run.report["files"])
        self.assertArchiveSound(archive, want, extract=False)


class SourceSpellingTest(TempDirTest):
    """However the source is spelled (trailing separators, relative, through a
    link), entry names are relative to it, without a leading "/"."""

    def test_source_spellings(self):
        base = self.folder("base")
        src = os.path.join(base, "Docs")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        packing.write(os.path.join(src, "sub", "b.txt"), b"b\n")
        os.symlink("Docs", os.path.join(base, "atalho"))
        want = packing.listing(src)
        spellings = [src, src + "/", src + "//", "Docs", "./Docs/", "atalho", "atalho/",
                     os.path.join(base, "sub", "..", "Docs")]
        os.makedirs(os.path.join(base, "sub"))
        for i, spelling in enumerate(spellings):
            with self.subTest(source=spelling):
                archive = os.path.join(self.folder("out"), f"x{i}.zip")
                r = subprocess.run([packing.tool(), spelling, archive], cwd=base,
                                   capture_output=True, timeout=packing.PACK_TIMEOUT_S)
                self.assertEqual(0, r.returncode, r.stderr)
                self.assertArchiveSound(archive, want, extract=False)


class InterruptionTest(TempDirTest):
    """A job stopped dead (the window closed, the machine off) leaves no
    archive under the final name; a temporary file left by such a job does
    not stop the next one."""

    def test_killed_job_leaves_no_archive(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        packing.sparse_file(os.path.join(src, "grande.bin"), 2 << 30, tail=b"fim")
        out = self.folder("out")
        archive = os.path.join(out, "x.zip")
        proc = subprocess.Popen([packing.tool(), src, archive], stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            # Until the archive is complete it has no name (or, on a file
            # system without unnamed files, its ".part" one): wait until the
            # job holds a file open in `out`.
            while proc.poll() is None and not _writing_into(proc.pid, out):
                time.sleep(0.01)
            proc.kill()
        finally:
            proc.wait()
        if proc.returncode == 0:
            self.skipTest("the job finished before it could be stopped")
        self.assertFalse(os.path.lexists(archive), "an archive under the final name after a kill")
        self.assertEqual([], [n for n in os.listdir(out) if not n.endswith(".part")])

    def test_leftover_temporary_file_does_not_stop_the_next_job(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        out = self.folder("out")
        archive = os.path.join(out, "x.zip")
        packing.write(archive + ".part", b"PK\x03\x04 the start of an interrupted archive")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual(archive, os.path.normpath(run.report["archive"]))
        self.assertArchiveSound(archive, packing.listing(src), extract=False)


def _writing_into(pid, folder):
    """Whether process `pid` holds a file open for writing in `folder`."""
    fds = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(fds):
            try:
                if os.readlink(os.path.join(fds, fd)).startswith(folder + os.sep):
                    return True
            except OSError:
                continue
    except OSError:
        pass
    return False


def _snapshot(path):
    if os.path.islink(path):
        return ("link", os.readlink(path))
    if os.path.isdir(path):
        return ("folder", sorted(os.listdir(path)))
    with open(path, "rb") as f:
        return ("file", f.read())


class ReadFailureTest(TempDirTest):
    """Files that fail or change while being read leave nothing broken."""

    def test_file_failing_on_read_leaves_nothing(self):
        # /proc/self/mem opens, then every read at offset 0 fails (EIO): an
        # I/O error from a file that the listing took for a regular one.
        try:
            with open("/proc/self/mem", "rb") as f:
                f.read(1)
            self.skipTest("/proc/self/mem reads here")
        except FileNotFoundError:
            self.skipTest("no /proc/self/mem")
        except OSError:
            pass
        src = self.folder("src")
        packing.write(os.path.join(src, "antes.txt"), b"antes\n" * 100)
        os.symlink("/proc/self/mem", os.path.join(src, "memoria"))
        packing.write(os.path.join(src, "depois.txt"), packing.mixed_bytes(100_000))
        for subfolders in (True, False):
            with self.subTest(subfolders=subfolders):
                listed = packing.listing(src, subfolders)
                archive = os.path.join(self.folder(f"out-{subfolders}"), "x.zip")
                run = packing.run_pack(src, archive, subfolders)
                self.assertEqual(0, run.rc, run.describe())
                self.assertEqual(["memoria"], run.report["skipped"])
                self.assertEqual(3, run.report["files"])
                self.assertArchiveSound(archive, [(n, p) for n, p in listed if n != b"memoria"])

    def test_file_longer_than_its_listed_size(self):
        # /proc files report size 0 and then give bytes: either the bytes read
        # are stored whole, or the file is named as skipped; the archive stays
        # sound both ways.
        if not os.path.exists("/proc/version"):
            self.skipTest("no /proc/version")
        with open("/proc/version", "rb") as f:
            content = f.read()
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        os.symlink("/proc/version", os.path.join(src, "versao"))
        packing.write(os.path.join(src, "z.txt"), b"z\n")
        listed = packing.listing(src)
        archive = os.path.join(self.folder("out"), "x.zip")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        arc = zipraw.read_archive(archive)
        problems = zipraw.layout_problems(arc) + readers.test_problems(archive)
        self.assertEqual([], problems, "\n".join(problems))
        if run.report["skipped"] == ["versao"]:
            self.assertEqual([b"a.txt", b"z.txt"], sorted(e.name for e in arc.entries))
        else:
            self.assertEqual([], run.report["skipped"])
            self.assertEqual([n for n, _ in listed], [e.name for e in arc.entries])
            _, data = zipraw.inflate_problems(arc, arc.entry(b"versao"), keep_nbytes=1 << 20)
            self.assertEqual(content, data)

    def test_skipped_name_that_is_not_utf8_is_reported_as_it_would_be_stored(self):
        src = self.folder("src")
        packing.write(os.path.join(src, "a.txt"), b"a\n")
        os.symlink(b"nao-existe", os.path.join(os.fsencode(src), fixtures.NON_UTF8))
        run = packing.run_pack(src, os.path.join(self.folder("out"), "x.zip"))
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual([fixtures.NON_UTF8_STORED], [os.fsencode(n) for n in run.report["skipped"]])


def real_tree():
    """A tree of the system that no test built: ARCHIVE_REAL_TREE, or the first
    of these with enough files."""
    chosen = os.environ.get("ARCHIVE_REAL_TREE")
    candidates = [chosen] if chosen else ["/usr/share/doc", "/usr/include", os.path.dirname(os.__file__)]
    for c in candidates:
        if os.path.isdir(c) and sum(len(f) for _, _, f in os.walk(c)) >= 300:
            return c
    return None


class RealTreeTest(TempDirTest):
    """A real tree, packed in place, checked entry for entry by every reader
    against a walk of the tree."""

    def test_real_tree(self):
        root = real_tree()
        if root is None:
            self.skipTest("no system tree with enough files")
        listed = packing.listing(root)
        want = [(n, p) for n, p in listed if packing.is_addable(p)]
        archive = os.path.join(self.folder("out"), "real.zip")
        run = packing.run_pack(root, archive)
        self.assertEqual(0, run.rc, run.describe())
        print(f"\n{root}: {len(listed)} listed, {len(want)} added, "
              f"{run.report['bytes_in']} -> {run.report['bytes_out']} bytes", file=sys.stderr)
        self.assertEqual(len(listed), run.report["files"])
        self.assertEqual([os.fsdecode(n) for n, p in listed if not packing.is_addable(p)],
                         run.report["skipped"])
        self.assertArchiveSound(archive, want)


if __name__ == "__main__":
    print("\n".join(readers.versions()), flush=True)
    unittest.main(verbosity=2)
