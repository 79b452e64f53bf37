"""Small trees built at run time, each showing what a test needs."""

import os
import random
import time

import packing

NON_UTF8 = b"latin1-\xe9t\xe9.txt"  # "ete" in Latin-1: not valid UTF-8
NON_UTF8_STORED = "latin1-été.txt".encode()  # read as Windows-1252
# A legacy name whose reading is the name of another file of its folder.
NON_UTF8_TAKEN = b"Relat\xf3rio.txt"
NON_UTF8_TAKEN_STORED = "Relatório_2.txt".encode()
BIG = b"misto.bin"
# What DEFLATE cannot shrink is stored (method 0): a photo read whole, one
# too small for the engine's probe, a video read in chunks. A disk image
# whose first chunk compresses is deflated, its random part as stored
# blocks inside the stream.
STORED = [b"foto.jpg", b"pequeno-aleatorio.bin", b"video.mp4"]
DEFLATED = [BIG, b"imagem-de-disco.img"]
# Names at the edge of UTF-8: the valid ones are stored as they are, the
# others are read as Windows-1252; all carry bit 11.
EDGE_UTF8_NAMES = [
    b"valido-\xe6\x97\xa5.txt",            # U+65E5
    b"bom-\xef\xbb\xbf.txt",               # U+FEFF, valid
    b"nao-caracter-\xef\xbf\xbf.txt",      # U+FFFF, valid
    b"maximo-\xf4\x8f\xbf\xbf.txt",       # U+10FFFF, the last code point
    b"alem-\xf4\x90\x80\x80.txt",         # beyond U+10FFFF
    b"sobrelongo-\xc0\xaf.txt",            # overlong "/"
    b"surrogate-\xed\xa0\x80.txt",         # U+D800
    b"cinco-bytes-\xf8\x88\x80\x80\x80.txt",
    b"continuacao-solta-\x80.txt",
    b"cortado-\xe6\x97",                   # sequence cut by the end
]


def _has_dev_zero():
    return os.path.exists("/dev/zero")


def build_tree(root):
    """The representative tree; returns the entry names (bytes) that are
    listed with subfolders but cannot be added, in no particular order.

    It holds nested and empty folders, empty and hidden files, non-ASCII names
    (composed and decomposed Portuguese, CJK, emoji, names that are not UTF-8,
    one of them reading as the name of another file), two names that differ
    only in case,
    a file > 256 KiB of mixed data, random data (stored) read whole and in
    chunks, a large file whose later chunks are random, links to files (followed), links to folders
    (not entered), a broken link, a FIFO, a socket, links to a FIFO and to a
    device that never ends (neither may be opened), and files from 1975 and 2110.
    """
    r = os.fsencode(root)
    j = os.path.join
    w = packing.write
    w(j(r, b"notes.txt"), b"texto simples\n" * 20)
    w(j(r, b".oculto"), b"hidden file\n")
    w(j(r, b"vazio.txt"))
    w(j(r, "Relatório.txt".encode()), "relatório de contas\n".encode())
    # One name with it on Windows, which compares names without regard to case.
    w(j(r, "relatório.txt".encode()), "em minusculas\n".encode())
    w(j(r, "Relato\u0301rio decomposto.txt".encode()), b"nfd\n")
    w(j(r, "日本語のファイル.txt".encode()), "内容\n".encode())
    w(j(r, "😀 emoji.txt".encode()), b"\xf0\x9f\x98\x80\n")
    w(j(r, NON_UTF8), b"nome em latin-1\n")
    w(j(r, NON_UTF8_TAKEN), b"relatorio antigo\n")
    w(j(r, b"com espacos e (parenteses).txt"), b"x")
    for name in EDGE_UTF8_NAMES:
        w(j(r, b"nomes", name), name)
    # A UTF-8 file name inside a folder whose name is not UTF-8: the folder's
    # part of the entry name is read as Windows-1252, the file's kept.
    w(j(r, b"nomes", b"pasta-\xe9", "Relatório.txt".encode()), b"misto\n")
    w(j(r, BIG), packing.mixed_bytes(700 << 10))
    rng = random.Random(17)
    w(j(r, b"foto.jpg"), rng.randbytes(300 << 10))
    w(j(r, b"pequeno-aleatorio.bin"), rng.randbytes(3000))
    w(j(r, b"video.mp4"), rng.randbytes((5 << 20) + 1))
    w(j(r, b"imagem-de-disco.img"), packing.mixed_bytes(1 << 20, seed=5) + rng.randbytes(4 << 20))
    w(j(r, b"so-leitura.txt"), b"read-only\n")
    os.chmod(j(r, b"so-leitura.txt"), 0o444)
    w(j(r, b"antigo-1975.txt"), b"de 1975\n", mtime=int(time.mktime((1975, 6, 15, 10, 30, 7, 0, 0, -1))))
    w(j(r, b"futuro-2110.txt"), b"de 2110\n", mtime=int(time.mktime((2110, 3, 1, 8, 0, 0, 0, 0, -1))))
    w(j(r, b"sub", b"a.txt"), b"a\n" * 1000)
    w(j(r, b"sub", b"vazio.dat"))
    os.makedirs(j(r, b"sub", b"pasta vazia"))
    w(j(r, b"sub", b"deep", b"deeper", b"fundo.txt"), b"no fundo\n")
    w(j(r, b"sub", "Relatórios".encode(), "março.csv".encode()), b"1;2;3\n")
    w(j(r, b"sub", b"deep", b"irmao.txt"), b"irmao\n")
    # An entry name of about 560 bytes, over Windows' classic 260.
    w(j(r, b"sub", *[b"pasta-com-um-nome-bastante-comprido-%02d" % i for i in range(12)],
        b"final.txt"), b"longe\n")
    os.makedirs(j(r, b"so-pastas", b"a", b"b"))
    os.makedirs(j(r, b"pasta-vazia"))

    os.symlink(b"notes.txt", j(r, b"link-para-ficheiro"))
    os.symlink(j(r, b"sub", b"a.txt"), j(r, b"sub", b"deep", b"link-absoluto.txt"))
    os.symlink(b"sub", j(r, b"link-para-pasta"))
    os.symlink(b"../../so-pastas", j(r, b"sub", b"deep", b"link-para-cima"))
    os.symlink(b"nao-existe.txt", j(r, b"link-partido"))
    os.mkfifo(j(r, b"fila"))
    packing.make_socket(j(r, b"sock"))
    os.symlink(b"../fila", j(r, b"sub", b"link-para-fila"))
    skipped = {b"link-partido", b"fila", b"sock", b"sub/link-para-fila"}
    if _has_dev_zero():
        os.symlink(b"/dev/zero", j(r, b"sub", b"deep", b"zeros-sem-fim"))
        skipped.add(b"sub/deep/zeros-sem-fim")
    return skipped


# Modification times worth a case each: (file name, local wall-clock time, or
# a timestamp). The DOS fields clamp outside 1980..2107; the 0x5455 block holds
# the time when it fits a signed 32-bit value.
TIME_CASES = [
    ("1965-antes-de-1970", -140000000),
    ("1975-antes-de-1980", (1975, 6, 15, 10, 30, 7)),
    ("1979-ultimo-segundo", (1979, 12, 31, 23, 59, 59)),
    ("1980-primeiro-segundo", (1980, 1, 1, 0, 0, 0)),
    ("2001-inverno-impar", (2001, 1, 15, 13, 45, 31)),
    ("2001-verao-par", (2001, 7, 15, 13, 45, 30)),
    ("2038-ultimo-int32", 2**31 - 1),
    ("2038-primeiro-alem-int32", 2**31),
    ("2107-ultimo-segundo", (2107, 12, 31, 23, 59, 59)),
    ("2108-alem", (2108, 1, 1, 0, 0, 0)),
    ("2110-longe", (2110, 3, 1, 8, 0, 0)),
]


def build_time_cases(root):
    """One file per TIME_CASES row; returns the rows the file system could store."""
    r = os.fsencode(root)
    kept = []
    for name, when in TIME_CASES:
        stamp = when if isinstance(when, int) else int(time.mktime(when + (0, 0, -1)))
        path = os.path.join(r, name.encode() + b".txt")
        packing.write(path, name.encode())
        try:
            os.utime(path, (stamp, stamp))
        except (OverflowError, OSError):
            os.unlink(path)
            continue
        if packing.mtime_s(os.stat(path)) == stamp:
            kept.append(name)
        else:
            os.unlink(path)
    return kept
