"""Running pack_folder, and what its archive must hold, worked out from the
files themselves (never from the engine's code).

The order of the entries: for each folder, its entries that are not folders in
the order the file system lists them (os.scandir gives the same order as the
engine's listing of an unchanged folder), then its subfolders, depth first in
listed order; a link to a folder counts as a folder and is not gone into.
Without subfolders: the entries of the source that are not folders after
following links.

Times: the MS-DOS fields hold the local wall-clock time of the modification
time, seconds halved, clamped to 1980-01-01 00:00:00 .. 2107-12-31 23:59:58;
the 0x5455 block holds the modification time when it lies between 1970 and
2038 (before 1970 there is none: 7-Zip and bsdtar read the field as unsigned). Mode: the external attributes are st_mode << 16 (links followed).
"""

import dataclasses
import json
import os
import random
import shutil
import socket
import stat
import subprocess
import time
import unittest
import zlib

import readers
import zipraw

NO_FILE_READABLE = "no_file_readable"  # pack_folder names the kind; the window words it
DOS_MIN = (1980, 1, 1, 0, 0, 0)
DOS_MAX = (2107, 12, 31, 23, 59, 58)
INT32_MAX = 2**31 - 1
# Files this small never need their local zip64 extra reserved, whatever bound
# of the compressed size the writer uses (a bound stays under 1.14 x size).
SMALL_FILE_MAX = 0xE0000000
PACK_TIMEOUT_S = 900  # a guard against a hang (an opened FIFO), not a speed test


def tool():
    path = os.environ.get("PACK_FOLDER")
    if not path:
        raise unittest.SkipTest("PACK_FOLDER (the pack_folder tool) is not set; run through CTest")
    if not os.access(path, os.X_OK):
        raise AssertionError(f"PACK_FOLDER={path} is not an executable file")
    return path


def other_user_prefix():
    """Command prefix that runs a program as a user whom permission bits bind.

    As root (CI) permission bits do not stop us, so the tool runs as nobody.
    """
    if os.geteuid() != 0:
        return []
    if shutil.which("setpriv") is None:
        raise unittest.SkipTest("running as root without setpriv: permission cases need another user")
    return ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"]


@dataclasses.dataclass
class Run:
    rc: int
    report: dict     # the JSON line on success, else None
    stdout: bytes
    stderr: bytes

    def describe(self):
        return (f"exit {self.rc}\nstdout: {self.stdout.decode('utf-8', 'replace')}"
                f"\nstderr: {self.stderr.decode('utf-8', 'replace')}")


def run_pack(source, archive, subfolders=True, prefix=(), program=None, timeout_s=PACK_TIMEOUT_S):
    """Runs pack_folder; the JSON report is parsed when it exits 0."""
    cmd = list(prefix) + [program or tool()] + ([] if subfolders else ["--no-subfolders"]) \
        + [os.fsencode(source), os.fsencode(archive)]
    try:
        r = subprocess.run(cmd, capture_output=True, timeout=timeout_s)
    except subprocess.TimeoutExpired as e:
        raise AssertionError(f"pack_folder still running after {timeout_s} s "
                             f"(did it open a FIFO or a device?): {cmd}") from e
    report = None
    if r.returncode == 0:
        lines = r.stdout.splitlines()
        if len(lines) != 1:
            raise AssertionError(f"pack_folder printed {len(lines)} lines, expected one line of JSON:\n{r.stdout!r}")
        report = json.loads(lines[0])
    return Run(r.returncode, report, r.stdout, r.stderr)


def _is_dir(entry):
    """os.DirEntry.is_dir(), following links; an entry that cannot be examined
    (a link that loops raises ELOOP) is not a folder, as for the job."""
    try:
        return entry.is_dir()
    except OSError:
        return False


def _is_utf8(raw):
    try:
        raw.decode("utf-8")  # strict: no surrogates, overlong forms or > U+10FFFF
        return True
    except UnicodeDecodeError:
        return False


def _windows1252(raw):
    """Windows-1252 text as UTF-8; its five unassigned bytes as ISO-8859-1."""
    out = []
    for b in raw:
        try:
            out.append(bytes([b]).decode("cp1252"))
        except UnicodeDecodeError:
            out.append(chr(b))
    return "".join(out).encode("utf-8")


def _numbered(name, n):
    dot = name.rfind(b".")
    if dot <= 0:
        return name + b"_%d" % n
    return name[:dot] + b"_%d" % n + name[dot:]


_FORBIDDEN = set(b'\\:*?"<>|') | set(range(32))
_DEVICES = ({b"CON", b"PRN", b"AUX", b"NUL", b"CONIN$", b"CONOUT$"}
            | {p + d for p in (b"COM", b"LPT")
               for d in [b"%d" % i for i in range(1, 10)] + ["¹".encode(), "²".encode(), "³".encode()]})


def windows_safe(leaf):
    """A name as Windows can hold it: each forbidden character and each
    trailing dot or space becomes "_", and a device's name gets "_" after
    its stem (the text before the first ".")."""
    out = bytearray(ord("_") if b in _FORBIDDEN else b for b in leaf)
    i = len(out)
    while i > 0 and out[i - 1] in b". ":
        out[i - 1] = ord("_")
        i -= 1
    stem = bytes(out).split(b".", 1)[0].rstrip(b" ")
    if stem.upper() in _DEVICES:
        out[len(stem):len(stem)] = b"_"
    return bytes(out)


def windows_key(name):
    """A name (UTF-8 bytes) as Windows compares names: each character of the
    Basic Multilingual Plane in upper case where Unicode maps it to one
    character whose lower case is that character again (its simple mapping;
    where the full one is longer, the title case gives the simple one),
    everything else as it is."""
    def upper(c):
        if ord(c) > 0xFFFF:
            return c
        for mapped in (c.upper(), c.title()):
            if len(mapped) == 1 and mapped.lower() == c:
                return mapped
        return c
    return "".join(upper(c) for c in name.decode("utf-8", "surrogateescape"))


def stored_leaves(leaves, takes_name=None):
    """The names one folder's entries (bytes, in listed order) are stored
    under: a name that is not UTF-8 is read as Windows-1252, a name Windows
    cannot hold gets its substitutes (windows_safe), and no two entries that
    take a name in the archive (takes_name; all by default) are one name on
    Windows, which compares names without regard to case (windows_key): a
    name changed either way, or one that is another's but for case, is
    numbered ("_2", "_3", ... before the extension) with the first number
    free. Of unchanged names that are one on Windows the first in byte order
    keeps its own; the numbers go in byte order of the names as read."""
    if takes_name is None:
        takes_name = [True] * len(leaves)
    read = [leaf if _is_utf8(leaf) else _windows1252(leaf) for leaf in leaves]
    kept = [_is_utf8(leaf) and windows_safe(leaf) == leaf for leaf in leaves]
    taken = {}  # windows_key -> index
    to_number = []
    for i, leaf in enumerate(read):
        if not takes_name[i]:
            continue
        if not kept[i]:
            to_number.append(i)
            continue
        key = windows_key(leaf)
        if key not in taken:
            taken[key] = i
        elif leaf < read[taken[key]]:
            to_number.append(taken[key])
            taken[key] = i
        else:
            to_number.append(i)
    out = list(read)
    for i in sorted(to_number, key=lambda i: read[i]):
        base = read[i] if kept[i] else windows_safe(read[i])
        name, n = base, 2
        while windows_key(name) in taken:
            name, n = _numbered(base, n), n + 1
        taken[windows_key(name)] = i
        out[i] = name
    return out


def listed_name(source, path):
    """A file's name as the job lists it, before any renaming for Windows
    (the name a report gives a file left out): its path relative to the
    source, each part read as Windows-1252 where it is not UTF-8."""
    rel = os.path.relpath(os.fsencode(path), os.fsencode(source))
    return b"/".join(p if _is_utf8(p) else _windows1252(p) for p in rel.split(b"/"))


def listing(source, subfolders=True):
    """[(entry name bytes, path bytes)] of the files the job lists, in its order."""
    root = os.fsencode(source)
    if not subfolders:
        with os.scandir(root) as it:
            entries = [e for e in it if not _is_dir(e)]  # follows links
        names = stored_leaves([e.name for e in entries])
        return [(n, e.path) for n, e in zip(names, entries)]
    out = []

    def walk(folder, prefix):
        try:
            with os.scandir(folder) as it:
                entries = list(it)
        except OSError:
            return  # unreadable or vanished: passed over
        subfolders_here = []
        # A link to a folder takes no name in the archive.
        takes_name = [not _is_dir(e) or not e.is_symlink() for e in entries]
        for name, e in zip(stored_leaves([e.name for e in entries], takes_name), entries):
            if not _is_dir(e):  # follows links: a link to a folder is a folder
                out.append((prefix + name, e.path))
            elif not e.is_symlink():
                subfolders_here.append((name, e))
        for name, e in subfolders_here:
            walk(e.path, prefix + name + b"/")

    walk(root, b"")
    return out


def is_addable(path):
    """A regular file after following links, that we can open (the test's view)."""
    try:
        st = os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(st.st_mode) and os.access(path, os.R_OK)


def expected_dos(mtime_s):
    """The (year, month, day, hour, minute, second) the DOS fields must hold."""
    wall = tuple(time.localtime(mtime_s)[:6])
    wall = max(DOS_MIN, min(DOS_MAX, wall))
    return wall[:5] + (wall[5] - wall[5] % 2,)


def mtime_s(st):
    return st.st_mtime_ns // 1_000_000_000


def file_crc(path):
    crc, size = 0, 0
    with open(path, "rb") as f:
        while chunk := f.read(1 << 22):
            crc, size = zlib.crc32(chunk, crc), size + len(chunk)
    return crc, size


def _time_problems(e, mt):
    p = []
    got = zipraw.dos_tuple(e.dos_date, e.dos_time)
    if got != expected_dos(mt):
        p.append(f"{e.name!r}: DOS time {got}, expected {expected_dos(mt)} for mtime {mt} (TZ={os.environ.get('TZ')})")
    ut = zipraw.ut_mtime(e.extras)
    if 0 <= mt <= INT32_MAX and ut != mt:
        p.append(f"{e.name!r}: 0x5455 mtime {ut}, expected {mt}")
    if mt > INT32_MAX and zipraw.extra(e.extras, zipraw.EXTRA_UT) is not None:
        p.append(f"{e.name!r}: 0x5455 block for mtime {mt}, which does not fit 32 bits")
    if mt < 0 and ut is not None:
        p.append(f"{e.name!r}: 0x5455 block ({ut}) for mtime {mt}, before 1970: readers would misread it")
    return p


def pin_access_times(folder):
    """Sets every file's access time under folder to a fixed time past both
    now and its modification time. Archives keep access times, and a read moves one
    while it is not later than the file's last change (Linux's relatime),
    also between two names of one file in the same job: a test that
    compares the archives of two jobs pins them before each, so that only
    what it varies can make the bytes differ."""
    year_2100_ns = 4102444800 * 10**9
    for top, _, files in os.walk(folder):
        for name in files:
            path = os.path.join(top, name)
            try:
                st = os.stat(path)
                if stat.S_ISREG(st.st_mode):
                    later = max(year_2100_ns, st.st_mtime_ns + 10**9)
                    os.utime(path, ns=(later, st.st_mtime_ns))
            except OSError:
                pass  # a broken link, a file that cannot be changed: not packed the same way


TICKS_1601_TO_1970 = 11644473600 * 10_000_000


def ntfs_ticks(ns):
    """100 ns ticks since 1601 of a time in ns since 1970, cut to the tick."""
    return ns // 100 + TICKS_1601_TO_1970


def birth_s(path):
    """The file's creation time in whole seconds, as GNU stat reads it from
    statx; None where the file system keeps none."""
    r = subprocess.run(["stat", "-c", "%W", path], capture_output=True, text=True, check=True)
    seconds = int(r.stdout.strip() or 0)
    return seconds or None


def ntfs_problems(e, path, st):
    """The central NTFS times against the file at `path`, whose stat `st`
    was taken before the job read it: modification and access times to the
    100 ns tick, the creation time to the second (0 where the file system
    keeps none)."""
    times = zipraw.ntfs_times(e.extras)
    if times is None:
        return [f"{e.name!r}: no NTFS times block"]
    mtime, atime, ctime = times
    p = []
    if (mtime, atime) != (ntfs_ticks(st.st_mtime_ns), ntfs_ticks(st.st_atime_ns)):
        p.append(f"{e.name!r}: NTFS mtime/atime {mtime}/{atime}, file has "
                 f"{ntfs_ticks(st.st_mtime_ns)}/{ntfs_ticks(st.st_atime_ns)}")
    born = birth_s(path)
    got = ctime // 10_000_000 - TICKS_1601_TO_1970 // 10_000_000 if ctime else None
    if got != born:
        p.append(f"{e.name!r}: NTFS creation time {ctime} ({got} s), file was born at {born} s")
    return p


def _content_problems(arc, e, path, size, content_max_nbytes):
    if size > content_max_nbytes:
        crc, nbytes = file_crc(path)
        if (e.crc, e.usize) != (crc, nbytes):
            return [f"{e.name!r}: CRC/size {e.crc:#x}/{e.usize}, file has {crc:#x}/{nbytes}"]
        return []
    with open(path, "rb") as f:
        data = f.read()
    p = []
    if (e.crc, e.usize) != (zlib.crc32(data), len(data)):
        p.append(f"{e.name!r}: CRC/size {e.crc:#x}/{e.usize}, file has {zlib.crc32(data):#x}/{len(data)}")
    compressed = b"".join(zipraw.read_data(arc, e))
    if not data and (e.method, compressed) != (zipraw.METHOD_DEFLATE, b"\x03\x00"):
        p.append(f"{e.name!r}: empty file as method {e.method} and {compressed.hex() or 'no bytes'}, "
                 "expected 8 and 0300")
    if e.method == zipraw.METHOD_STORED:
        if compressed != data:
            p.append(f"{e.name!r}: stored data differ from the file")
        return p
    d = zlib.decompressobj(-15)
    try:
        out = d.decompress(compressed)
    except zlib.error as err:
        return p + [f"{e.name!r}: not a raw DEFLATE stream: {err}"]
    if out != data or not d.eof or d.unused_data:
        p.append(f"{e.name!r}: inflated data differ from the file (or the stream does not end at its size)")
    return p


def entry_problems(arc, want, content_max_nbytes=64 << 20):
    """Compares the archive's entries with the files they come from.

    want: [(entry name bytes, path)] of the files that must be in the archive,
    in order. Checks names and order, content (bytes, or CRC and size for files
    over content_max_nbytes), mode, DOS time, 0x5455 mtime and the local zip64
    reservation.
    """
    p = []
    got_names = [e.name for e in arc.entries]
    want_names = [n for n, _ in want]
    if got_names != want_names:
        p.append(f"entries {got_names!r}\n  expected {want_names!r}")
    by_name = {e.name: e for e in arc.entries}
    for name, path in want:
        e = by_name.get(name)
        if e is None:
            continue
        st = os.stat(path)
        if e.external_attr >> 16 != st.st_mode:
            p.append(f"{name!r}: mode {e.external_attr >> 16:o}, file has {st.st_mode:o}")
        if e.external_attr & zipraw.DOS_READ_ONLY and st.st_mode & stat.S_IWUSR:
            p.append(f"{name!r}: MS-DOS read-only bit on a file its owner may write")
        p += _time_problems(e, mtime_s(st))
        reserved = zipraw.extra(e.local.extras, zipraw.EXTRA_ZIP64) is not None
        if st.st_size >= zipraw.MARK32 - 5 and not reserved:
            p.append(f"{name!r}: file of {st.st_size} bytes without a local zip64 extra")
        if st.st_size < SMALL_FILE_MAX and reserved:
            p.append(f"{name!r}: local zip64 extra on a file of {st.st_size} bytes")
        p += _content_problems(arc, e, path, st.st_size, content_max_nbytes)
    return p


def name_listing_problems(archive, want_names, readers_used=readers.ALL):
    """Each reader lists exactly the expected names, in order."""
    p = []
    for r in readers_used:
        got, problems = readers.names(r, archive)
        p += problems
        expect = [readers.disk_name(r, n) for n in want_names]
        if got != expect:
            missing = [n for n in expect if n not in got]
            extra = [n for n in got if n not in expect]
            p.append(f"{r} lists {len(got)} names, expected {len(expect)}; missing {missing[:5]}, "
                     f"extra {extra[:5]}" + ("" if missing or extra else " (order differs)"))
    return p


def dos_clamp_low_s():
    """1980-01-01 00:00:00 local, as a timestamp: where readers put a file whose
    time the DOS fields clamped and no 0x5455 block corrected."""
    return int(time.mktime(DOS_MIN + (0, 0, -1)))


def _restored_time_problem(reader, name, source_mt, got_mt):
    if 0 <= source_mt <= INT32_MAX and got_mt != source_mt:
        return f"{reader}: {name!r} extracted with mtime {got_mt}, file has {source_mt}"
    # Before 1970: the file's own time, or the clamped DOS time; never a date
    # far in the future (a reader that takes the 0x5455 value as unsigned).
    if source_mt < 0 and got_mt not in (source_mt, dos_clamp_low_s()):
        return (f"{reader}: {name!r} (mtime {source_mt}, {time.strftime('%Y-%m-%d', time.gmtime(source_mt))}) "
                f"extracted with mtime {got_mt} ({time.strftime('%Y-%m-%d', time.gmtime(got_mt))})")
    return None


def extraction_problems(archive, want, dest_root, readers_used=readers.ALL):
    """Every reader extracts exactly the wanted files with their bytes; readers
    that restore times restore the 0x5455 mtime.

    want: [(entry name bytes, source path)].
    """
    folders, p = readers.extract_all(archive, dest_root, readers_used)
    for r, folder in folders.items():
        got = readers.tree(folder)
        expect = {readers.disk_name(r, name): path for name, path in want}
        if set(got) != set(expect):
            p.append(f"{r}: extracted files {sorted(set(got) - set(expect))!r} not expected, "
                     f"{sorted(set(expect) - set(got))!r} missing")
        for name in sorted(set(got) & set(expect)):
            with open(got[name], "rb") as a, open(expect[name], "rb") as b:
                if a.read() != b.read():
                    p.append(f"{r}: {name!r} extracted with other bytes than the file's")
            if r in readers.RESTORES_MTIME:
                problem = _restored_time_problem(r, name, mtime_s(os.stat(expect[name])),
                                                 mtime_s(os.stat(got[name])))
                if problem:
                    p.append(problem)
    return p


# --- building fixtures -------------------------------------------------------

def write(path, data=b"", mtime=None):
    os.makedirs(os.path.dirname(path) or ".", exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if mtime is not None:
        os.utime(path, ns=(mtime * 1_000_000_000, mtime * 1_000_000_000))


def mixed_bytes(nbytes, seed=1):
    """Random, textual and zero runs: stored, dynamic and long-match blocks."""
    rng = random.Random(seed)
    parts, total = [], 0
    while total < nbytes:
        kind = rng.randrange(3)
        run = rng.randrange(1, 96 << 10)
        if kind == 0:
            part = rng.randbytes(run)
        elif kind == 1:
            part = (b"linha %d de texto, repetida com variacoes\n" % rng.randrange(1000)) * (run // 40 + 1)
        else:
            part = bytes(run)
        parts.append(part)
        total += len(part)
    return b"".join(parts)[:nbytes]


def make_socket(path):
    s = socket.socket(socket.AF_UNIX)
    try:
        s.bind(os.fsdecode(path))
    finally:
        s.close()  # the socket file stays


def sparse_file(path, nbytes, tail=b""):
    """A file of nbytes that takes no room on disk but its tail's."""
    with open(path, "wb") as f:
        f.truncate(nbytes)
        if tail:
            f.seek(nbytes - len(tail))
            f.write(tail)


def set_zone(zone):
    """Makes `zone` (a POSIX TZ string, or None for the system's) the local
    time zone of this process and of the tools it starts."""
    if zone is None:
        os.environ.pop("TZ", None)
    else:
        os.environ["TZ"] = zone
    time.tzset()
