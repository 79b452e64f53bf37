"""Names and trees at the limits of the file system: names of 255 bytes in
every width of UTF-8, a tree deeper than the 4096 bytes a path may have
(archived whole),
names holding "\\" (an ordinary character on Linux, a separator to Windows),
and 100 000 files in one folder.

Every file of the tree is in the archive with its bytes; every reader
accepts the archive.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import packing, readers, zipraw  # noqa: E402

PATH_MAX = os.pathconf("/", "PC_PATH_MAX")  # bytes, the terminating NUL included


def setUpModule():
    faultlib.require_readers()
    packing.tool()


def log(text):
    print(f"\n  {text}", file=sys.stderr, flush=True)


class LongNamesTest(faultlib.FaultTest):
    """The longest names a Linux file system holds (255 bytes), made of
    characters of one to four bytes, composed and decomposed, and a 255-byte
    file inside a 255-byte folder."""

    NAMES = [
        "n" * 251 + ".txt",
        "é" * 126 + "abc",
        "日" * 85,
        "😀" * 63 + "abc",
        "e\u0301" * 85,                 # decomposed: e + combining acute accent
        "p" * 255 + "/" + "語" * 85,
    ]

    def test_names_of_255_bytes(self):
        src = self.folder("src")
        for i, name in enumerate(self.NAMES):
            leaf = name.rsplit("/", 1)[-1].encode()
            self.assertEqual(255, len(leaf), name)
            packing.write(os.path.join(os.fsencode(src), name.encode()), b"conteudo %d\n" % i)
        want = packing.listing(src)
        self.assertEqual(len(self.NAMES), len(want))
        archive = os.path.join(self.folder("out"), "x.zip")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual([], run.report["skipped"])
        self.assertSound(archive, want, extract_into=self.folder("x"))


def build_deep_tree(src, shortcuts, level_name_nbytes=200):
    """Folders nested until the paths run well past PATH_MAX, made relative
    to open folders (the only way to make them). Each level holds a short
    file, and the last level whose own path fits holds a file whose path
    does not. In `shortcuts` (outside src), a link to each level's folder
    through the link to the level above, so that every file has a short
    path for the checks to open. Returns [(entry name bytes, full path
    length, short path)] of every file."""
    files = []
    root_len = len(os.fsencode(src))
    fd = os.open(src, os.O_RDONLY | os.O_DIRECTORY)
    rel, level, short = b"", 0, os.fsencode(src)
    try:
        while root_len + len(rel) < PATH_MAX + 600:
            folder_len = root_len + len(rel)
            leaves = [b"f%02d.txt" % level]
            if folder_len < PATH_MAX and folder_len + level_name_nbytes + 1 >= PATH_MAX:
                leaves.append(b"longo-" + b"l" * (PATH_MAX - folder_len) + b".txt")
            for leaf in leaves:
                out = os.open(leaf, os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd)
                os.write(out, b"nivel %d\n" % level)
                os.close(out)
                files.append((rel + leaf, folder_len + 1 + len(leaf), os.path.join(short, leaf)))
            name = (b"nivel-%02d-" % level).ljust(level_name_nbytes, b"x")
            os.mkdir(name, dir_fd=fd)
            child = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd, rel, level = child, rel + name + b"/", level + 1
            link = os.path.join(os.fsencode(shortcuts), b"%02d" % level)
            os.symlink(os.path.join(short, name), link)
            short = link
    finally:
        os.close(fd)
    return files


class DeepTreeTest(faultlib.FaultTest):
    """Paths longer than PATH_MAX, which no system call takes whole: every
    folder is listed and every file read from the folder above it, so that
    the whole tree is archived, however deep, and every reader gives it
    back."""

    def test_paths_beyond_path_max(self):
        src = self.folder("src")
        files = build_deep_tree(src, self.folder("atalhos"))
        self.assertTrue(any(path_len > PATH_MAX + 500 for _, path_len, _ in files))
        archive = os.path.join(self.folder("out"), "x.zip")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual([], run.report["skipped"])
        self.assertEqual([], run.report["skipped_folders"])
        arc = zipraw.read_archive(archive)
        archived = [e.name for e in arc.entries]
        log(f"{len(files)} files, deepest path {max(n for _, n, _ in files)} bytes: "
            f"{len(archived)} archived")
        # In the listing's order, which within a folder is the file system's.
        short_path = {name: short for name, _, short in files}
        self.assertEqual(sorted(short_path), sorted(archived))
        want = [(name, short_path[name]) for name in archived]
        # Info-ZIP cuts names past its own limit of 4 KiB: every other reader.
        others = tuple(r for r in readers.TESTERS if r != "unzip")
        problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
        problems += readers.test_problems(archive, others)
        problems += packing.name_listing_problems(archive, archived,
                                                  tuple(r for r in readers.ALL if r != "unzip"))
        self.assertEqual([], problems, "\n".join(problems))


class BackslashNamesTest(faultlib.FaultTest):
    """On Linux "\\" is an ordinary character of a name, which Windows and
    libarchive read as a separator (a\\b.txt would come out as a/b.txt, and
    ..\\..\\x.txt above the folder). The entry stores "_" in its place, so
    that every reader gives the file back as one name in its folder, and the
    job names each such file with the name it was stored under."""

    NAMES = [b"a\\b.txt", b"\\inicio.txt", b"fim\\", b"pasta\\sub\\c.txt"]
    STORED = [b"a_b.txt", b"_inicio.txt", b"fim_", b"pasta_sub_c.txt"]

    def test_backslash_in_names(self):
        src = os.fsencode(self.folder("src"))
        for i, name in enumerate(self.NAMES):
            packing.write(os.path.join(src, name), b"barra %d\n" % i)
        want = packing.listing(src)
        archive = os.path.join(self.folder("out"), "x.zip")
        run = packing.run_pack(src, archive)
        self.assertEqual(0, run.rc, run.describe())
        self.assertEqual(sorted(self.STORED), sorted(e.name for e in zipraw.read_archive(archive).entries))
        self.assertEqual(sorted(zip(self.NAMES, self.STORED)),
                         sorted((os.fsencode(n["name"]), os.fsencode(n["stored_name"]))
                                for n in run.report["noticed"] if n["kind"] == "renamed"))
        self.assertSound(archive, want, readers_used=("unzip", "7zz", "python"),
                         extract_into=self.folder("x"))
        dest = self.folder("bsdtar")
        r = subprocess.run(["bsdtar", "-xf", archive, "-C", dest], capture_output=True,
                           env=readers.reader_env())
        self.assertEqual((0, b""), (r.returncode, r.stderr))
        got = readers.tree(dest)
        self.assertEqual(set(self.STORED), set(got))
        with open(got[b"a_b.txt"], "rb") as f:
            self.assertEqual(b"barra 0\n", f.read())


class ManyFilesTest(faultlib.FaultTest):
    """100 000 files in one folder: every one in the archive, in the order
    the folder lists them, and every reader accepts the archive."""

    COUNT = 100_000

    def test_one_folder_of_100000_files(self):
        src = os.fsencode(self.folder("src"))
        started = time.monotonic()
        for i in range(self.COUNT):
            # Names of varying length, so that the order is the folder's own.
            with open(os.path.join(src, b"f%d-%s.txt" % (i, b"x" * (i % 7))), "wb") as f:
                f.write(b"%d\n" % i)
        want = packing.listing(src)
        log(f"{self.COUNT} files made in {time.monotonic() - started:.1f} s")
        archive = os.path.join(self.folder("out"), "x.zip")
        for subfolders in (True, False):
            with self.subTest(subfolders=subfolders):
                started = time.monotonic()
                run = packing.run_pack(src, archive, subfolders)
                log(f"packed in {time.monotonic() - started:.1f} s")
                self.assertEqual(0, run.rc, run.describe())
                self.assertEqual((self.COUNT, self.COUNT, []),
                                 (run.report["files"], run.report["added"], run.report["skipped"]))
                arc = zipraw.read_archive(archive)
                self.assertEqual([n for n, _ in want], [e.name for e in arc.entries])
                self.assertEqual(self.COUNT, arc.zip64.count)
                if subfolders:  # the same archive both ways: checked once
                    started = time.monotonic()
                    problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
                    problems += readers.test_problems(archive, verbose_listing=False)
                    problems += packing.name_listing_problems(archive, [n for n, _ in want])
                    log(f"checked in {time.monotonic() - started:.1f} s")
                    self.assertEqual([], problems, "\n".join(problems[:20]))
                os.unlink(archive)


if __name__ == "__main__":
    unittest.main(verbosity=2)
