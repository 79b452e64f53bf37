"""The blocks of a raw DEFLATE stream, and the Huffman codes each one sends.

walk(data) decodes a whole stream (bytes, no zlib or gzip wrapper) with its
own canonical Huffman decoder and returns a Walk: every block in stream order
(stored, fixed or dynamic, where it starts and ends, in bits from the start of
the stream, and how many bytes it yields), the decompressed bytes, and where
the stream ends, in bytes. For a dynamic block it keeps the three code-length
arrays as sent (code-length code by symbol 0..18, literal/length code for the
HLIT symbols, distance code for the HDIST symbols) and their Kraft sums,
sum(2^-length) over the non-zero lengths, as exact fractions: 1 for a
complete code, less for an incomplete one.

It raises DeflateError, with the bit offset, where the stream breaks the
format: a reserved block type, a stored block whose NLEN is not the complement
of LEN or that runs past the data, too many length or distance symbols, an
over-subscribed code, a repeat with nothing to repeat or past the last
length, no end-of-block code, a code or symbol that means nothing, a distance
before the start of the data, or data that end before a final block does.
Incomplete codes are decoded as long as the bits met have a meaning: zlib
accepts some of them and code_problems(), not the walker, judges them.

code_problems(blocks) lists, as plain sentences, every code of a dynamic block
whose Kraft sum is not exactly 1. The format lets a code with one used symbol
send it as a single codeword of length 1 (sum 1/2), and zlib's inflate reads
it; Windows' built-in ZIP reader refuses such a stream, so we hold every code
to completeness. zlib's own encoder never needs the leeway: it gives a code
with fewer than two used symbols a second codeword of length 1.

Speed: a few MB of output per second (table lookups keyed by up to 15
peeked bits), so a file of a few MB takes about a second. Only the standard
library is used.
"""

import dataclasses
from fractions import Fraction

STORED, FIXED, DYNAMIC = "stored", "fixed", "dynamic"
BTYPES = {0: STORED, 1: FIXED, 2: DYNAMIC}

MAX_CODE_BITS = 15
END_OF_BLOCK = 256
MAX_LITLEN_SYMBOLS = 286  # 257 + 29; HLIT's 5 bits could say 288
MAX_DIST_SYMBOLS = 30     # HDIST's 5 bits could say 32
# The order in which a dynamic block sends its code-length code's lengths.
CLEN_ORDER = (16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15)

# Length symbols 257..285 and distance symbols 0..29: (base, extra bits).
LENGTHS = [(3, 0), (4, 0), (5, 0), (6, 0), (7, 0), (8, 0), (9, 0), (10, 0),
           (11, 1), (13, 1), (15, 1), (17, 1), (19, 2), (23, 2), (27, 2), (31, 2),
           (35, 3), (43, 3), (51, 3), (59, 3), (67, 4), (83, 4), (99, 4), (115, 4),
           (131, 5), (163, 5), (195, 5), (227, 5), (258, 0)]
DISTANCES = [(1, 0), (2, 0), (3, 0), (4, 0), (5, 1), (7, 1), (9, 2), (13, 2),
             (17, 3), (25, 3), (33, 4), (49, 4), (65, 5), (97, 5), (129, 6), (193, 6),
             (257, 7), (385, 7), (513, 8), (769, 8), (1025, 9), (1537, 9),
             (2049, 10), (3073, 10), (4097, 11), (6145, 11), (8193, 12), (12289, 12),
             (16385, 13), (24577, 13)]


class DeflateError(Exception):
    """The stream breaks the format; the message says where, in bits."""


def kraft_sum(lengths):
    """sum(2^-length) over the non-zero code lengths, exactly."""
    return sum((Fraction(1, 1 << n) for n in lengths if n), Fraction(0))


def _reversed_bits(code, nbits):
    out = 0
    for _ in range(nbits):
        out, code = (out << 1) | (code & 1), code >> 1
    return out


class HuffmanCode:
    """A canonical Huffman code given by its lengths, with a decoding table.

    DEFLATE sends Huffman codes first bit first, so a codeword sits
    bit-reversed in the low bits of the bit buffer: the table is indexed by
    the next `nbits` bits (nbits = the longest length) and each entry holds
    symbol << 4 | length; 0 marks bits that no codeword starts (an
    incomplete code).
    """

    def __init__(self, lengths, what):
        self.lengths = list(lengths)
        self.what = what
        self.kraft = kraft_sum(self.lengths)
        if self.kraft > 1:
            raise DeflateError(f"{what} is over-subscribed (Kraft sum {self.kraft})")
        self.nbits = max(self.lengths, default=0) or 1
        size = 1 << self.nbits
        self.table = [0] * size
        # Canonical codes (RFC 1951, 3.2.2): shorter codes first, and within
        # one length in symbol order.
        count = [0] * (MAX_CODE_BITS + 1)
        for n in self.lengths:
            count[n] += 1
        count[0] = 0
        next_code, code = [0] * (MAX_CODE_BITS + 2), 0
        for n in range(1, MAX_CODE_BITS + 1):
            code = (code + count[n - 1]) << 1
            next_code[n] = code
        for symbol, n in enumerate(self.lengths):
            if n:
                start = _reversed_bits(next_code[n], n)
                next_code[n] += 1
                self.table[start::1 << n] = [symbol << 4 | n] * (size >> n)


def _fixed_codes():
    litlen = [8] * 144 + [9] * 112 + [7] * 24 + [8] * 8
    return HuffmanCode(litlen, "fixed literal/length code"), HuffmanCode([5] * 32, "fixed distance code")


class BitReader:
    """The bits of a byte string, least significant bit of each byte first.

    Peeking may look past the end of the data (the missing bits read as
    zeros), so that a short last codeword can be looked up with a full-width
    table index; consuming bits past the end raises DeflateError.
    """

    def __init__(self, data):
        self.data = data
        self.pos = 0     # next byte to load into buf
        self.buf = 0     # loaded bits not yet consumed, the next one lowest
        self.nbits = 0   # how many bits buf holds

    def offset(self):
        """Bits consumed so far."""
        return self.pos * 8 - self.nbits

    def fill(self, n):
        """Loads at least n bits into buf (n <= 56)."""
        if self.nbits < n:
            chunk = self.data[self.pos:self.pos + 7]
            self.buf |= int.from_bytes(chunk, "little") << self.nbits
            self.pos += 7  # past the end, the bits read as zeros
            self.nbits += 56

    def check_end(self):
        if self.offset() > len(self.data) * 8:
            raise DeflateError(f"stream ends at bit {len(self.data) * 8}, inside a block")

    def bits(self, n):
        self.fill(n)
        value = self.buf & ((1 << n) - 1)
        self.buf >>= n
        self.nbits -= n
        self.check_end()
        return value

    def decode(self, code):
        self.fill(code.nbits)
        entry = code.table[self.buf & ((1 << code.nbits) - 1)]
        if not entry:
            raise DeflateError(f"bit {self.offset()}: bits that start no codeword of the {code.what}")
        n = entry & 15
        self.buf >>= n
        self.nbits -= n
        self.check_end()
        return entry >> 4

    def align(self):
        """Drops the bits up to the next byte boundary."""
        self.bits(self.nbits % 8)

    def take_bytes(self, n):
        """n whole bytes, after align()."""
        start = self.offset() // 8
        if start + n > len(self.data):
            raise DeflateError(f"stored block of {n} bytes at byte {start} runs past the end of the data")
        self.pos, self.buf, self.nbits = start + n, 0, 0
        return self.data[start:start + n]


@dataclasses.dataclass
class Block:
    index: int
    kind: str              # STORED, FIXED or DYNAMIC
    final: bool
    start_bit: int         # where its header starts, in bits from the stream's start
    end_bit: int = 0       # just after its end-of-block code (or its data, when stored)
    out_nbytes: int = 0    # bytes it yields
    matches: int = 0       # length/distance pairs it holds
    # Dynamic blocks only: the code lengths as sent, by symbol.
    clen_lengths: list = None    # 19, for symbols 0..18
    litlen_lengths: list = None  # HLIT (257..286)
    dist_lengths: list = None    # HDIST (1..30)

    def codes(self):
        """[(name, lengths, Kraft sum)] of a dynamic block's three codes."""
        if self.kind != DYNAMIC:
            return []
        return [(name, lengths, kraft_sum(lengths)) for name, lengths in (
            ("code-length code", self.clen_lengths),
            ("literal/length code", self.litlen_lengths),
            ("distance code", self.dist_lengths))]


@dataclasses.dataclass
class Walk:
    blocks: list     # [Block] in stream order
    data: bytes      # the decompressed bytes
    end: int         # bytes of the stream used, the last partial byte counted


def _read_dynamic_codes(reader, block):
    hlit = reader.bits(5) + 257
    hdist = reader.bits(5) + 1
    hclen = reader.bits(4) + 4
    if hlit > MAX_LITLEN_SYMBOLS or hdist > MAX_DIST_SYMBOLS:
        raise DeflateError(f"bit {reader.offset()}: {hlit} literal/length and {hdist} distance "
                           f"symbols, at most {MAX_LITLEN_SYMBOLS} and {MAX_DIST_SYMBOLS}")
    clen_lengths = [0] * 19
    for symbol in CLEN_ORDER[:hclen]:
        clen_lengths[symbol] = reader.bits(3)
    clen_code = HuffmanCode(clen_lengths, "code-length code")

    # The literal/length and distance lengths are one sequence: a repeat may
    # run from one into the other.
    lengths = []
    while len(lengths) < hlit + hdist:
        symbol = reader.decode(clen_code)
        if symbol < 16:
            lengths.append(symbol)
            continue
        if symbol == 16:
            if not lengths:
                raise DeflateError(f"bit {reader.offset()}: repeat of the previous length, with none before it")
            value, count = lengths[-1], 3 + reader.bits(2)
        elif symbol == 17:
            value, count = 0, 3 + reader.bits(3)
        else:
            value, count = 0, 11 + reader.bits(7)
        if len(lengths) + count > hlit + hdist:
            raise DeflateError(f"bit {reader.offset()}: a repeat runs past the {hlit + hdist} code lengths")
        lengths += [value] * count
    block.clen_lengths = clen_lengths
    block.litlen_lengths, block.dist_lengths = lengths[:hlit], lengths[hlit:]
    if not block.litlen_lengths[END_OF_BLOCK]:
        raise DeflateError(f"bit {reader.offset()}: the literal/length code has no end-of-block codeword")
    return (HuffmanCode(block.litlen_lengths, "literal/length code"),
            HuffmanCode(block.dist_lengths, "distance code"))


def _inflate_codes(reader, block, litlen, dist, out):
    """Decodes symbols up to the end-of-block code, appending to out.

    The hot loop of the walk: the reader's methods, inlined (a call per
    symbol costs as much as the decoding).
    """
    data, pos, buf, nbits = reader.data, reader.pos, reader.buf, reader.nbits
    end_bit = len(data) * 8
    lit_table, lit_mask = litlen.table, (1 << litlen.nbits) - 1
    dist_table, dist_mask = dist.table, (1 << dist.nbits) - 1
    matches, fault = 0, None
    while True:
        # A length code and its extra bits, then a distance code and its
        # extra bits: at most 15 + 5 + 15 + 13 = 48 bits, so one fill of 56.
        if nbits < 48:
            if pos * 8 - nbits > end_bit:  # else zeros past the end could decode forever
                fault = "the data end inside the block"
                break
            buf |= int.from_bytes(data[pos:pos + 7], "little") << nbits
            pos += 7
            nbits += 56
        entry = lit_table[buf & lit_mask]
        if not entry:
            fault = f"bits that start no codeword of the {litlen.what}"
            break
        n = entry & 15
        buf >>= n
        nbits -= n
        symbol = entry >> 4
        if symbol < 256:
            out.append(symbol)
            continue
        if symbol == END_OF_BLOCK:
            break
        if symbol > 285:
            fault = f"literal/length symbol {symbol}, which means nothing"
            break
        base, extra = LENGTHS[symbol - 257]
        length = base + (buf & ((1 << extra) - 1))
        buf >>= extra
        nbits -= extra
        entry = dist_table[buf & dist_mask]
        if not entry or entry >> 4 >= MAX_DIST_SYMBOLS:
            fault = (f"distance symbol {entry >> 4}, which means nothing" if entry
                     else f"bits that start no codeword of the {dist.what}")
            break
        n = entry & 15
        buf >>= n
        nbits -= n
        base, extra = DISTANCES[entry >> 4]
        distance = base + (buf & ((1 << extra) - 1))
        buf >>= extra
        nbits -= extra
        start = len(out) - distance
        if start < 0:
            fault = f"distance {distance} with only {len(out)} bytes before it"
            break
        if distance >= length:
            out += out[start:start + length]
        else:  # the copy overlaps what it writes: a repeated pattern
            out += (out[start:] * (length // distance + 1))[:length]
        matches += 1
    reader.pos, reader.buf, reader.nbits = pos, buf, nbits
    if fault:
        raise DeflateError(f"bit {reader.offset()}: {fault}")
    reader.check_end()
    block.matches = matches


def walk(data):
    """Decodes a raw DEFLATE stream block by block; returns a Walk."""
    data = bytes(data)
    reader = BitReader(data)
    out = bytearray()
    blocks = []
    fixed = None
    while not blocks or not blocks[-1].final:
        if reader.offset() >= len(data) * 8:
            raise DeflateError(f"data end at bit {len(data) * 8} with no final block")
        start_bit, out_start = reader.offset(), len(out)
        final = bool(reader.bits(1))
        btype = reader.bits(2)
        if btype not in BTYPES:
            raise DeflateError(f"bit {start_bit}: block type 3 is reserved")
        block = Block(len(blocks), BTYPES[btype], final, start_bit)
        if block.kind == STORED:
            reader.align()
            length, nlength = reader.bits(16), reader.bits(16)
            if nlength != length ^ 0xFFFF:
                raise DeflateError(f"bit {start_bit}: stored block LEN {length:#06x}, NLEN {nlength:#06x}")
            out += reader.take_bytes(length)
        else:
            if block.kind == FIXED:
                fixed = fixed or _fixed_codes()
                litlen, dist = fixed
            else:
                litlen, dist = _read_dynamic_codes(reader, block)
            _inflate_codes(reader, block, litlen, dist, out)
        block.end_bit = reader.offset()
        block.out_nbytes = len(out) - out_start
        blocks.append(block)
    return Walk(blocks, bytes(out), (reader.offset() + 7) // 8)


def describe(lengths):
    """The used codewords of a code, briefly: '2 codes: 0:1 1:1'."""
    used = [(s, n) for s, n in enumerate(lengths) if n]
    shown = " ".join(f"{s}:{n}" for s, n in used[:8]) + (" ..." if len(used) > 8 else "")
    return f"{len(used)} code{'s' if len(used) != 1 else ''}: {shown}" if used else "no codes"


def code_problems(blocks):
    """Every code of a dynamic block whose Kraft sum is not exactly 1."""
    p = []
    for b in blocks:
        for name, lengths, kraft in b.codes():
            if kraft != 1:
                p.append(f"block {b.index} (dynamic, bits {b.start_bit}..{b.end_bit}, "
                         f"{b.matches} match{'es' if b.matches != 1 else ''}): {name} Kraft sum {kraft}, "
                         f"{'incomplete' if kraft < 1 else 'over-subscribed'} ({describe(lengths)})")
    return p
