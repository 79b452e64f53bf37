"""The ZIP readers that judge our archives: Info-ZIP unzip/zipinfo, 7-Zip,
Python's zipfile and libarchive's bsdtar (reading the file, and reading a pipe,
where only the local headers are seen), and for the test of every entry also
Java (ZipFile and ZipInputStream, through ZipCheck.java beside this file).

Every check returns a list of problems as sentences (empty when the reader is
content): a non-zero exit, a warning, or any output a clean run does not print.
The external readers run side by side (they are single-threaded and an archive
of 4 GiB takes each of them 10-20 s).

Readers see names as bytes. Python's zipfile decodes a name without the UTF-8
flag as CP437, so its names are mapped by disk_name(); the others keep the
bytes as they are. Times restored on extraction: unzip, 7-Zip and bsdtar take
the 0x5455 mtime when present; Python's zipfile restores no time at all.
"""

import atexit
import concurrent.futures
import os
import re
import shutil
import subprocess
import tempfile
import threading
import unicodedata
import warnings
import zipfile


def reader_env():
    """The environment of a reader: the test's own (TZ included), with a UTF-8
    locale so that names reach the readers and their output unchanged whatever
    locale the test run has (bsdtar skips names it cannot convert)."""
    return dict(os.environ, LC_ALL="C.UTF-8", LANG="C.UTF-8")

ALL = ("unzip", "7zz", "python", "bsdtar", "bsdtar-pipe")
# The readers that test every entry: ALL and Java, which refuses a whole
# archive over one bad name. Java only tests: it lists and extracts nothing
# here, and a JVM start costs about a second of CPU.
TESTERS = ALL + ("java",)
RESTORES_MTIME = ("unzip", "7zz", "bsdtar", "bsdtar-pipe")
TOOLS = {"unzip": ("unzip", "zipinfo"), "7zz": ("7zz",), "python": (),
         "bsdtar": ("bsdtar",), "bsdtar-pipe": ("bsdtar",), "java": ("java",)}
JAVA_CHECKER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ZipCheck.java")
# A short-lived JVM: the first compiler tier and the serial collector start
# fastest.
JAVA = ["java", "-XX:TieredStopAtLevel=1", "-XX:+UseSerialGC"]
_java_checker = None  # (command, problems) once compiled
_java_checker_lock = threading.Lock()


def missing_tools():
    return sorted({t for tools in TOOLS.values() for t in tools if shutil.which(t) is None})


def versions():
    """One line per reader, for the test log."""
    def first_line(cmd, pattern):
        try:
            r = subprocess.run(cmd, capture_output=True, env=reader_env())
            out = r.stdout + r.stderr  # java -version writes to stderr
        except OSError as e:
            return str(e)
        for line in out.decode("utf-8", "replace").splitlines():
            if re.search(pattern, line):
                return line.strip()
        return "?"
    import sys
    return [first_line(["unzip", "-v"], r"UnZip \d"),
            first_line(["7zz"], r"7-Zip"),
            f"Python {sys.version.split()[0]} zipfile",
            first_line(["bsdtar", "--version"], r"bsdtar"),
            first_line(["java", "-version"], r"version")]


def _run(cmd, stdin_path=None, stdout=subprocess.PIPE):
    """(exit code, stdout bytes, stderr bytes) of a reader."""
    if stdin_path is None:
        r = subprocess.run(cmd, stdout=stdout, stderr=subprocess.PIPE, env=reader_env())
        return r.returncode, r.stdout or b"", r.stderr
    # "cat f | reader": a real pipe, so that the reader cannot seek.
    cat = subprocess.Popen(["cat", stdin_path], stdout=subprocess.PIPE)
    r = subprocess.run(cmd, stdin=cat.stdout, stdout=stdout, stderr=subprocess.PIPE,
                       env=reader_env())
    cat.stdout.close()
    cat.wait()
    return r.returncode, r.stdout or b"", r.stderr


def _java_check_command():
    """(the command that runs ZipCheck, problems): compiled once per process,
    into a temporary folder, by the compiler module of the runtime itself (a
    JRE has it; javac comes with a JDK only). Launched from its source, the
    checker would be compiled again at every start, a second of CPU for each
    archive."""
    global _java_checker
    with _java_checker_lock:
        if _java_checker is None:
            classes = tempfile.mkdtemp(prefix="zipcheck-")
            atexit.register(shutil.rmtree, classes, True)
            rc, out, err = _run(JAVA + ["-m", "jdk.compiler/com.sun.tools.javac.Main", "-d", classes,
                                        JAVA_CHECKER])
            problems = [_describe("java", "compiling ZipCheck.java", rc, out, err)] if rc != 0 else []
            _java_checker = (JAVA + ["-cp", classes, "ZipCheck"], problems)
        return _java_checker


def _describe(reader, what, rc, out, err):
    text = (out + err).decode("utf-8", "replace").strip()
    return f"{reader} {what}: exit {rc}: {text[-2000:]}"


def _seven_zip_problems(what, rc, out, err):
    text = out.decode("utf-8", "replace")
    bad = [line for line in text.splitlines() if re.search(r"(?i)warning|error|unconfirmed|\bdata after", line)]
    if rc != 0 or err.strip() or bad or "Everything is Ok" not in text:
        return [_describe("7zz", what, rc, out, err)]
    return []


def _python_test(path):
    """Reads every entry through zipfile (CRC checked at the end of each)."""
    p = []
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with zipfile.ZipFile(path) as zf:
                for info in zf.infolist():
                    try:
                        with zf.open(info) as f:
                            while f.read(1 << 20):
                                pass
                    except (zipfile.BadZipFile, OSError, ValueError, NotImplementedError) as e:
                        p.append(f"python: {info.filename!r}: {e}")
        except (zipfile.BadZipFile, OSError, ValueError) as e:
            p.append(f"python: cannot open: {e}")
    p += [f"python warning: {w.message}" for w in caught]
    return p


def _test_one(reader, path, verbose_listing):
    if reader == "unzip":
        rc, out, err = _run(["unzip", "-tq", path])
        p = []
        if rc != 0 or err or out.strip() != f"No errors detected in compressed data of {path}.".encode():
            p.append(_describe("unzip -tq", "", rc, out, err))
        rc, out, err = _run(["zipinfo", "-v" if verbose_listing else "-1", path],
                            stdout=subprocess.DEVNULL)
        if rc != 0 or err:
            p.append(_describe("zipinfo", "", rc, out, err))
        return p
    if reader == "7zz":
        return _seven_zip_problems("t", *_run(["7zz", "t", "-bd", path]))
    if reader == "python":
        return _python_test(path)
    if reader == "java":
        command, problems = _java_check_command()
        if problems:
            return problems
        rc, out, err = _run(command + [path])
        return [_describe("java ZipCheck", "", rc, out, err)] if rc != 0 or out or err else []
    if reader == "bsdtar":
        rc, out, err = _run(["bsdtar", "-xOf", path], stdout=subprocess.DEVNULL)
    else:
        rc, out, err = _run(["bsdtar", "-xOf", "-"], stdin_path=path, stdout=subprocess.DEVNULL)
    return [_describe(reader, "-xOf", rc, out, err)] if rc != 0 or err else []


def test_problems(path, readers=TESTERS, verbose_listing=True):
    """Every reader tests (inflates and CRC-checks) every entry.

    verbose_listing: also walk `zipinfo -v` (too much output for tens of
    thousands of entries; `zipinfo -1` then).
    """
    path = os.fspath(path)
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        results = pool.map(lambda r: _test_one(r, path, verbose_listing), readers)
        return [problem for problems in results for problem in problems]


_BSDTAR_ESCAPE = re.compile(rb"\\(\\|[0-7]{3})")


def _unescape_bsdtar(line):
    return _BSDTAR_ESCAPE.sub(lambda m: b"\\" if m.group(1) == b"\\" else bytes([int(m.group(1), 8)]), line)


def names(reader, path):
    """(entry names as the reader lists them, problems), in the reader's order."""
    path = os.fspath(path)
    if reader == "python":
        with zipfile.ZipFile(path) as zf:
            return [i.filename.encode("utf-8", "surrogateescape") for i in zf.infolist()], []
    if reader == "unzip":
        rc, out, err = _run(["zipinfo", "-1", path])
        lines = out.split(b"\n")[:-1]
    elif reader == "7zz":
        rc, out, err = _run(["7zz", "l", "-slt", "-ba", path])
        lines = [line[len(b"Path = "):] for line in out.split(b"\n") if line.startswith(b"Path = ")]
    else:
        cmd, stdin = (["bsdtar", "-tf", path], None) if reader == "bsdtar" else (["bsdtar", "-tf", "-"], path)
        rc, out, err = _run(cmd, stdin_path=stdin)
        lines = [_unescape_bsdtar(line) for line in out.split(b"\n")[:-1]]
    return lines, ([_describe(reader, "list", rc, out, err)] if rc != 0 or err else [])


def disk_name(reader, entry_name):
    """The name (bytes) under which a reader lists and extracts an entry.

    Python decodes a name without the UTF-8 flag as CP437; libarchive turns a
    UTF-8 name into its composed form (NFC) on the way to the locale.
    """
    if entry_name.isascii():
        return entry_name
    try:
        text = entry_name.decode("utf-8")
    except UnicodeDecodeError:
        return entry_name.decode("cp437").encode("utf-8") if reader == "python" else entry_name
    if reader.startswith("bsdtar"):
        return unicodedata.normalize("NFC", text).encode("utf-8")
    return entry_name


def extract(reader, path, dest):
    """Extracts every entry into dest (created); returns the problems."""
    path, dest = os.fspath(path), os.fspath(dest)
    os.makedirs(dest, exist_ok=True)
    if reader == "python":
        try:
            with zipfile.ZipFile(path) as zf:
                zf.extractall(dest)
        except (zipfile.BadZipFile, OSError, ValueError) as e:
            return [f"python extract: {e}"]
        return []
    if reader == "unzip":
        rc, out, err = _run(["unzip", "-q", "-o", path, "-d", dest])
        return [_describe("unzip -x", "", rc, out, err)] if rc != 0 or out or err else []
    if reader == "7zz":
        return _seven_zip_problems("x", *_run(["7zz", "x", "-y", "-bd", "-o" + dest, path]))
    cmd, stdin = (["bsdtar", "-xf", path, "-C", dest], None) if reader == "bsdtar" \
        else (["bsdtar", "-xf", "-", "-C", dest], path)
    rc, out, err = _run(cmd, stdin_path=stdin)
    return [_describe(reader, "-x", rc, out, err)] if rc != 0 or out or err else []


def extract_all(path, dest_root, readers=ALL):
    """{reader: folder} after extracting with each reader side by side; problems."""
    folders = {r: os.path.join(os.fspath(dest_root), r) for r in readers}
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(2, os.cpu_count() or 2)) as pool:
        results = list(pool.map(lambda r: extract(r, path, folders[r]), readers))
    return folders, [p for problems in results for p in problems]


def tree(folder):
    """{relative name bytes: path bytes} of every non-folder under folder."""
    root = os.fsencode(folder)
    out = {}
    for top, dirs, files in os.walk(root):
        for f in files:
            full = os.path.join(top, f)
            out[os.path.relpath(full, root)] = full
    return out
