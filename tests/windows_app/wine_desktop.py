"""A Windows desktop under Wine in Xvfb, as the installer test uses it: Wine in
a prefix of the test's own (cmake/windows/wine.sh), the windows on the X
display, the texts inside them (wine_probe.exe), and the program's archives
read back on Linux.

Every wait polls for the state it needs, up to a limit that only a fault
reaches. Windows are searched with Session.search, which makes a search that
an X error cut short again. Keys go to a window only once it is the active
one: a window that has not yet taken the focus drops what is typed.
"""
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402
from check_xvfb_window import stop, rgb_at, NAVY, TITLE  # noqa: E402
import check_xvfb_window  # noqa: E402

LOGICAL_SIZE = (560, 440)
# The files of every source folder the tests pack, and so of every archive.
SOURCE_FILES = {
    "notas.txt": b"notas de teste\r\n" * 50,
    "Relat\u00f3rio.txt": "relat\u00f3rio anual".encode() * 100,
    "sub/dados.bin": bytes(range(256)) * 64,
    "sub/vazio.txt": b"",
}


def wait_for(what, probe, limit_s=240):
    """Polls as the Xvfb test does, with far more time: Wine starts its
    services and the programs slowly on a busy machine."""
    return check_xvfb_window.wait_for(what, probe, limit_s)


class Wine:
    """Wine as the Windows builds run it (cmake/windows/wine.sh), in a prefix
    and a home folder of this test's own, work/prefix and work/home (Wine
    links the profile's Desktop to the home folder's), on the session's X
    display unless told otherwise."""

    def __init__(self, wine_sh, probe_exe, work, session):
        self.prefix = work / "prefix"
        self.home = work / "home"
        self.wine = [str(wine_sh), "--dir", str(work)]
        self.probe_exe = probe_exe
        self.display = session.env["DISPLAY"]
        self.session = session

    def command(self, cmd, display=True):
        return self.wine + (["--display", self.display] if display else []) + [str(c) for c in cmd]

    def run(self, *cmd, ok_codes=(0,), display=True):
        """Runs cmd to its end; returns its standard output. The output
        goes through files, not pipes: a service of Wine's that the command
        happens to start (the desktop, when it is the first program to need
        one) inherits it and lasts as long as any program of the prefix
        runs, so the end of a pipe would not come before then."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            proc = subprocess.run(self.command(cmd, display), env=self.session.env,
                                  stdout=out, stderr=err, timeout=pkgtest.TOOL_TIMEOUT_S)
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        check(proc.returncode in ok_codes, "wine %s exited with %d: %s"
              % (" ".join(map(str, cmd)), proc.returncode, stderr.decode(errors="replace")[-2000:]))
        return stdout.decode(errors="replace")

    def start(self, *cmd, log):
        return self.session.start(self.command(cmd), log)

    def start_line(self, command_line, log):
        """Starts a Windows command line exactly as written, as Explorer
        starts a verb's command; the process returned ends with the
        program, with its exit code."""
        return self.start(self.probe_exe, "run", command_line, log=log)

    def run_line(self, command_line, ok_codes=(0,)):
        return self.run(self.probe_exe, "run", command_line, ok_codes=ok_codes)

    def texts(self):
        """The visible top-level windows, each as (class, title, [texts of
        its visible controls]); texts that only carry a resource number
        (an icon's) are left out."""
        windows = []
        for line in self.run(self.probe_exe, "texts").splitlines():
            if line.startswith("window\t"):
                _, cls, title = (line.split("\t") + [""])[:3]
                windows.append((cls, title.strip(), []))
            elif line.startswith("  ") and windows:
                text = line[2:].split("\t", 1)[-1]
                if text and not text.startswith("\uffff"):
                    windows[-1][2].append(text.replace("\\n", "\n"))
        return windows

    def rights(self, paths):
        """{path: the owner and DACL of the Windows path as Windows reports
        them to a program, in SDDL} (wine_probe.exe rights)."""
        lines = self.run(self.probe_exe, "rights", *paths, display=False).splitlines()
        check(len(lines) == len(paths), "wine_probe rights gave %d lines for %d paths"
              % (len(lines), len(paths)))
        return dict(zip(paths, (line.strip() for line in lines)))

    def drive_c(self, rel=""):
        return self.prefix / "drive_c" / rel

    def reg_query(self, key, *args):
        return self.run("reg", "query", key, *args, ok_codes=(0, 1), display=False)

    def reg_values(self, key):
        """{name: (type, data)} of the key's own values; "" names the
        default value. Empty when the key is missing."""
        values = {}
        for line in self.reg_query(key).splitlines():
            m = re.match(r"^    (\S.*?)    (REG_\w+)    ?(.*)$", line.rstrip("\r"))
            if m:
                # reg names the default value in the user's language:
                # "(Default)", "(Predefinido)".
                name = "" if re.fullmatch(r"\(.*\)", m.group(1)) else m.group(1)
                values[name] = (m.group(2), m.group(3))
        return values

    def wait_idle(self):
        self.run("--wait", display=False)

    def stop(self):
        subprocess.run(self.command(["--stop"], display=False), env=self.session.env,
                       timeout=pkgtest.TOOL_TIMEOUT_S)


def find_windows(x, title=TITLE):
    return x.search("--onlyvisible", "--name", "^%s$" % title)


def all_windows(x):
    return set(x.search("--onlyvisible", "--name", "."))


def activate(x, win):
    """Makes win the active window and waits until it is."""
    def active():
        x.tool("xdotool", "windowactivate", "--sync", win, ok_codes=(0, 1))
        got = x.tool("xdotool", "getactivewindow", ok_codes=(0, 1)).decode().strip()
        return got == win
    wait_for("window %s to become the active one" % win, active)


def press(x, win, *keys):
    activate(x, win)
    x.tool("xdotool", "key", *keys)


def start_program(wine, x, exe, log):
    proc = wine.start(exe, log=log)
    def probe():
        check(proc.poll() is None, "the program ended (exit code %s) before its window "
              "mapped; see %s" % (proc.returncode, log))
        found = find_windows(x)
        return found[0] if found else None
    return proc, wait_for("the window of the installed program", probe)


def screenshot_painted(x, win, path):
    def painted():
        x.screenshot(win, path)
        shot = x.pixels(path)
        return shot if rgb_at(shot, 5, 5) == NAVY else None
    return wait_for("the window to paint its NAVY background", painted)


def screenshot_settled(x, win, path):
    """Saves win once two screenshots in a row are the same: it has drawn
    what it shows."""
    last = []
    def settled():
        x.screenshot(win, path)
        shot = x.pixels(path)
        same = bool(last) and shot == last[-1]
        last[:] = [shot]
        return same
    wait_for("window %s to finish drawing" % win, settled)
    return last[0]


def close_window(x, proc, win):
    """Closes win as a user would, Alt+F4 once it is the active window;
    its program must then end at once."""
    press(x, win, "alt+F4")
    closed = time.monotonic()
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        still = win in find_windows(x)
        stop(proc)
        check(False, "the window did not close on Alt+F4" if still else
              "the window closed on Alt+F4, but the program did not end")
    print("the program ended %.1f s after Alt+F4" % (time.monotonic() - closed))


def close_program(x, proc):
    """Closes the program's window once no dialog of it is left on
    screen."""
    def only_window():
        check(proc.poll() is None, "the program ended (exit code %s) before its window "
              "was closed" % proc.returncode)
        found = find_windows(x)
        return found[0] if len(found) == 1 else None
    close_window(x, proc, wait_for("the program's window alone on screen", only_window))


def make_source(folder):
    for rel, data in SOURCE_FILES.items():
        path = folder / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def read_back(archive):
    """The archive read by Python's zipfile and Info-ZIP's unzip -t: it
    holds the source files byte for byte, with the UTF-8 flag on exactly
    the names beyond ASCII."""
    with zipfile.ZipFile(archive) as z:
        check(z.testzip() is None, "zipfile finds a bad CRC in %s" % archive.name)
        got = {i.filename: z.read(i) for i in z.infolist()}
        for info in z.infolist():
            ascii_name = info.filename.isascii()
            check(bool(info.flag_bits & 0x800) != ascii_name,
                  "%s: UTF-8 flag %s" % (info.filename, bool(info.flag_bits & 0x800)))
    check(got == SOURCE_FILES, "%s holds %s, not the source folder's files"
          % (archive.name, sorted(got)))
    if shutil.which("unzip"):
        pkgtest.run(["unzip", "-t", archive])


def desktop_archives(wine, base):
    """The archives of the folder named base on the Wine user's Desktop:
    <date>_<base>.zip, or its second choice (with the time) or a numbered
    alternative."""
    pattern = re.compile(r"\d{8}(_\d{6})?_%s(_\d+)?\.zip" % re.escape(base))
    desktop = wine.home / "Desktop"
    return sorted(desktop / n for n in (p.name for p in desktop.iterdir())
                  if pattern.fullmatch(n))
