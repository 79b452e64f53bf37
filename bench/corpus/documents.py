#!/usr/bin/env python3
"""Builds the "documents" corpus: what a user's Documents folder holds, made
from fixed seeds: office files, PDFs, photos and many small text files, in
folders by year and subject, about 580 MB in 8 750 files.

    documents.py OUT [--scale S]

- Office files (.docx, .xlsx, .pptx): ZIP containers as office suites write
  them, their XML deflated and their pictures stored, so that DEFLATE gains
  little on them (as on .jar files): 500 files, 20 KB to 3 MB.
- PDFs: text pages in deflated content streams (FlateDecode), half of them
  with photos inside (DCTDecode): 200 files, 30 KB to 6 MB.
- Photos (.jpg): a camera's headers and text, then entropy-coded bytes
  (pseudo-random, with the 0xFF00 stuffing of a real scan): 50 files,
  1.5 to 4.5 MB. They do not shrink.
- Small text files (.txt, .md, .csv, .html, .eml): 8 000 files of 100 bytes
  to 40 KB, prose, tables and markup.

The bytes inside are not meant to open in an office suite or a viewer;
they are meant to weigh, compress and spread over folders as a user's
files do. --scale S makes S of each kind (at least one of each).
"""
import io
import os
import random
import sys
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import common  # noqa: E402

VERSION = 1
KB = 1000
MB = 10**6
YEARS = ["2019", "2020", "2021", "2022", "2023", "2024", "2025", "2026"]
SUBJECTS = ["Casa", "Trabalho", "Financas", "Escola", "Viagens", "Saude", "Projetos", "Cartas"]
ZIP_TIME = (2024, 5, 2, 12, 0, 0)

TEXT_POOL = common.pseudo_text(8 * MB, seed=11)


def text(rng, nbytes):
    start = rng.randrange(len(TEXT_POOL) - nbytes) if nbytes < len(TEXT_POOL) else 0
    return TEXT_POOL[start:start + nbytes]


def scan_bytes(rng, nbytes):
    """Entropy-coded JPEG data: random bytes, each 0xFF followed by 0x00."""
    return rng.randbytes(nbytes).replace(b"\xff", b"\xff\x00")[:nbytes]


def jpeg(rng, nbytes):
    exif = (b"Exif\x00\x00Camera Tolvane T3 " + text(rng, 600) + b"\x00" * 200)
    head = (b"\xff\xd8\xff\xe1" + len(exif).to_bytes(2, "big") + exif
            + b"\xff\xdb\x00\x43\x00" + bytes(range(1, 65))
            + b"\xff\xc0\x00\x11\x08\x0b\xb8\x0f\xa0\x03\x01\x22\x00\x02\x11\x01\x03\x11\x01"
            + b"\xff\xda\x00\x0c\x03\x01\x00\x02\x11\x03\x11\x00\x3f\x00")
    return head + scan_bytes(rng, max(0, nbytes - len(head) - 2)) + b"\xff\xd9"


def xml_paragraphs(rng, nbytes):
    out, size = [], 0
    while size < nbytes:
        run = text(rng, rng.randint(80, 600)).decode("ascii").replace("\n", " ")
        p = f'<w:p><w:pPr><w:pStyle w:val="Normal"/></w:pPr><w:r><w:t xml:space="preserve">{run}</w:t></w:r></w:p>'
        out.append(p)
        size += len(p)
    return "".join(out).encode("ascii")


def xml_sheet(rng, nbytes):
    rows, size, r = [], 0, 1
    while size < nbytes:
        cells = "".join(f'<c r="{chr(65 + c)}{r}"><v>{rng.randint(0, 99999) / 100}</v></c>'
                        for c in range(rng.randint(3, 12)))
        row = f'<row r="{r}">{cells}</row>'
        rows.append(row)
        size += len(row)
        r += 1
    return ("<worksheet><sheetData>" + "".join(rows) + "</sheetData></worksheet>").encode("ascii")


def office(rng, kind, nbytes):
    """A .docx, .xlsx or .pptx of about nbytes (the XML before compression
    counts as a quarter of its size)."""
    buf = io.BytesIO()
    with zipfile.ZipFile(buf, "w") as z:
        def add(name, data, method):
            info = zipfile.ZipInfo(name, ZIP_TIME)
            info.compress_type = method
            z.writestr(info, data)
        add("[Content_Types].xml", b'<?xml version="1.0"?><Types>' + b"<Default/>" * 20 + b"</Types>",
            zipfile.ZIP_DEFLATED)
        pictures = nbytes // 2 if kind != "xlsx" and rng.random() < 0.6 else 0
        body = xml_sheet(rng, 4 * (nbytes - pictures)) if kind == "xlsx" else \
            xml_paragraphs(rng, 4 * (nbytes - pictures))
        add({"docx": "word/document.xml", "xlsx": "xl/worksheets/sheet1.xml",
             "pptx": "ppt/slides/slide1.xml"}[kind], body, zipfile.ZIP_DEFLATED)
        n = 1
        while pictures > 0:
            size = min(pictures, rng.randint(100 * KB, 800 * KB))
            add(f"{kind[0]}/media/image{n}.jpeg", jpeg(rng, size), zipfile.ZIP_STORED)
            pictures -= size
            n += 1
    return buf.getvalue()


def pdf(rng, nbytes):
    parts = [b"%PDF-1.7\n%\xe2\xe3\xcf\xd3\n"]
    size, obj = 0, 1
    photos = rng.random() < 0.5
    while size < nbytes:
        if photos and rng.random() < 0.3:
            stream = jpeg(rng, rng.randint(100 * KB, 900 * KB))
            dictionary = b"/Type /XObject /Subtype /Image /Filter /DCTDecode"
        else:
            page = b"BT /F1 11 Tf 72 720 Td " + b" ".join(
                b"(" + line + b") Tj T*" for line in text(rng, rng.randint(2 * KB, 12 * KB)).split(b"\n"))
            stream = zlib.compress(page + b" ET", 6)
            dictionary = b"/Filter /FlateDecode"
        parts.append(b"%d 0 obj\n<< %s /Length %d >>\nstream\n" % (obj, dictionary, len(stream))
                     + stream + b"\nendstream\nendobj\n")
        size += len(parts[-1])
        obj += 1
    parts.append(b"trailer\n<< /Size %d >>\n%%%%EOF\n" % obj)
    return b"".join(parts)


def small_text(rng, ext):
    n = int(min(40 * KB, max(100, rng.lognormvariate(8, 1.1))))
    if ext == "csv":
        lines = [",".join(str(rng.randint(0, 9999)) for _ in range(6)) for _ in range(n // 30 + 1)]
        return ("data,valor,conta,qtd,ref,total\n" + "\n".join(lines)).encode("ascii")[:n]
    body = text(rng, n)
    if ext == "html":
        return b"<html><body><p>" + body.replace(b"\n", b"</p>\n<p>") + b"</p></body></html>"
    if ext == "eml":
        return (b"From: alguem@example.org\nTo: eu@example.org\nSubject: Re: assunto\n"
                b"Content-Type: text/plain; charset=utf-8\n\n" + body)
    return body


def folder_for(rng, root, kind):
    path = os.path.join(root, kind, rng.choice(YEARS), rng.choice(SUBJECTS))
    os.makedirs(path, exist_ok=True)
    return path


def fill(folder, scale):
    rng = random.Random(20261217)
    count = lambda full: max(1, round(full * scale))
    for i in range(count(500)):
        kind = rng.choice(["docx", "docx", "xlsx", "pptx"])
        nbytes = int(min(3 * MB, max(20 * KB, rng.lognormvariate(12.3, 1.0))))
        with open(os.path.join(folder_for(rng, folder, "Documentos"), f"doc{i:04d}.{kind}"), "wb") as f:
            f.write(office(rng, kind, nbytes))
    for i in range(count(200)):
        nbytes = int(min(6 * MB, max(30 * KB, rng.lognormvariate(13.0, 1.0))))
        with open(os.path.join(folder_for(rng, folder, "PDF"), f"documento{i:04d}.pdf"), "wb") as f:
            f.write(pdf(rng, nbytes))
    for i in range(count(50)):
        with open(os.path.join(folder_for(rng, folder, "Fotos"), f"IMG_{1000 + i}.jpg"), "wb") as f:
            f.write(jpeg(rng, rng.randint(int(1.5 * MB), int(4.5 * MB))))
    for i in range(count(8000)):
        ext = rng.choice(["txt", "txt", "md", "csv", "html", "eml"])
        with open(os.path.join(folder_for(rng, folder, "Notas"), f"nota{i:05d}.{ext}"), "wb") as f:
            f.write(small_text(rng, ext))


def main():
    args = common.parse_args(__doc__.splitlines()[0])
    print(common.build("documents", VERSION, args.out, args.scale, fill))


if __name__ == "__main__":
    main()
