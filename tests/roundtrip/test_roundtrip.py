"""A randomised round trip: random trees, packed with and without subfolders
by pack_folder, read back by readers that nobody here wrote.

Each seed makes one tree: names drawn from ASCII, accented Latin (composed
and decomposed), CJK, Hangul and emoji (up to 255 bytes); sizes at 0, 1,
63 to 65, on both sides of where the ways for small files end (libdeflate
stores up to 31 bytes as they are and puts its match finder back after up
to 2048; files of up to 64 KiB are opened without being examined again), of
the 8 KiB from which the engine probes whether to store a file and of the
128 KiB batches of small files, and up to two files of a few MiB, on both
sides of the pipeline's 1 MiB chunks or not; random (stored), textual, zero
and mixed data; hidden files, empty files, empty folders;
links to files (followed), chains of links, links to folders (not entered)
and broken links (listed, named as not added); modification times from 1970
to 2100, in a time zone drawn from the same random stream; a thread count
drawn for the job, and whether files of more than 256 KiB are read in
chunks rather than whole.

For both modes: the outcome the listing calls for; the report's counts and
names; every listed regular file in the archive in the listing's order with
its bytes, name, time and mode (raw headers, Python's zipfile, `unzip -t`,
7-Zip, bsdtar), and extracted with its bytes and time by unzip and zipfile.

A failing seed is printed with the command that replays it:

    ROUNDTRIP_SEED=n PACK_FOLDER=... python3 test_roundtrip.py

ROUNDTRIP_SEEDS=a,b,c runs those seeds; ROUNDTRIP_RANDOM=k runs k fresh
seeds (printed); ROUNDTRIP_KEEP=1 keeps the trees and archives.
"""

import json
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unicodedata
import unittest
import zipfile

_ARCHIVE_TESTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "archive")
sys.path.insert(0, os.path.normpath(_ARCHIVE_TESTS))
import packing  # noqa: E402
import readers  # noqa: E402
import zipraw  # noqa: E402

CI_SEEDS = tuple(range(1, 61))
BATCH = 128 * 1024  # small files travel between the threads in batches of this much
CHUNK = 1 << 20  # the pipeline's chunk size
MiB = 1 << 20
SMALL_WHOLE_MAX = 256 * 1024  # a bound for files read whole, so that the big ones go in chunks
PROBE_MIN = 8 * 1024  # from this size a probe decides whether a file is stored
UNEXAMINED_MAX = 64 * 1024  # files up to this are opened without being examined again

ASCII = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 -_.,()[]{}!@#$%&+=~'"
LATIN = "áàâãäçéèêëíìîïñóòôõöúùûüÿÁÀÂÃÇÉÊÍÓÔÕÚÑœæßøÅ"
CJK = "日本語中文字漢資料写真報告書年月一二三한국어파일"
EMOJI = ["😀", "🎉", "📁", "🌍", "👍🏽", "👨\u200d👩\u200d👧", "🇵🇹", "✨", "🧾"]
ZONES = [
    "UTC0",
    "WET0WEST,M3.5.0/1,M10.5.0",              # Lisbon's rules
    "XNP-5:45XNS-6:45,M3.5.0,M10.5.0/3",      # an offset of 45 minutes, with summer time
    "XBR3XBS,M10.3.0/0,M2.3.0/0",             # southern summer time across the new year
    "XPA8XPD,M3.2.0,M11.1.0",
]
SMALL_PATH_ENDS = [31, 32, 2047, 2048, 2049, UNEXAMINED_MAX - 1, UNEXAMINED_MAX, UNEXAMINED_MAX + 1]
SIZES = [0, 1, 2, 63, 64, 65, 100, 4095, PROBE_MIN - 1, PROBE_MIN, BATCH - 1, BATCH, BATCH + 1,
         2 * BATCH + 1, 3 * BATCH + 7] + SMALL_PATH_ENDS
BIG_SIZES = [CHUNK - 1, CHUNK, CHUNK + 1, 2 * CHUNK, 2 * CHUNK + 1]


def seeds():
    if os.environ.get("ROUNDTRIP_SEED"):
        return [int(os.environ["ROUNDTRIP_SEED"])]
    if os.environ.get("ROUNDTRIP_SEEDS"):
        return [int(s) for s in os.environ["ROUNDTRIP_SEEDS"].split(",")]
    if os.environ.get("ROUNDTRIP_RANDOM"):
        return [random.SystemRandom().randrange(1 << 31) for _ in range(int(os.environ["ROUNDTRIP_RANDOM"]))]
    return list(CI_SEEDS)


def replay_command(seed):
    return (f"ROUNDTRIP_SEED={seed} ROUNDTRIP_KEEP=1 PACK_FOLDER={packing.tool()} "
            f"{sys.executable} {os.path.abspath(__file__)}")


class TreeMaker:
    """One random tree per seed; the same seed makes the same tree."""

    def __init__(self, seed, root):
        self.rng = random.Random(seed)
        self.root = os.fsencode(root)
        self.files = []      # paths of regular files made
        self.folders = []    # paths of folders made (root included)
        self.taken = {}      # folder path: the (composed) names used in it
        self.big_left = 2    # files of a MiB or more per tree
        self.nbytes = 0

    def name(self, taken):
        rng = self.rng
        for _ in range(100):
            parts = []
            for _ in range(rng.randint(1, 12)):
                pool = rng.choices(("ascii", "latin", "cjk", "emoji"), (6, 2, 2, 1))[0]
                if pool == "emoji":
                    parts.append(rng.choice(EMOJI))
                else:
                    chars = {"ascii": ASCII, "latin": LATIN, "cjk": CJK}[pool]
                    parts.append("".join(rng.choice(chars) for _ in range(rng.randint(1, 6))))
            text = "".join(parts)
            if rng.random() < 0.15:
                text = unicodedata.normalize("NFD", text)
            if rng.random() < 0.08:
                text = "." + text
            if rng.random() < 0.5:
                text += rng.choice([".txt", ".bin", ".dat", ".docx", ".jpg", ""])
            raw = text.encode()
            # Unique also once composed: a reader that composes names would
            # otherwise extract two entries into one file.
            key = unicodedata.normalize("NFC", text)
            if text in (".", "..") or len(raw) > 255 or key in taken:
                continue
            taken.add(key)
            return raw
        raise AssertionError("no free name found")

    def size(self):
        rng = self.rng
        r = rng.random()
        if r < 0.55:
            return rng.choice(SIZES)
        if r < 0.9:
            return rng.randrange(20_000)
        if r < 0.97 or not self.big_left:
            return rng.randrange(20_000, 600_000)
        self.big_left -= 1
        return rng.choice(BIG_SIZES + [rng.randrange(MiB, 3 * MiB + 1)])

    def content(self, nbytes):
        rng = self.rng
        kind = rng.choice(("random", "text", "zeros", "mixed"))
        if kind == "random":
            return rng.randbytes(nbytes)
        if kind == "zeros":
            return bytes(nbytes)
        if kind == "text":
            line = ("linha %d com acentuação e 日本語\n" % rng.randrange(1000)).encode()
            return (line * (nbytes // len(line) + 1))[:nbytes]
        return packing.mixed_bytes(nbytes, seed=rng.randrange(1 << 30))

    def mtime(self):
        rng = self.rng
        r = rng.random()
        if r < 0.9:  # 1980 .. 2037, odd seconds included
            return rng.randrange(315_600_000, 2_145_000_000)
        return rng.choice([0, 157_000_000, 315_532_800 - 1, 2**31 - 1, 2**31, 4_102_444_800])

    def folder(self, path, depth):
        self.folders.append(path)
        taken = self.taken.setdefault(path, set())
        rng = self.rng
        for _ in range(rng.choice([0, 1, 2, 3, 4, 6, 9]) if depth else rng.randint(0, 9)):
            nbytes = self.size()
            data = self.content(nbytes)
            self.nbytes += nbytes
            fpath = os.path.join(path, self.name(taken))
            packing.write(fpath, data, mtime=self.mtime())
            if rng.random() < 0.1:
                os.chmod(fpath, 0o444)
            self.files.append(fpath)
        subfolders = rng.randint(1, 3) if depth == 0 else rng.choice([0, 0, 1, 2, 3]) if depth < 3 else 0
        for _ in range(subfolders):
            sub = os.path.join(path, self.name(taken))
            os.mkdir(sub)
            self.folder(sub, depth + 1)

    def links(self):
        rng = self.rng
        for _ in range(rng.randint(0, 5)):
            folder = rng.choice(self.folders)
            link = os.path.join(folder, self.name(self.taken[folder]))
            kind = rng.choice(("file", "file", "chain", "folder", "broken"))
            if kind in ("file", "chain") and self.files:
                target = os.path.relpath(rng.choice(self.files), folder)
                if kind == "chain":
                    middle = os.path.join(folder, self.name(self.taken[folder]))
                    os.symlink(target, middle)
                    target = os.path.basename(middle)
            elif kind == "folder":
                target = rng.choice([os.path.relpath(rng.choice(self.folders), folder),
                                     rng.choice(self.folders)])
            else:
                target = b"nao-existe-" + b"%d" % rng.randrange(1000)
            os.symlink(target, link)

    def make(self):
        os.makedirs(self.root, exist_ok=True)
        self.folder(self.root, 0)
        self.links()
        for folder in self.folders[1:]:
            # Folders are made before their files; give them times of their own.
            os.utime(folder, (self.mtime(), self.mtime()))


def pack(src, archive, subfolders, threads, whole_max):
    cmd = [packing.tool()] + ([] if subfolders else ["--no-subfolders"])
    cmd += ["--threads", str(threads)] if threads else []
    cmd += ["--whole-file-max", str(whole_max)] if whole_max is not None else []
    r = subprocess.run(cmd + [os.fsencode(src), os.fsencode(archive)], capture_output=True,
                       timeout=packing.PACK_TIMEOUT_S)
    report = json.loads(r.stdout) if r.returncode == 0 else None
    return packing.Run(r.returncode, report, r.stdout, r.stderr)


def zipfile_problems(archive, want):
    """Python's zipfile: names (decoded as the UTF-8 flag says), order, bytes
    and the DOS time of every entry, against the files."""
    p = []
    with zipfile.ZipFile(archive) as zf:
        infos = zf.infolist()
        got = [i.filename.encode("utf-8", "surrogateescape") for i in infos]
        expected = [readers.disk_name("python", n) for n, _ in want]
        if got != expected:
            p.append(f"zipfile names {got!r}\n  expected {expected!r}")
        for info, (name, path) in zip(infos, want):
            with open(path, "rb") as f:
                if zf.read(info) != f.read():
                    p.append(f"zipfile: {name!r} reads other bytes than the file's")
            dos = packing.expected_dos(packing.mtime_s(os.stat(path)))
            if info.date_time != dos:
                p.append(f"zipfile: {name!r} dated {info.date_time}, expected {dos}")
    return p


class RoundTripTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        missing = readers.missing_tools()
        if missing:
            raise AssertionError(f"ZIP readers missing: {missing}; apt-get install unzip 7zip libarchive-tools")
        packing.tool()
        cls.saved_tz = os.environ.get("TZ")

    @classmethod
    def tearDownClass(cls):
        packing.set_zone(cls.saved_tz)

    def test_random_trees(self):
        for seed in seeds():
            with self.subTest(seed=seed):
                self.round_trip(seed)

    def round_trip(self, seed):
        keep = os.environ.get("ROUNDTRIP_KEEP") == "1"
        tmp = tempfile.mkdtemp(prefix=f"roundtrip-{seed}-")
        if not keep:
            self.addCleanup(shutil.rmtree, tmp, True)
        rng = random.Random(seed ^ 0x5EED)
        zone = rng.choice(ZONES)
        packing.set_zone(zone)
        src = os.path.join(tmp, "origem")
        maker = TreeMaker(seed, src)
        maker.make()
        problems = []
        summary = [f"seed {seed}: {len(maker.files)} files, {maker.nbytes} bytes, TZ={zone}"]
        for subfolders in (True, False):
            threads = rng.choice([0, 1, 2, 3, 5])
            whole_max = rng.choice([None, SMALL_WHOLE_MAX])
            out = os.path.join(tmp, f"out-{subfolders}")
            os.makedirs(out)
            archive = os.path.join(out, "x.zip")
            started = time.monotonic()
            run = pack(src, archive, subfolders, threads, whole_max)
            how = f"subfolders={subfolders} threads={threads} whole-file-max={whole_max}"
            summary.append(f"{how} exit {run.rc} in {time.monotonic() - started:.2f} s")
            found = self.mode_problems(src, out, archive, subfolders, run)
            problems += [f"{how}: {p}" for p in found]
        print("\n  " + "; ".join(summary), file=sys.stderr, flush=True)
        if problems:
            self.fail(f"seed {seed} failed (tree and archives {'kept in ' + tmp if keep else 'removed'}).\n"
                      f"Replay: {replay_command(seed)}\n" + "\n".join(problems[:40]))

    def mode_problems(self, src, out, archive, subfolders, run):
        listed = packing.listing(src, subfolders)
        want = [(n, p) for n, p in listed if packing.is_addable(p)]
        # A file left out is reported under its name as listed, before any
        # renaming for Windows: the name the user finds on the disk.
        not_added = [os.fsdecode(packing.listed_name(src, p)) for _, p in listed
                     if not packing.is_addable(p)]
        if not listed:
            # Nothing listed: the empty outcome, or (when a folder was left
            # out, such as a link to a folder) no file readable.
            ok = (run.rc == 2 or (run.rc == 1 and packing.NO_FILE_READABLE.encode() in run.stderr)) \
                and not os.listdir(out)
            return [] if ok else [f"expected the empty outcome: {run.describe()}"]
        if not want:
            ok = run.rc == 1 and packing.NO_FILE_READABLE.encode() in run.stderr and not os.listdir(out)
            return [] if ok else [f"expected the failure '{packing.NO_FILE_READABLE}': {run.describe()}"]
        if run.rc != 0:
            return [f"pack_folder failed: {run.describe()}"]
        p = []
        r = run.report
        got = (r["files"], r["added"], r["skipped"], r["bytes_in"])
        expected = (len(listed), len(want), not_added, sum(os.path.getsize(path) for _, path in want))
        if got != expected:
            p.append(f"report (files, added, skipped, bytes_in) {got}, expected {expected}")
        if os.listdir(out) != ["x.zip"]:
            p.append(f"the destination holds {os.listdir(out)}")
        arc = zipraw.read_archive(archive)
        p += zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
        p += zipfile_problems(archive, want)
        p += readers.test_problems(archive)
        p += packing.name_listing_problems(archive, [n for n, _ in want])
        p += packing.extraction_problems(archive, want, os.path.join(out, "extraido"),
                                         readers_used=("unzip", "python"))
        return p




if __name__ == "__main__":
    unittest.main(verbosity=2)
