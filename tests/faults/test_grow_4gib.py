"""Files that grow across the 4 GiB line while the job reads them.

Whether an entry needs ZIP64 sizes is decided when the file is opened, from
its size then: the local header either holds room for 64-bit sizes or it does
not. Three files grow, right after they are opened (through fault_pack), to
just past 4 GiB (a sparse extension: a hole costs no disk):

  b_pequeno.bin   opened at 5 MiB (above the size up to which a file is read
                  whole, so it is read in chunks as it grows): no room was
                  made, so it cannot be stored whole; it must be left out and
                  named, and the entries after it must be sound.
  d_quase.bin     opened just under 4 GiB, below the size at which room is
                  made: left out and named, or archived whole.
  f_reservado.bin opened at 0xFFFFFFFE bytes, where room is made (its
                  compressed size could pass 4 GiB): archived whole with
                  ZIP64 sizes, or left out and named.

The job reads about 12 GiB (about a minute on 2 cores); the readers inflate
the 4 GiB entry once each.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import faultlib  # noqa: E402
from faultlib import packing, readers, zipraw  # noqa: E402

GiB = 1 << 30
MiB = 1 << 20
PAST_THE_LINE = 4 * GiB + 16 * MiB


def log(text):
    print(f"\n  [{time.strftime('%H:%M:%S')}] {text}", file=sys.stderr, flush=True)


class GrowAcross4GiBTest(faultlib.FaultTest):
    GROWING = {  # name: (size when opened, size it grows to)
        "b_pequeno.bin": (5 * MiB, 4 * GiB + 64 * 1024),
        "d_quase.bin": (4 * GiB - 16 * MiB, PAST_THE_LINE),
        "f_reservado.bin": (0xFFFFFFFE, PAST_THE_LINE),
    }
    MUST_BE_LEFT_OUT = {"b_pequeno.bin"}

    def test_files_growing_past_4_gib_while_read(self):
        faultlib.require_readers()
        free = os.statvfs(self.tmp).f_bavail * os.statvfs(self.tmp).f_frsize
        if free < 1 * GiB:
            self.skipTest(f"{free >> 20} MiB free in {self.tmp}; the case needs about 100 MiB and slack")
        src = self.folder("src")
        for name in ("a.txt", "c.txt", "e.txt", "g.txt"):
            packing.write(os.path.join(src, name), name.encode() * 100)
        for i, (name, (opened, _)) in enumerate(self.GROWING.items()):
            # Data at both ends, a hole between.
            packing.sparse_file(os.path.join(src, name), opened, tail=packing.mixed_bytes(200_000, seed=i))
            with open(os.path.join(src, name), "r+b") as f:
                f.write(packing.mixed_bytes(300_000, seed=10 + i))
        listed = packing.listing(src)
        opened_mtimes = {n: os.stat(os.path.join(src, n)).st_mtime_ns for n in self.GROWING}
        archive = os.path.join(self.folder("out"), "x.zip")

        started = time.monotonic()
        run = faultlib.run_fault(src, archive, threads=2, timeout_s=1500,
                                 at_read=[(name, 0, f"resize={grown}")
                                          for name, (_, grown) in self.GROWING.items()])
        log(f"fault_pack: {time.monotonic() - started:.1f} s; skipped {run.report['skipped']}")
        self.assertEqual("success", run.report["outcome"], run.describe())
        self.assertEqual(sorted(self.GROWING), sorted(run.report["fired"]))
        for name, (_, grown) in self.GROWING.items():
            path = os.path.join(src, name)
            self.assertEqual(grown, os.path.getsize(path))
            # An entry carries the time the file had when it was opened; the
            # growth came after (and moved the file's time on).
            os.utime(path, ns=(opened_mtimes[name], opened_mtimes[name]))

        named = set(run.skipped)
        self.assertLessEqual(self.MUST_BE_LEFT_OUT, named)
        self.assertLessEqual(named, set(self.GROWING))
        self.assertTrue(all(run.reason(n) for n in named))
        want = [(n, p) for n, p in listed if os.fsdecode(n) not in named]
        self.assertEqual(len(want), run.report["added"])
        arc = zipraw.read_archive(archive)
        # Names, order, and each entry against the file as it is now (a
        # grown file archived whole holds all of it): CRC and sizes, time,
        # mode, a local ZIP64 extra on every entry of 4 GiB or more.
        started = time.monotonic()
        problems = zipraw.layout_problems(arc) + packing.entry_problems(arc, want)
        log(f"entries against the files: {time.monotonic() - started:.1f} s")
        self.assertEqual([], problems, "\n".join(problems))
        for e in arc.entries:
            if e.usize >= 4 * GiB:
                self.assertEqual(zipraw.MARK32, e.usize32, e.name)
        started = time.monotonic()
        problems = readers.test_problems(archive, ("unzip", "7zz", "python"))
        problems += packing.name_listing_problems(archive, [n for n, _ in want])
        log(f"unzip -t, 7zz t, zipfile: {time.monotonic() - started:.1f} s")
        self.assertEqual([], problems, "\n".join(problems))


if __name__ == "__main__":
    unittest.main(verbosity=2)
