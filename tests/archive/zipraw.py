"""Raw view of a ZIP archive's records, for the facts that readers hide.

read_archive(path) parses the end records, the central directory and every
local header (not the data) and resolves the ZIP64 fields as a reader does.
layout_problems(archive) lists, as plain sentences, every place where the
archive departs from the layout our archives promise: records back to back,
local and central headers in agreement, ZIP64 exactly where a value needs it,
no data descriptors, DEFLATE or stored data (the file as it is), Unix host,
only the zip64 and extended-timestamp extra fields, and the NTFS times in the
central header alone. It says nothing about the source files: the
tests compare names, times and modes with the files themselves.

Offsets and sizes are in bytes. Names are kept as the raw bytes of the headers.
Only the standard library is used, so the checks run wherever Python 3 does.
"""

import dataclasses
import os
import struct
import zlib

SIG_LOCAL = b"PK\x03\x04"
SIG_CENTRAL = b"PK\x01\x02"
SIG_EOCD = b"PK\x05\x06"
SIG_ZIP64_EOCD = b"PK\x06\x06"
SIG_ZIP64_LOCATOR = b"PK\x06\x07"
SIG_DESCRIPTOR = b"PK\x07\x08"

MARK32 = 0xFFFFFFFF  # the format's "see the zip64 extra" marker in 32-bit slots
MARK16 = 0xFFFF
EXTRA_ZIP64 = 0x0001
EXTRA_UT = 0x5455  # Info-ZIP extended timestamp
EXTRA_NTFS = 0x000a  # NTFS times: 100 ns ticks since 1601-01-01 UTC
NTFS_HEAD = bytes.fromhex("00000000" "0100" "1800")  # reserved, attribute 1 of 24 bytes
FLAG_DESCRIPTOR = 1 << 3
FLAG_UTF8 = 1 << 11
HOST_UNIX = 3
DOS_READ_ONLY = 0x01  # the one MS-DOS attribute a file entry may carry
METHOD_STORED = 0
METHOD_DEFLATE = 8

LOCAL_FMT = "<4sHHHHHIIIHH"      # 30 bytes
CENTRAL_FMT = "<4sHHHHHHIIIHHHHHII"  # 46 bytes
EOCD_FMT = "<4sHHHHIIH"          # 22 bytes
ZIP64_EOCD_FMT = "<4sQHHIIQQQQ"  # 56 bytes
ZIP64_LOCATOR_FMT = "<4sIQI"     # 20 bytes


class FormatError(Exception):
    """The archive cannot even be walked: a record is missing or cut short."""


@dataclasses.dataclass
class Local:
    offset: int          # where the local header starts
    needed: int
    flags: int
    method: int
    dos_time: int
    dos_date: int
    crc: int
    csize32: int
    usize32: int
    name: bytes
    extras: list         # [(id, data bytes)] in header order
    data_offset: int     # first byte of the compressed data


@dataclasses.dataclass
class Central:
    offset: int          # where the central header starts
    made_by: int
    needed: int
    flags: int
    method: int
    dos_time: int
    dos_date: int
    crc: int
    csize32: int
    usize32: int
    disk16: int
    internal_attr: int
    external_attr: int
    offset32: int
    name: bytes
    extras: list
    comment: bytes
    usize: int = 0       # the real values, with zip64 fields applied
    csize: int = 0
    local_offset: int = 0
    local: Local = None


@dataclasses.dataclass
class Eocd:
    offset: int
    disk: int
    cd_disk: int
    count_disk: int
    count: int
    cd_size: int
    cd_offset: int
    comment: bytes


@dataclasses.dataclass
class Zip64Eocd:
    offset: int
    record_size: int
    made_by: int
    needed: int
    disk: int
    cd_disk: int
    count_disk: int
    count: int
    cd_size: int
    cd_offset: int


@dataclasses.dataclass
class Zip64Locator:
    offset: int
    disk: int
    record_offset: int
    total_disks: int


@dataclasses.dataclass
class Archive:
    path: str
    size: int
    eocd: Eocd
    zip64: Zip64Eocd        # None when the archive has no ZIP64 end record
    locator: Zip64Locator   # None likewise
    count: int              # entries, from the ZIP64 record when there is one
    cd_offset: int
    cd_size: int
    entries: list           # [Central] in central-directory order, .local set

    def entry(self, name):
        for e in self.entries:
            if e.name == name:
                return e
        raise KeyError(name)


def parse_extras(data):
    """[(id, bytes)] of an extra field; a cut-short block raises FormatError."""
    out, pos = [], 0
    while pos < len(data):
        if pos + 4 > len(data):
            raise FormatError(f"extra field ends inside a block header at {pos}")
        ident, size = struct.unpack_from("<HH", data, pos)
        if pos + 4 + size > len(data):
            raise FormatError(f"extra block 0x{ident:04x} runs past the field")
        out.append((ident, data[pos + 4:pos + 4 + size]))
        pos += 4 + size
    return out


def extra(extras, ident):
    """The data of the first block with this id, or None."""
    for i, data in extras:
        if i == ident:
            return data
    return None


def _read_at(f, offset, nbytes):
    f.seek(offset)
    data = f.read(nbytes)
    if len(data) != nbytes:
        raise FormatError(f"archive ends inside a record at {offset}")
    return data


def _find_eocd(f, size):
    tail_nbytes = min(size, 22 + 0xFFFF)
    tail = _read_at(f, size - tail_nbytes, tail_nbytes)
    pos = tail.rfind(SIG_EOCD)
    while pos >= 0:
        if pos + 22 <= len(tail):
            return size - tail_nbytes + pos
        pos = tail.rfind(SIG_EOCD, 0, pos)
    raise FormatError("no end of central directory record")


def _apply_zip64(entry):
    """Fill usize/csize/local_offset from the slots and the central zip64 extra."""
    data = extra(entry.extras, EXTRA_ZIP64) or b""
    pos = 0
    values = []
    for slot in (entry.usize32, entry.csize32, entry.offset32):
        if slot == MARK32:
            if pos + 8 > len(data):
                raise FormatError(f"{entry.name!r}: central zip64 extra lacks a field")
            values.append(struct.unpack_from("<Q", data, pos)[0])
            pos += 8
        else:
            values.append(slot)
    entry.usize, entry.csize, entry.local_offset = values


def _read_local(f, offset):
    fixed = _read_at(f, offset, 30)
    (sig, needed, flags, method, dtime, ddate, crc, csize, usize,
     nlen, xlen) = struct.unpack(LOCAL_FMT, fixed)
    if sig != SIG_LOCAL:
        raise FormatError(f"no local header at offset {offset}")
    var = _read_at(f, offset + 30, nlen + xlen)
    return Local(offset, needed, flags, method, dtime, ddate, crc, csize, usize,
                 var[:nlen], parse_extras(var[nlen:]), offset + 30 + nlen + xlen)


def read_archive(path):
    size = os.path.getsize(path)
    with open(path, "rb") as f:
        if size < 22:
            raise FormatError("file too short for a ZIP archive")
        eocd_off = _find_eocd(f, size)
        fixed = _read_at(f, eocd_off, 22)
        (_, disk, cd_disk, count_disk, count, cd_size, cd_offset,
         clen) = struct.unpack(EOCD_FMT, fixed)
        eocd = Eocd(eocd_off, disk, cd_disk, count_disk, count, cd_size,
                    cd_offset, _read_at(f, eocd_off + 22, min(clen, size - eocd_off - 22)))

        locator = zip64 = None
        if eocd_off >= 20 and _read_at(f, eocd_off - 20, 4) == SIG_ZIP64_LOCATOR:
            _, ldisk, rec_off, total = struct.unpack(
                ZIP64_LOCATOR_FMT, _read_at(f, eocd_off - 20, 20))
            locator = Zip64Locator(eocd_off - 20, ldisk, rec_off, total)
            rec = _read_at(f, rec_off, 56)
            (sig, rsize, made_by, needed, zdisk, zcd_disk, zcount_disk, zcount,
             zcd_size, zcd_offset) = struct.unpack(ZIP64_EOCD_FMT, rec)
            if sig != SIG_ZIP64_EOCD:
                raise FormatError(f"zip64 locator points at {rec_off}, no zip64 record there")
            zip64 = Zip64Eocd(rec_off, rsize, made_by, needed, zdisk, zcd_disk,
                              zcount_disk, zcount, zcd_size, zcd_offset)

        if zip64:
            count, cd_offset, cd_size = zip64.count, zip64.cd_offset, zip64.cd_size
        entries = []
        pos = cd_offset
        for index in range(count):
            fixed = _read_at(f, pos, 46)
            (sig, made_by, needed, flags, method, dtime, ddate, crc, csize, usize,
             nlen, xlen, clen, disk16, iattr, eattr, loff) = struct.unpack(CENTRAL_FMT, fixed)
            if sig != SIG_CENTRAL:
                raise FormatError(f"central header {index} missing at offset {pos}")
            var = _read_at(f, pos + 46, nlen + xlen + clen)
            e = Central(pos, made_by, needed, flags, method, dtime, ddate, crc,
                        csize, usize, disk16, iattr, eattr, loff, var[:nlen],
                        parse_extras(var[nlen:nlen + xlen]), var[nlen + xlen:])
            _apply_zip64(e)
            e.local = _read_local(f, e.local_offset)
            entries.append(e)
            pos += 46 + nlen + xlen + clen
    return Archive(path, size, eocd, zip64, locator, count, cd_offset, cd_size, entries)


def dos_fields(year, month, day, hour, minute, second):
    """(dos_date, dos_time) for a wall-clock time; seconds are halved."""
    return (((year - 1980) << 9) | (month << 5) | day,
            (hour << 11) | (minute << 5) | (second // 2))


def dos_tuple(dos_date, dos_time):
    return ((dos_date >> 9) + 1980, (dos_date >> 5) & 15, dos_date & 31,
            dos_time >> 11, (dos_time >> 5) & 63, (dos_time & 31) * 2)


def ut_mtime(extras):
    """The mtime of an extended-timestamp block (signed), or None without one."""
    data = extra(extras, EXTRA_UT)
    if data is None or len(data) < 5 or not data[0] & 1:
        return None
    return struct.unpack_from("<i", data, 1)[0]


def ntfs_times(extras):
    """(mtime, atime, ctime) of an NTFS times block, in 100 ns ticks since
    1601 (0 for a time not given), or None without one."""
    data = extra(extras, EXTRA_NTFS)
    if data is None or len(data) != 32 or data[:8] != NTFS_HEAD:
        return None
    return struct.unpack_from("<QQQ", data, 8)


def is_plain_ascii(name):
    return all(b < 0x80 for b in name)


def is_utf8(name):
    try:
        name.decode("utf-8")
        return True
    except UnicodeDecodeError:
        return False


def _classic_field_problems(label, stored, value, mark):
    """A classic end-record field holds its exact value or the marker."""
    if value >= mark:
        return [] if stored == mark else [f"EOCD {label} {stored:#x}: {value} needs the marker {mark:#x}"]
    if stored not in (value, mark):
        return [f"EOCD {label} {stored} is neither the value {value} nor the marker"]
    return []


def _end_problems(arc):
    p = []
    e, z, loc = arc.eocd, arc.zip64, arc.locator
    if (e.disk, e.cd_disk) != (0, 0):
        p.append(f"EOCD disk numbers {e.disk}/{e.cd_disk}, expected 0/0")
    if e.comment or e.offset + 22 != arc.size:
        p.append(f"archive comment or trailing bytes: EOCD at {e.offset}, file size {arc.size}")
    needs_zip64 = arc.count >= MARK16 or arc.cd_offset >= MARK32 or arc.cd_size >= MARK32
    if needs_zip64 != (z is not None):
        p.append(f"ZIP64 end record {'missing' if needs_zip64 else 'present'} for "
                 f"{arc.count} entries, directory at {arc.cd_offset} of {arc.cd_size} bytes")
    p += _classic_field_problems("entries on disk", e.count_disk, arc.count, MARK16)
    p += _classic_field_problems("entries", e.count, arc.count, MARK16)
    p += _classic_field_problems("directory size", e.cd_size, arc.cd_size, MARK32)
    p += _classic_field_problems("directory offset", e.cd_offset, arc.cd_offset, MARK32)
    if z is not None:
        if z.record_size != 44:
            p.append(f"ZIP64 end record size field {z.record_size}, expected 44")
        if z.made_by & 0xFF != 45 or z.needed != 45:
            p.append(f"ZIP64 end record versions {z.made_by:#x}/{z.needed}, expected 45/45")
        if (z.disk, z.cd_disk) != (0, 0) or z.count_disk != z.count:
            p.append("ZIP64 end record disk fields or per-disk count wrong")
        if z.offset != arc.cd_offset + arc.cd_size or z.offset + 56 != loc.offset:
            p.append(f"ZIP64 end record at {z.offset} is not between the directory and the locator")
        if loc.disk != 0 or loc.total_disks != 1:
            p.append(f"ZIP64 locator disk {loc.disk}, total disks {loc.total_disks}; expected 0 and 1")
    elif arc.cd_offset + arc.cd_size != e.offset:
        p.append(f"central directory ends at {arc.cd_offset + arc.cd_size}, EOCD at {e.offset}")
    return p


def _extras_problems(where, extras, central):
    ids = [i for i, _ in extras]
    allowed = [[], [EXTRA_ZIP64], [EXTRA_UT], [EXTRA_ZIP64, EXTRA_UT]]
    if central:  # the NTFS times last, in the central header alone
        allowed += [a + [EXTRA_NTFS] for a in allowed]
    if ids not in allowed:
        return [f"{where} extra blocks {[hex(i) for i in ids]}: only zip64 (first), 0x5455 "
                f"and (central, last) 0x000a allowed"]
    ut = extra(extras, EXTRA_UT)
    if ut is not None and (len(ut) != 5 or ut[0] != 1):
        return [f"{where} 0x5455 block {ut.hex()}: expected flags 1 and mtime only (5 bytes)"]
    ntfs = extra(extras, EXTRA_NTFS)
    if ntfs is not None and ntfs_times(extras) is None:
        return [f"{where} 0x000a block {ntfs.hex()}: expected one times attribute (32 bytes)"]
    return []


def _entry_problems(e):
    """Everything one entry's two headers must say, checked against each other."""
    n = e.name
    p = []
    loc = e.local
    p += _extras_problems(f"{n!r} central", e.extras, central=True)
    p += _extras_problems(f"{n!r} local", loc.extras, central=False)
    if loc.name != n:
        p.append(f"{n!r}: local header name {loc.name!r} differs")
    if e.flags & FLAG_DESCRIPTOR or loc.flags & FLAG_DESCRIPTOR:
        p.append(f"{n!r}: data descriptor flag (bit 3) set")
    want_flags = FLAG_UTF8 if not is_plain_ascii(n) and is_utf8(n) else 0
    if e.flags != want_flags or loc.flags != want_flags:
        p.append(f"{n!r}: flags central {e.flags:#06x} local {loc.flags:#06x}, expected {want_flags:#06x}")
    if e.method not in (METHOD_STORED, METHOD_DEFLATE) or loc.method != e.method:
        p.append(f"{n!r}: method central {e.method} local {loc.method}, expected 8 or 0 in both")
    if e.method == METHOD_STORED and e.csize != e.usize:
        p.append(f"{n!r}: stored (method 0) in {e.csize} bytes for a size of {e.usize}")
    if e.made_by >> 8 != HOST_UNIX:
        p.append(f"{n!r}: version made by {e.made_by:#06x}, host is not Unix (3)")
    if e.external_attr & 0xFFFF & ~DOS_READ_ONLY:
        p.append(f"{n!r}: MS-DOS attribute bits {e.external_attr & 0xFFFF:#x} other than read-only")
    if e.disk16 != 0 or e.comment:
        p.append(f"{n!r}: disk number {e.disk16} or file comment {e.comment!r}")
    if (loc.dos_date, loc.dos_time, loc.crc) != (e.dos_date, e.dos_time, e.crc):
        p.append(f"{n!r}: local date/time/CRC differ from the central header")
    if extra(loc.extras, EXTRA_UT) != extra(e.extras, EXTRA_UT):
        p.append(f"{n!r}: local and central 0x5455 blocks differ")

    # Central zip64 extra: exactly the fields whose slot holds the marker, and a
    # slot holds the marker exactly when its value does not fit 32 bits.
    marked = [s == MARK32 for s in (e.usize32, e.csize32, e.offset32)]
    for label, is_marked, value in zip(("size", "compressed size", "offset"), marked,
                                       (e.usize, e.csize, e.local_offset)):
        if is_marked != (value >= MARK32):
            p.append(f"{n!r}: central {label} {value} {'marked' if is_marked else 'not marked'} as zip64")
    z64 = extra(e.extras, EXTRA_ZIP64)
    if (z64 is not None or any(marked)) and (z64 is None or len(z64) != 8 * sum(marked)):
        p.append(f"{n!r}: central zip64 extra of {None if z64 is None else len(z64)} bytes "
                 f"for {sum(marked)} marked fields")

    # Local sizes: real values, or both markers with a 16-byte zip64 extra.
    lz64 = extra(loc.extras, EXTRA_ZIP64)
    if lz64 is None:
        if (loc.usize32, loc.csize32) != (e.usize, e.csize):
            p.append(f"{n!r}: local sizes {loc.usize32}/{loc.csize32}, central {e.usize}/{e.csize}")
    elif len(lz64) != 16 or (loc.usize32, loc.csize32) != (MARK32, MARK32) \
            or struct.unpack("<QQ", lz64) != (e.usize, e.csize):
        p.append(f"{n!r}: local zip64 form wrong: sizes {loc.usize32:#x}/{loc.csize32:#x}, "
                 f"extra {lz64.hex()}, central sizes {e.usize}/{e.csize}")
    want_needed = 45 if (z64 is not None or lz64 is not None) else \
        20 if e.method == METHOD_DEFLATE else 10
    if e.needed != want_needed or loc.needed != want_needed:
        p.append(f"{n!r}: version needed central {e.needed} local {loc.needed}, expected {want_needed}")
    return p


def layout_problems(arc):
    """Every departure of the archive's records from our archives' layout."""
    p = _end_problems(arc)
    expected_offset = 0
    for e in arc.entries:
        p += _entry_problems(e)
        if e.local_offset != expected_offset:
            p.append(f"{e.name!r}: local header at {e.local_offset}, previous entry ends at {expected_offset}")
        expected_offset = e.local.data_offset + e.csize
    if expected_offset != arc.cd_offset:
        p.append(f"last entry ends at {expected_offset}, central directory at {arc.cd_offset}")
    names = [e.name for e in arc.entries]
    if len(set(names)) != len(names):
        p.append("duplicate entry names")
    return p


def read_data(arc, entry, chunk_nbytes=1 << 20):
    """Yields the compressed bytes of an entry, in chunks."""
    with open(arc.path, "rb") as f:
        f.seek(entry.local.data_offset)
        left = entry.csize
        while left:
            chunk = f.read(min(left, chunk_nbytes))
            if not chunk:
                raise FormatError(f"{entry.name!r}: data cut short")
            left -= len(chunk)
            yield chunk


def inflate_problems(arc, entry, keep_nbytes=0):
    """Inflates one entry's data as raw DEFLATE (or takes them as they are,
    stored) and checks its CRC and sizes.

    Returns (problems, first keep_nbytes bytes of the inflated data).
    """
    stored = entry.method == METHOD_STORED
    d = zlib.decompressobj(-15)
    crc, usize, kept = 0, 0, bytearray()
    for chunk in read_data(arc, entry):
        out = chunk if stored else d.decompress(chunk)
        crc, usize = zlib.crc32(out, crc), usize + len(out)
        if len(kept) < keep_nbytes:
            kept += out[:keep_nbytes - len(kept)]
    p = []
    if not stored and (not d.eof or d.unused_data):
        p.append(f"{entry.name!r}: DEFLATE stream does not end exactly at the compressed size")
    if (crc, usize) != (entry.crc, entry.usize):
        p.append(f"{entry.name!r}: inflated CRC/size {crc:#x}/{usize}, headers {entry.crc:#x}/{entry.usize}")
    return p, bytes(kept)
