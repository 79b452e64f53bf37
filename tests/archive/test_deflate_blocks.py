"""Every Huffman code in pack_folder's DEFLATE streams is complete.

Windows' built-in ZIP reader refuses a stream in which a dynamic block sends
an incomplete Huffman code, typically a distance code with a single codeword
of length 1: the format allows it and zlib's inflate reads it, so none of the
readers the other tests run would notice. Here every entry's stream is walked
block by block (deflate_blocks) and each dynamic block's code-length,
literal/length and distance codes must have a Kraft sum of exactly 1; the
walker's output, zlib's and the source file must also agree.

The fixtures, built at run time, are the data that drive an encoder to its
degenerate codes (one byte repeated, one or two distinct bytes, a single
distance, no distance at all, files of 0 to 3 bytes) and ordinary text, from
a few bytes to a few MB, with sizes around the whole-file bound, and random
bytes, alone (stored, method 0) and between text. The engine compresses
files up to that bound whole and larger ones in chunks, each chunk a part of
the file's stream that ends on a byte boundary, or stored blocks where the
chunk does not compress; the folder is packed with the default bound, with a
small one (so that the files just over it stay small) and with none.

The checker itself is checked first: on zlib's streams of every block type
and on damaged ones, and on hand-made streams with incomplete codes that zlib
reads without complaint, which it must flag.
"""

import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import deflate_blocks  # noqa: E402
import packing  # noqa: E402
import zipraw  # noqa: E402
from deflate_blocks import DeflateError  # noqa: E402

BOUND = 64 << 10      # the small whole-file bound the test sets, in bytes
CHUNK = 1 << 20       # the size of the chunks larger files are cut into


def raw_deflate(data, level=6, strategy=zlib.Z_DEFAULT_STRATEGY):
    c = zlib.compressobj(level, zlib.DEFLATED, -15, 8, strategy)
    return c.compress(data) + c.flush()


def stream_problems(label, stream, source):
    """Everything wrong with one DEFLATE stream that must inflate to source:
    a break in the format, an incomplete or over-subscribed code, bytes after
    the final block, or a disagreement between the walker, zlib and source.
    Returns (problems, Walk or None)."""
    try:
        w = deflate_blocks.walk(stream)
    except DeflateError as e:
        return [f"{label}: {e}"], None
    p = [f"{label}: {x}" for x in deflate_blocks.code_problems(w.blocks)]
    if w.end != len(stream):
        p.append(f"{label}: the final block ends at byte {w.end} of {len(stream)}")
    d = zlib.decompressobj(-15)
    try:
        inflated = d.decompress(stream)
        if not d.eof:
            p.append(f"{label}: zlib finds no end to the stream")
    except zlib.error as e:
        p.append(f"{label}: zlib refuses the stream ({e}), the walker reads it")
    else:
        if inflated != w.data:
            p.append(f"{label}: zlib inflates {len(inflated)} bytes, the walker {len(w.data)}, "
                     "not the same")
    if w.data != source:
        at = next((i for i, (a, b) in enumerate(zip(w.data, source)) if a != b),
                  min(len(w.data), len(source)))
        p.append(f"{label}: inflates to {len(w.data)} bytes that differ from the file's "
                 f"{len(source)} from byte {at}")
    return p, w


# --- a tiny encoder, for streams no real encoder here writes -----------------

def _codewords(lengths):
    """Canonical codewords (code, length) by symbol, as RFC 1951 assigns them."""
    codes, code = [None] * len(lengths), 0
    for n in range(1, 16):
        for s, m in enumerate(lengths):
            if m == n:
                codes[s] = (code, n)
                code += 1
        code <<= 1
    return codes


def _complete_lengths(symbols):
    """Lengths of a complete code over these symbols (at least two)."""
    k = len(symbols)
    n = (k - 1).bit_length()
    shorter = (1 << n) - k  # this many get a codeword one bit shorter
    return {s: n - 1 if i < shorter else n for i, s in enumerate(sorted(symbols))}


def _symbol(table, value):
    """(symbol index, extra bits count, extra value) of a length or distance."""
    for i in reversed(range(len(table))):
        base, extra = table[i]
        if value >= base:
            return i, extra, value - base
    raise ValueError(value)


class BitWriter:
    def __init__(self):
        self.acc, self.nbits = 0, 0

    def bits(self, value, n):
        self.acc |= value << self.nbits
        self.nbits += n

    def code(self, codeword):
        code, n = codeword  # a Huffman codeword goes first bit first
        self.bits(int(f"{code:0{n}b}"[::-1], 2), n)

    def data(self):
        return self.acc.to_bytes((self.nbits + 7) // 8, "little")


def dynamic_block(tokens, litlen, dist):
    """One final dynamic block. tokens: literal byte values and (length,
    distance) pairs; litlen and dist: {symbol: code length}, as the block is
    to send them, complete or not. The code-length code is complete and no
    repeat codes are used, so the block's only oddities are the caller's."""
    hlit = max(max(litlen) + 1, 257)
    hdist = max(dist) + 1 if dist else 1
    litlen_lengths = [litlen.get(s, 0) for s in range(hlit)]
    dist_lengths = [dist.get(s, 0) for s in range(hdist)]
    sequence = litlen_lengths + dist_lengths
    clen = _complete_lengths(set(sequence))
    clen_lengths = [clen.get(s, 0) for s in range(19)]
    hclen = max(4, max(i for i, s in enumerate(deflate_blocks.CLEN_ORDER) if clen_lengths[s]) + 1)

    w = BitWriter()
    w.bits(1, 1)  # final
    w.bits(2, 2)  # dynamic
    w.bits(hlit - 257, 5)
    w.bits(hdist - 1, 5)
    w.bits(hclen - 4, 4)
    for s in deflate_blocks.CLEN_ORDER[:hclen]:
        w.bits(clen_lengths[s], 3)
    clen_codes = _codewords(clen_lengths)
    for n in sequence:
        w.code(clen_codes[n])
    lit_codes, dist_codes = _codewords(litlen_lengths), _codewords(dist_lengths)
    for t in tokens:
        if isinstance(t, int):
            w.code(lit_codes[t])
            continue
        length, distance = t
        i, extra, value = _symbol(deflate_blocks.LENGTHS, length)
        w.code(lit_codes[257 + i])
        w.bits(value, extra)
        i, extra, value = _symbol(deflate_blocks.DISTANCES, distance)
        w.code(dist_codes[i])
        w.bits(value, extra)
    w.code(lit_codes[256])
    return w.data()


# --- data --------------------------------------------------------------------

def de_bruijn(alphabet, n):
    """A string over alphabet in which every n-byte sequence occurs once: no
    match of DEFLATE's minimum length 3 exists, so an encoder sends literals
    only, and skewed enough (16 symbols) that a dynamic block pays."""
    k, a, out = len(alphabet), [0] * (len(alphabet) * n), []

    def step(t, p):
        if t > n:
            if n % p == 0:
                out.extend(a[1:p + 1])
            return
        a[t] = a[t - p]
        step(t + 1, p)
        for j in range(a[t - p] + 1, k):
            a[t] = j
            step(t + 1, t)

    step(1, 1)
    seq = out + out[:n - 1]  # the cyclic sequence, unrolled
    return bytes(alphabet[i] for i in seq)


def prose(nbytes, seed):
    """Text of nbytes made of a few thousand made-up words, lines and
    punctuation: what most of a user's folder compresses like."""
    rng = random.Random(seed)
    words = ["".join(rng.choice("etaoinshrdlucmfwypvbgkqjxz"[:rng.randint(8, 26)])
                     for _ in range(rng.randint(1, 11))) for _ in range(4000)]
    weights = [1 / (i + 1) for i in range(len(words))]  # a few words are common
    out, size = [], 0
    while size < nbytes:
        line = " ".join(rng.choices(words, weights, k=rng.randint(3, 16)))
        line = line.capitalize() + rng.choice([".", ".", ",", ";", "?", ":"]) + "\n"
        out.append(line)
        size += len(line)
    return "".join(out).encode()[:nbytes]


def fixtures():
    """[(file name, bytes)]: each kind of data an encoder may code oddly."""
    rng = random.Random(20240611)
    text = prose(3 << 20, seed=5)
    return [
        ("aleatorio-10000.bin", rng.randbytes(10000)),
        ("um-byte-a-100000.txt", b"a" * 100000),                  # one distance: 1
        ("um-byte-zero-5000.bin", bytes(5000)),
        ("dois-bytes-aleatorios-30000.txt", bytes(rng.choice(b"ab") for _ in range(30000))),
        ("dois-bytes-alternados-100000.txt", b"ab" * 50000),     # one distance: 2
        ("abc-repetido-9000.txt", b"abc" * 3000),                 # one distance: 3
        ("so-literais-4098.txt", de_bruijn(b"abcdefghijklmnop", 3)),  # no distance
        ("vazio.txt", b""),
        ("um.txt", b"x"),
        ("dois.txt", b"xy"),
        ("tres.txt", b"xyz"),
        # Around the small path's ends: libdeflate stores up to 31 bytes, and
        # puts back its match finder after up to 2048; the same bytes twice.
        *[(f"texto-{n}.txt", text[:n]) for n in (31, 32, 63, 64, 65, 2047, 2048, 2049)],
        ("texto-2048-de-novo.txt", text[:2048]),
        ("texto-20000.txt", text[:20000]),
        (f"texto-{BOUND - 1}.txt", text[:BOUND - 1]),
        (f"texto-{BOUND}.txt", text[:BOUND]),
        (f"texto-{BOUND + 1}.txt", text[:BOUND + 1]),
        (f"texto-{CHUNK + 1}.txt", text[:CHUNK + 1]),             # a last chunk of one byte
        (f"texto-{len(text)}.txt", text),
        ("aleatorio-100000.bin", rng.randbytes(100000)),           # stored
        # In chunks: deflated, stored blocks, deflated; whole: one stream.
        ("texto-aleatorio-texto.bin", text[:CHUNK] + rng.randbytes(CHUNK) + text[:CHUNK // 2]),
    ]


# --- the checker, checked ----------------------------------------------------

class WalkerTest(unittest.TestCase):
    """The walker reads what zlib writes, block type by block type, and
    refuses exactly what zlib refuses, bar the codes it is there to judge."""

    def test_walker_inflates_every_block_type_as_zlib(self):
        text = prose(300000, seed=9)
        # (what, level, strategy, the only block type expected, whether every
        # block holds matches: None when it depends on the text)
        cases = [
            ("stored", 0, zlib.Z_DEFAULT_STRATEGY, deflate_blocks.STORED, False),
            ("fixed", 6, zlib.Z_FIXED, deflate_blocks.FIXED, True),
            ("Huffman only", 6, zlib.Z_HUFFMAN_ONLY, deflate_blocks.DYNAMIC, False),
            ("run lengths", 6, zlib.Z_RLE, deflate_blocks.DYNAMIC, None),
            ("level 1", 1, zlib.Z_DEFAULT_STRATEGY, deflate_blocks.DYNAMIC, True),
            ("level 9", 9, zlib.Z_DEFAULT_STRATEGY, deflate_blocks.DYNAMIC, True),
        ]
        for what, level, strategy, kind, matches in cases:
            with self.subTest(what):
                stream = raw_deflate(text, level, strategy)
                problems, w = stream_problems(what, stream, text)
                self.assertEqual([], problems)
                self.assertEqual({kind}, {b.kind for b in w.blocks})
                self.assertGreater(len(w.blocks), 1)
                self.assertEqual(len(text), sum(b.out_nbytes for b in w.blocks))
                if matches is not None:
                    self.assertEqual([matches], list({bool(b.matches) for b in w.blocks}))

    def test_walker_agrees_with_zlib_on_damaged_streams(self):
        rng = random.Random(7)
        text = prose(4000, seed=3)
        sources = [raw_deflate(text), raw_deflate(text[:200]), raw_deflate(text, 6, zlib.Z_FIXED),
                   raw_deflate(b"a" * 1000), raw_deflate(rng.randbytes(300), 0)]
        refused = 0
        for i in range(3000):
            stream = bytearray(rng.choice(sources))
            for _ in range(rng.randint(1, 3)):
                bit = rng.randrange(len(stream) * 8)
                stream[bit // 8] ^= 1 << bit % 8
            if rng.random() < 0.2:
                stream = stream[:rng.randrange(len(stream))]
            stream = bytes(stream)
            d = zlib.decompressobj(-15)
            try:
                inflated = d.decompress(stream)
                zlib_reads = d.eof
            except zlib.error:
                zlib_reads = False
            try:
                w = deflate_blocks.walk(stream)  # anything but DeflateError fails the test
            except DeflateError as e:
                refused += 1
                self.assertFalse(zlib_reads, f"stream {i}: the walker refuses what zlib reads: {e}")
                continue
            if zlib_reads:
                self.assertEqual(inflated, w.data, f"stream {i}")
                self.assertEqual(len(stream) - len(d.unused_data), w.end, f"stream {i}")
            else:  # zlib refuses incomplete codes the walker reads: they must be flagged
                self.assertNotEqual([], deflate_blocks.code_problems(w.blocks), f"stream {i}")
        self.assertGreater(refused, 300)  # the damage did reach the decoder

    def test_zlib_gives_a_code_of_fewer_than_two_symbols_a_second_codeword(self):
        # What the rule asks is what zlib does: a distance code with no used
        # symbol, or one, is sent as two codewords of length 1: with none
        # used, symbols 0 and 1; else the used one and symbol 0, or the
        # symbol after it when it is 0 or 1.
        cases = [  # (data, distance symbols used, distance code zlib sends)
            (de_bruijn(b"abcdefghijklmnop", 3), set(), {0: 1, 1: 1}),
            (b"a" * 100000, {0}, {0: 1, 1: 1}),
            (b"ab" * 50000, {1}, {1: 1, 2: 1}),
            (b"abc" * 3000, {2}, {0: 1, 2: 1}),
        ]
        for data, used, sent in cases:
            with self.subTest(data=data[:12]):
                problems, w = stream_problems("zlib", raw_deflate(data), data)
                self.assertEqual([], problems)
                self.assertEqual([deflate_blocks.DYNAMIC], [b.kind for b in w.blocks])
                self.assertEqual(bool(used), w.blocks[0].matches > 0)
                lengths = w.blocks[0].dist_lengths
                self.assertEqual(sent, {s: n for s, n in enumerate(lengths) if n})


class CheckerCanFailTest(unittest.TestCase):
    """Hand-made streams that zlib inflates correctly but that send an
    incomplete code: the check on our archives must flag each, naming the
    code, and pass the same block once its code is complete."""

    def test_incomplete_codes_are_flagged(self):
        abc = [ord("a"), ord("b"), ord("c")]
        lit = {ord("a"): 2, ord("b"): 2, ord("c"): 2, 256: 3, 285: 3}  # complete
        cases = [  # (what, tokens, data, litlen, dist, flagged code, its Kraft sum)
            ("a distance code of one codeword, length 1 (Windows refuses it)",
             abc + [(258, 3)], b"abc" * 87, lit, {2: 1}, "distance code", "1/2"),
            ("a distance code of no codeword, for a block of literals",
             abc, b"abc", {ord("a"): 2, ord("b"): 2, ord("c"): 2, 256: 2}, {0: 0},
             "distance code", "0"),
            ("a literal/length code of one codeword, for an empty block",
             [], b"", {256: 1}, {0: 1, 1: 1}, "literal/length code", "1/2"),
        ]
        for what, tokens, data, litlen, dist, code, kraft in cases:
            with self.subTest(what):
                stream = dynamic_block(tokens, litlen, dist)
                self.assertEqual(data, zlib.decompress(stream, -15), "zlib reads the stream")
                problems, w = stream_problems("hand-made", stream, data)
                self.assertEqual(1, len(problems), problems)
                self.assertIn("block 0 (dynamic", problems[0])
                self.assertIn(f"{code} Kraft sum {kraft}, incomplete", problems[0])
                self.assertEqual(data, w.data)

        # The first block again, its distance code completed by a second
        # codeword: nothing to report, so the flag above is the code's doing.
        stream = dynamic_block(abc + [(258, 3)], lit, {1: 1, 2: 1})
        self.assertEqual([], stream_problems("hand-made", stream, b"abc" * 87)[0])


# --- pack_folder's archives --------------------------------------------------

class ArchiveCodesTest(unittest.TestCase):
    """Each fixture packed with the default whole-file bound, with a small
    one and with none; every entry's stream walked and checked."""

    @classmethod
    def setUpClass(cls):
        packing.tool()
        cls.tmp = tempfile.mkdtemp(prefix="deflate-blocks-")
        cls.src = os.path.join(cls.tmp, "src")
        cls.files = fixtures()
        for name, data in cls.files:
            packing.write(os.path.join(cls.src, name), data)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def pack_and_check(self, label, flags, in_chunks):
        archive = os.path.join(self.tmp, label, "x.zip")
        os.makedirs(os.path.dirname(archive))
        r = subprocess.run([packing.tool(), *flags, self.src, archive],
                           capture_output=True, timeout=packing.PACK_TIMEOUT_S)
        self.assertEqual(0, r.returncode, f"pack_folder {' '.join(flags)}: exit {r.returncode}\n"
                         f"{r.stderr.decode('utf-8', 'replace')}")
        t0 = time.monotonic()
        arc = zipraw.read_archive(archive)
        sources = dict((os.fsencode(n), d) for n, d in self.files)
        self.assertEqual(sorted(sources), sorted(e.name for e in arc.entries))
        problems, kinds, dist_codes, stored = [], {}, {}, 0
        for e in arc.entries:
            where = f"{label}: {e.name.decode()}"
            if e.method == zipraw.METHOD_STORED:
                stored += 1
                if b"".join(zipraw.read_data(arc, e)) != sources[e.name]:
                    problems.append(f"{where}: stored data differ from the file")
                continue
            if e.method != zipraw.METHOD_DEFLATE:
                problems.append(f"{where}: method {e.method}, neither DEFLATE nor stored")
                continue
            stream = b"".join(zipraw.read_data(arc, e))
            p, w = stream_problems(where, stream, sources[e.name])
            problems += p
            if in_chunks and e.name == b"texto-aleatorio-texto.bin" and w:
                # Its random chunk, stored blocks between the text's parts.
                stored_nbytes = sum(b.out_nbytes for b in w.blocks if b.kind == deflate_blocks.STORED)
                if stored_nbytes < CHUNK or w.blocks[-1].kind != deflate_blocks.DYNAMIC:
                    problems.append(f"{where}: {stored_nbytes} bytes in stored blocks, last block "
                                    f"{w.blocks[-1].kind}; expected the random chunk stored")
            for b in w.blocks if w else []:
                kinds[b.kind] = kinds.get(b.kind, 0) + 1
                if b.kind == deflate_blocks.DYNAMIC:
                    shape = deflate_blocks.describe(b.dist_lengths).split(":")[0]
                    dist_codes[shape] = dist_codes.get(shape, 0) + 1
        print(f"\n{label}: {len(arc.entries)} entries ({stored} stored), blocks {kinds}, distance codes "
              f"{dict(sorted(dist_codes.items()))}, walked in {time.monotonic() - t0:.1f} s",
              file=sys.stderr)
        self.assertEqual([], problems, "\n".join(problems))

    def test_default_bound(self):
        self.pack_and_check("default", [], in_chunks=False)

    def test_small_bound(self):
        self.pack_and_check(f"whole-file-max {BOUND}", ["--whole-file-max", str(BOUND)],
                            in_chunks=True)

    def test_chunks_only(self):
        self.pack_and_check("whole-file-max 0", ["--whole-file-max", "0"], in_chunks=True)


if __name__ == "__main__":
    print(f"zlib {zlib.ZLIB_RUNTIME_VERSION}", flush=True)
    unittest.main(verbosity=2)
