"""The real program in a real X server (Xvfb, started here on a free display).

1. Started from the build tree, the program is not in its packaged form: its
   window has no icon property.
2. Installed into a prefix whose path holds a space, and started from there,
   its window maps at 560 x 440, asks the window manager for a fixed size
   (minimum = maximum = 560 x 440), carries the icon from ornelle.ico in
   _NET_WM_ICON, and draws its palette. The window alone is saved as
   <artefacts>/window.png.
   The controls the palette must make visible are looked for in that
   screenshot: the idle progress bar is a NAVY2 trough under the start
   button, and the check box, once unticked by a click, is still a NAVY2
   box with a light border (window-unticked.png).
3. Then a window manager (openbox) takes the window over, as on a desktop:
   it offers no resize or maximize action for it, and requests to resize it
   leave it at 560 x 440. The screen with the framed window is saved as
   <artefacts>/desktop.png.
4. The first "Procurar" opens Qt's own folder chooser (there is no native
   one here), titled in Portuguese and in the platform's light colours,
   not the form's: saved as <artefacts>/chooser.png. (Its texts are read
   one by one in the window's QtTest suite.)
5. A job that cannot end by itself while the test runs is started from the
   source field and stopped with Escape. Mid-job the form shows the
   "Cancelar" button at the right end of the status line, and the count
   with the time left (<artefacts>/window-cancel.png). Afterwards the
   Desktop it was writing to is empty, the button is gone, the bar is idle
   again, and the status line reads "Cancelado: nenhum arquivo foi
   criado.", pixel for pixel as the window's own code draws that text on the
   same display (<artefacts>/window-cancelled.png against the probe's
   cancelled-form-probe.png).

6. With "Incluir subpastas" ticked again (only then does the listing name
   files that are not regular ones), a folder holding a FIFO and a broken
   link among its files is packed:
   the final dialog opens, and its "Mostrar detalhes" (the rightmost of
   its buttons, as Qt lays them out here) shows the list of what was left
   out, with the reasons; the dialog with its details open is saved as
   <artefacts>/final-details.png. "Nao" (Escape) closes it, and the archive
   is on the Desktop.
7. Sixty folders handed over at once by a second start (as Explorer's
   selection comes) are packed one after another, and their one summary
   lies wholly on the 1366 x 768 screen, frame and buttons included, with
   its details closed (<artefacts>/summary.png, the whole screen) and open
   (<artefacts>/summary-details.png). "Nao" (Escape) closes it, and the 60
   archives are on the Desktop.
8. The program started again at 150 % (QT_SCALE_FACTOR), with 40 folders and
   20 paths that are not folders as its arguments: the summary, whose two
   lists are then cut shorter, lies wholly on the screen too
   (<artefacts>/summary-150.png, summary-150-details.png).

7. A later start of the installed program hands two folders over to the
   running one, and ends: the first is not a folder, the second the job
   that cannot end by itself. Closing the window (the window manager's
   Alt+F4) while that job runs, its first folder's failure not yet shown,
   asks first (<artefacts>/close-question.png); "Nao" (Escape) keeps the
   window and the job going.

Every wait polls for the state it needs, up to a generous limit that only a
fault reaches; nothing depends on a fixed sleep. Windows are searched with
Session.search, which makes a search that an X error cut short again.
"""

import os
import pathlib
import re
import select
import shutil
import subprocess
import tempfile
import time

import pkgtest
from pkgtest import check

WINDOW_SIZE = (560, 440)
# A common laptop's screen, on which a long dialog runs off the bottom edge.
SCREEN_SIZE = (1366, 768)
TITLE = "Tolvane Pack"
NAVY = (0x0D, 0x1B, 0x2A)
NAVY2 = (0x16, 0x20, 0x32)
AZURE = (0x00, 0x78, 0xD4)
# Icon sizes in ornelle.ico that Qt's xcb plugin hands to the window manager
# (it leaves out the 256 px entry).
ICON_SIZES = {16, 24, 32, 48, 64, 128}

WAIT_LIMIT_S = 60
# How often a window search that an X error cut short is made again before
# the test gives up; a window vanishing mid-search is over in milliseconds.
SEARCH_ATTEMPTS = 20


def magick(tool):
    # /usr/local/bin may hold stand-ins under ImageMagick's names.
    system = pathlib.Path("/usr/bin") / tool
    return str(system) if system.exists() else tool


def wait_for(what, probe, limit_s=WAIT_LIMIT_S):
    """Polls probe() until it returns something true, and returns that."""
    end = time.monotonic() + limit_s
    while True:
        got = probe()
        if got:
            return got
        check(time.monotonic() < end, "gave up waiting for " + what)
        time.sleep(0.1)


def stop(proc):
    if proc is None or proc.poll() is not None:
        return
    proc.terminate()
    try:
        proc.wait(timeout=10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


class Session:
    """An Xvfb on a display it picks itself, and the processes run on it."""

    def __init__(self, tmp, artefacts):
        self.tmp = tmp
        self.artefacts = artefacts
        self.procs = []
        self.logs = []
        home = tmp / "home"
        (home / "Desktop").mkdir(parents=True)
        runtime = tmp / "runtime"
        runtime.mkdir(mode=0o700)
        self.env = {k: v for k, v in os.environ.items()
                    if not k.startswith(("QT_", "XDG_")) and k not in
                    ("WAYLAND_DISPLAY", "XAUTHORITY", "DESKTOP_SESSION")}
        self.env.update(HOME=str(home), XDG_RUNTIME_DIR=str(runtime),
                        QT_QPA_PLATFORM="xcb")
        self.env["DISPLAY"] = self._start_xvfb()

    def _start_xvfb(self):
        read_fd, write_fd = os.pipe()
        log = self._log("xvfb.log")
        self.procs.append(subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % SCREEN_SIZE,
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_fd,), stdout=log, stderr=log))
        os.close(write_fd)
        number = b""
        end = time.monotonic() + WAIT_LIMIT_S
        while not number.endswith(b"\n"):
            ready, _, _ = select.select([read_fd], [], [], 0.5)
            if ready:
                chunk = os.read(read_fd, 16)
                check(chunk, "Xvfb ended without naming its display; see xvfb.log")
                number += chunk
            check(time.monotonic() < end, "Xvfb did not start; see xvfb.log")
        os.close(read_fd)
        return ":" + number.decode().strip()

    def start(self, cmd, log_name, env=None):
        """Starts cmd on this display, with the session's environment unless
        another is given."""
        log = self._log(log_name)
        proc = subprocess.Popen([str(c) for c in cmd], env=env or self.env,
                                stdout=log, stderr=subprocess.STDOUT)
        self.procs.append(proc)
        return proc

    def _log(self, name):
        self.logs.append(open(self.artefacts / name, "w"))
        return self.logs[-1]

    def tool(self, *cmd, ok_codes=(0,)):
        proc = subprocess.run([str(c) for c in cmd], env=self.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=pkgtest.TOOL_TIMEOUT_S)
        check(proc.returncode in ok_codes, "%s exited with %d: %s"
              % (" ".join(map(str, cmd)), proc.returncode, proc.stderr.decode()))
        return proc.stdout

    def close(self):
        for proc in reversed(self.procs):
            stop(proc)
        for log in self.logs:
            log.close()

    # --- X queries ----------------------------------------------------------

    def search(self, *criteria):
        """The ids of the windows that `xdotool search CRITERIA` finds; [] when
        none matches.

        xdotool exits 1 both when nothing matches and when a window vanished
        between its listing of the windows and its reading of one of them:
        Xlib's default handler then prints "X Error ... BadWindow" and ends
        the process, with the windows found so far unprinted. The first is
        an answer; the second says nothing about the windows, so the search
        is made again."""
        cmd = ["xdotool", "search"] + [str(c) for c in criteria]
        for _ in range(SEARCH_ATTEMPTS):
            proc = subprocess.run(cmd, env=self.env, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, timeout=pkgtest.TOOL_TIMEOUT_S)
            err = proc.stderr.decode(errors="replace")
            if proc.returncode == 0:
                return proc.stdout.decode().split()
            if proc.returncode == 1 and not err.strip():
                return []
            check(proc.returncode == 1 and "X Error" in err,
                  "%s exited with %d: %s" % (" ".join(cmd), proc.returncode, err))
            print("xdotool search cut short by an X error, made again: %s"
                  % err.strip().splitlines()[0])
            time.sleep(0.05)
        check(False, "%s failed %d times in a row on X errors, the last: %s"
              % (" ".join(cmd), SEARCH_ATTEMPTS, err))

    def find_window(self, proc):
        """The visible top-level window titled TITLE of the process proc."""
        def probe():
            check(proc.poll() is None,
                  "the program ended (exit code %s) before its window mapped"
                  % proc.returncode)
            ids = self.search("--onlyvisible", "--pid", proc.pid, "--name", "^%s$" % TITLE)
            return ids[0] if ids else None
        return wait_for("the window of process %d to map" % proc.pid, probe)

    def geometry(self, win):
        out = self.tool("xwininfo", "-id", win).decode()
        def field(name):
            return re.search(r"^\s*%s:\s*(.+)$" % re.escape(name), out, re.M).group(1)
        return {"size": (int(field("Width")), int(field("Height"))),
                "pos": (int(field("Absolute upper-left X")),
                        int(field("Absolute upper-left Y"))),
                "map": field("Map State").strip()}

    def prop(self, win, name):
        return self.tool("xprop", "-id", win, name).decode(errors="replace")

    def icon_sizes(self, win):
        out = self.prop(win, "_NET_WM_ICON")
        return {int(w) for w, h in re.findall(r"Icon \((\d+) x (\d+)\)", out) if w == h}

    def screenshot(self, target, path):
        self.tool(magick("import"), "-window", target, "png:%s" % path)

    def pixels(self, png):
        """Width, height and the raw RGB bytes of a PNG."""
        size = self.tool(magick("identify"), "-format", "%w %h", png).split()
        raw = self.tool(magick("convert"), png, "-depth", "8", "rgb:-")
        return int(size[0]), int(size[1]), raw


def rgb_at(shot, x, y):
    width, _, raw = shot
    i = 3 * (y * width + x)
    return tuple(raw[i:i + 3])


def count_colour(shot, colour):
    width, height, raw = shot
    needle = bytes(colour)
    return sum(1 for i in range(0, width * height * 3, 3) if raw[i:i + 3] == needle)


def lightness(rgb):
    return (max(rgb) + min(rgb)) // 2


# A column through the start button clear of its text.
SCAN_X = 40


def azure_top(shot):
    """The first row of the start button."""
    _, height, _ = shot
    for y in range(height):
        if rgb_at(shot, SCAN_X, y) == AZURE:
            return y
    check(False, "no AZURE start button down column %d" % SCAN_X)


def check_idle_bar(shot):
    # Below the start button and its margin: the trough, NAVY2 from one
    # side margin to the other, without a light frame.
    y = azure_top(shot)
    while rgb_at(shot, SCAN_X, y) == AZURE:
        y += 1
    rows = []
    for y in range(y, y + 40):
        if rgb_at(shot, SCAN_X, y) != NAVY:
            rows.append(y)
        elif rows:
            break
    check(len(rows) >= 6, "no progress bar under the start button")
    for y in rows:
        row = {rgb_at(shot, x, y) for x in range(28, WINDOW_SIZE[0] - 28)}
        check(row == {NAVY2}, "the idle bar's row %d holds %s, not only NAVY2" % (y, sorted(row)[:5]))


def check_box_region(shot):
    """Bounding box of the light pixels left of the check box's text, in
    the rows between the destination row and the start button."""
    top = azure_top(shot)
    light = [(x, y) for y in range(top - 45, top - 8) for x in range(26, 80)
             if lightness(rgb_at(shot, x, y)) >= 100]
    check(light, "nothing light where the check box should be")
    # The box is the first run of columns with light pixels; the text
    # begins after a gap.
    columns = sorted({p[0] for p in light})
    right = columns[0]
    while right + 1 in columns:
        right += 1
    ys = [p[1] for p in light if p[0] <= right]
    return columns[0], min(ys), right, max(ys)


def click_check_box(x, win, shot_name, ticked):
    """Clicks the check box, then waits until its inside shows the new state
    (nothing but NAVY2 inside when unticked); returns that screenshot and the
    box's region in it."""
    left, top, right, bottom = check_box_region(x.pixels(x.artefacts / "window.png"))
    # Geometry relative to the window, the click in screen coordinates.
    pos = x.geometry(win)["pos"]
    x.tool("xdotool", "mousemove", pos[0] + (left + right) // 2, pos[1] + (top + bottom) // 2,
           "click", "1", "mousemove", "0", "0")
    path = x.artefacts / shot_name
    def changed():
        x.screenshot(win, path)
        shot = x.pixels(path)
        inside = {rgb_at(shot, i, j) for i in range(left + 2, right - 1)
                  for j in range(top + 2, bottom - 1)}
        return shot if (inside == {NAVY2}) != ticked else None
    shot = wait_for("the click to %s the box" % ("tick" if ticked else "untick"), changed)
    return shot, (left, top, right, bottom)


def check_unticked_box(x, win):
    shot, (left, top, right, bottom) = click_check_box(x, win, "window-unticked.png", False)
    edge = [rgb_at(shot, i, top) for i in range(left, right + 1)]
    check(sum(lightness(c) >= 100 for c in edge) >= len(edge) // 2,
          "the unticked box's top edge does not stand out: %s" % edge)


def check_build_tree_program(x, exe):
    proc = x.start([exe], "program-build-tree.log")
    win = x.find_window(proc)
    check(not x.icon_sizes(win) and "not found" in x.prop(win, "_NET_WM_ICON"),
          "started from the build tree, the window has an icon property:\n"
          + x.prop(win, "_NET_WM_ICON")[:400])
    stop(proc)


def check_packaged_program(x, exe):
    proc = x.start([exe], "program-installed.log")
    win = x.find_window(proc)

    geo = x.geometry(win)
    check(geo["map"] == "IsViewable", "window map state " + geo["map"])
    check(geo["size"] == WINDOW_SIZE, "window maps at %dx%d" % geo["size"])

    hints = x.prop(win, "WM_NORMAL_HINTS")
    for kind in ("minimum", "maximum"):
        check("program specified %s size: %d by %d" % ((kind,) + WINDOW_SIZE) in hints,
              "the window does not ask for a fixed %s size:\n%s" % (kind, hints))

    got_icons = x.icon_sizes(win)
    check(ICON_SIZES <= got_icons,
          "_NET_WM_ICON holds sizes %s, not those of ornelle.ico %s"
          % (sorted(got_icons), sorted(ICON_SIZES)))

    # Poll until the window has painted (its background shows), then look at
    # what it painted.
    shot_path = x.artefacts / "window.png"
    def painted():
        x.screenshot(win, shot_path)
        shot = x.pixels(shot_path)
        return shot if rgb_at(shot, 5, 5) == NAVY else None
    shot = wait_for("the window to paint its NAVY background", painted)
    check(shot[:2] == WINDOW_SIZE, "screenshot is %dx%d" % shot[:2])
    check(rgb_at(shot, 5, WINDOW_SIZE[1] - 3) == NAVY2,
          "no NAVY2 footer at the bottom edge: %s" % (rgb_at(shot, 5, WINDOW_SIZE[1] - 3),))
    check(count_colour(shot, AZURE) > 2000,
          "the AZURE start button is not drawn")
    check_idle_bar(shot)
    check_unticked_box(x, win)
    return proc, win


def check_under_window_manager(x, proc, win):
    x.start(["openbox", "--sm-disable"], "openbox.log")
    actions = wait_for("the window manager to take the window over",
                       lambda: re.findall(r"_NET_WM_ACTION_\w+",
                                          x.prop(win, "_NET_WM_ALLOWED_ACTIONS")))
    check("_NET_WM_ACTION_MOVE" in actions, "actions offered: %s" % actions)
    for refused in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ",
                    "_NET_WM_ACTION_MAXIMIZE_VERT"):
        check(refused not in actions,
              "the window manager offers %s for the window" % refused)

    # Each resize request is followed by a move; requests are handled in
    # order, so once the move shows, the resize has been decided.
    for i, (w, h) in enumerate(((800, 600), (300, 200), (560, 600))):
        before = x.geometry(win)["pos"]
        target = (60 + 10 * i, 50 + 10 * i)
        x.tool("xdotool", "windowsize", win, w, h)
        x.tool("xdotool", "windowmove", win, *target)
        wait_for("the window manager to handle the requests",
                 lambda: x.geometry(win)["pos"] != before)
        geo = x.geometry(win)
        check(geo["size"] == WINDOW_SIZE,
              "asked for %dx%d, the window became %dx%d" % ((w, h) + geo["size"]))
        check(proc.poll() is None, "the program ended")

    x.screenshot("root", x.artefacts / "desktop.png")


def check_chooser(x, win):
    shot = x.pixels(x.artefacts / "window-unticked.png")
    # The source row's "Procurar": the first NAVY2 down the right margin.
    bx = WINDOW_SIZE[0] - 28 - 6
    by = next((y for y in range(60, 200) if rgb_at(shot, bx, y) == NAVY2), None)
    check(by is not None, "no Procurar button at the right of the source row")
    pos = x.geometry(win)["pos"]
    x.tool("xdotool", "mousemove", pos[0] + bx, pos[1] + by + 6, "click", "1")
    def chooser():
        ids = x.search("--onlyvisible", "--name", "^Escolha a pasta a arquivar$")
        return ids[0] if ids else None
    dialog = wait_for("the folder chooser to open", chooser)
    path = x.artefacts / "chooser.png"
    painted_light(x, dialog, path, 1 / 2, "the chooser to paint in light colours")
    shot = x.pixels(path)
    check(count_colour(shot, NAVY) + count_colour(shot, NAVY2) == 0,
          "the form's NAVY colours show in the chooser")
    # Sent to the window with focus, once the chooser is that window:
    # `xdotool key --window` fails while the X server's focus follows the
    # pointer, as it may for a moment while the window manager hands it on.
    send_keys(x, dialog, "key", "Escape")
    wait_for("the chooser to close",
             lambda: not x.tool("xdotool", "search", "--onlyvisible", "--name",
                                "^Escolha a pasta a arquivar$", ok_codes=(0, 1)).split())


def long_job_source(tmp):
    """A folder whose job cannot end by itself while the test runs, however
    fast or busy the machine: a sparse file of 256 GiB of zeros (compressible,
    so it is deflated like any data, at the compressor's fastest; it takes no
    disk space), among a few small files."""
    src = tmp / "Longo"
    src.mkdir()
    for i in range(6):
        (src / ("f%d.txt" % i)).write_text("ficheiro %d\n" % i)
    with open(src / "zeros.bin", "wb") as f:
        f.truncate(256 << 30)
    return src


def bar_bottom(shot):
    """The last row of the progress bar, under the start button."""
    y = azure_top(shot)
    while rgb_at(shot, SCAN_X, y) == AZURE:
        y += 1
    while rgb_at(shot, SCAN_X, y) == NAVY:
        y += 1
    while rgb_at(shot, SCAN_X, y) != NAVY:
        y += 1
    return y - 1


# The band of the status line and its "Cancelar" button, below the bar.
STATUS_BAND_NPX = 32
CANCEL_LEFT_X = 440


def cancel_shown(shot):
    """Whether the NAVY2 "Cancelar" button is at the right end of the
    status line."""
    top = bar_bottom(shot) + 1
    return sum(1 for y in range(top, top + STATUS_BAND_NPX)
               for x in range(CANCEL_LEFT_X, WINDOW_SIZE[0] - 28)
               if rgb_at(shot, x, y) == NAVY2) > 300


def status_text_width(shot):
    """How wide the status line's text is, in pixels (0: none)."""
    top = bar_bottom(shot) + 1
    xs = [x for y in range(top, top + STATUS_BAND_NPX)
          for x in range(28, CANCEL_LEFT_X - 8) if rgb_at(shot, x, y) != NAVY]
    return max(xs) - min(xs) + 1 if xs else 0


def crop(shot, rect):
    x0, y0, w, h = rect
    return [rgb_at(shot, x, y) for y in range(y0, y0 + h) for x in range(x0, x0 + w)]


def painted_light(x, win, path, share, what):
    """Screenshots win into path until more than `share` of its pixels are
    light (a dialog in the platform's light colours, fully painted)."""
    def painted():
        x.screenshot(win, path)
        width, height, raw = x.pixels(path)
        light = sum(1 for i in range(0, len(raw), 3) if min(raw[i:i + 3]) >= 200)
        return light > width * height * share
    wait_for(what, painted)


def drafts(folder):
    return sorted(p.name for p in folder.iterdir())


def writing_into(proc, folder):
    """Whether the program is writing an archive into folder: a .part there,
    or (Linux, which writes the archive without a name until it is complete)
    a file of the program open in that folder."""
    if any(n.endswith(".part") for n in drafts(folder)):
        return True
    prefix = str(folder.resolve()) + "/"
    fds = pathlib.Path("/proc/%d/fd" % proc.pid)
    try:
        links = [os.readlink(fd) for fd in fds.iterdir()]
    except OSError:
        return False
    return any(link.startswith(prefix) for link in links)


def send_keys(x, win, *args):
    """xdotool's key or type (args) through the X server's own input, once
    win is the active window. A window that is active already is not
    activated again: the window manager would take its focus away and give
    it back, and Qt sees the window as inactive for a moment meanwhile."""
    def active():
        if x.tool("xdotool", "getactivewindow", ok_codes=(0, 1)).decode().strip() == win:
            return True
        x.tool("xdotool", "windowactivate", "--sync", win, ok_codes=(0, 1))
        return False
    wait_for("window %s to be active" % win, active)
    x.tool("xdotool", *args)


def check_cancel_with_escape(x, proc, win, probe, tmp):
    src = long_job_source(tmp)
    desktop = pathlib.Path(x.env["HOME"]) / "Desktop"
    check(not drafts(desktop), "the Desktop is not empty before the job: %s" % drafts(desktop))

    type_source_and_start(x, win, src)
    wait_for("the job to write its temporary archive",
             lambda: proc.poll() is None and writing_into(proc, desktop))

    # Mid-job: the button, and after three seconds the count with the time
    # left, "N/7 ficheiros... (cerca de ...)", some 190 pixels wide (the
    # count alone is some 90).
    shot_path = x.artefacts / "window-cancel.png"
    def following():
        x.screenshot(win, shot_path)
        shot = x.pixels(shot_path)
        return cancel_shown(shot) and status_text_width(shot) > 150
    wait_for("the Cancelar button and the time left", following)
    check(proc.poll() is None and writing_into(proc, desktop),
          "the job is no longer running before Escape: %s" % drafts(desktop))

    # X may hand a key to the window before Qt sees it as the active one,
    # and the key is then lost to the shortcut: pressed again while the job
    # goes on (Escape does nothing to an idle form).
    presses = []
    def press_escape():
        send_keys(x, win, "key", "Escape")
        presses.append(time.monotonic())
    press_escape()
    done_path = x.artefacts / "window-cancelled.png"
    def cancelled():
        if drafts(desktop):
            if time.monotonic() - presses[-1] > 3:
                press_escape()
            return None
        x.screenshot(win, done_path)
        shot = x.pixels(done_path)
        return shot if not cancel_shown(shot) and status_text_width(shot) > 0 else None
    shot = wait_for("the job to stop and the form to be idle", cancelled)
    check(proc.poll() is None, "the program ended")
    if len(presses) > 1:
        print("Escape was pressed %d times before the job stopped" % len(presses))
    check_idle_bar(shot)

    # The status line, as the window's own code draws "Cancelado: ...".
    probe_path = x.artefacts / "cancelled-form-probe.png"
    proc_probe = subprocess.run([str(probe), str(probe_path)], env=x.env, stdout=subprocess.PIPE,
                                stderr=subprocess.STDOUT, timeout=pkgtest.TOOL_TIMEOUT_S)
    check(proc_probe.returncode == 0, "the probe failed: %s" % proc_probe.stdout.decode())
    rect = [int(v) for v in proc_probe.stdout.split()[-4:]]
    check(crop(shot, rect) == crop(x.pixels(probe_path), rect),
          "the status line after Escape is not the cancelled text as the form draws it: "
          "compare window-cancelled.png with cancelled-form-probe.png at %s" % (rect,))


def details_source(tmp):
    """A folder whose job reports files it could not add: a FIFO (never
    opened) and a link to nothing, among files that go in."""
    src = tmp / "Relatorios"
    src.mkdir()
    for i in range(4):
        (src / ("mes-%02d.txt" % (i + 1))).write_text("relatorio %d\n" % i)
    os.mkfifo(src / "canal")
    os.symlink(src / "nao-existe", src / "atalho-partido")
    return src


def find_dialog(x, proc, main_win):
    """The program's visible window titled TITLE that is not the main
    window, once it is mapped."""
    def probe():
        ids = [w for w in x.search("--onlyvisible", "--pid", proc.pid, "--name", "^%s$" % TITLE)
               if w != main_win]
        return ids[0] if ids else None
    return wait_for("the final dialog to open", probe)


def tick_subfolders(x, win):
    """Ticks the check box again (an earlier step unticked it): only with
    subfolders does the listing name files that are not regular ones."""
    click_check_box(x, win, "window-ticked.png", True)


def type_source_and_start(x, win, src):
    """Into the source field (left of the source row's "Procurar"), the
    folder, and Enter, which starts the job."""
    shot = x.pixels(x.artefacts / "window-unticked.png")
    bx = WINDOW_SIZE[0] - 28 - 6
    by = next((y for y in range(60, 200) if rgb_at(shot, bx, y) == NAVY2), None)
    check(by is not None, "no source row")
    pos = x.geometry(win)["pos"]
    x.tool("xdotool", "mousemove", pos[0] + 100, pos[1] + by + 6, "click", "1")
    send_keys(x, win, "key", "ctrl+a")
    send_keys(x, win, "type", "--delay", "20", str(src))
    send_keys(x, win, "key", "Return")


def when_viewable(x, dialog, what):
    """Waits for `dialog` to be viewable; its geometry then."""
    def viewable():
        geo = x.geometry(dialog)
        return geo if geo["map"] == "IsViewable" else None
    return wait_for("%s to be viewable" % what, viewable)


def open_details(x, dialog, closed, what):
    """Clicks the details button (the rightmost of the row at the dialog's
    bottom) until the dialog has grown past its size `closed`."""
    def show_details():
        geo = x.geometry(dialog)
        if geo["size"][1] > closed["size"][1] + 60:
            return geo
        x.tool("xdotool", "mousemove", geo["pos"][0] + geo["size"][0] - 40,
               geo["pos"][1] + geo["size"][1] - 24, "click", "1")
        time.sleep(0.3)
        return None
    return wait_for("%s's details to open" % what, show_details)


def check_final_details(x, proc, win, tmp):
    src = details_source(tmp)
    desktop = pathlib.Path(x.env["HOME"]) / "Desktop"
    check(not drafts(desktop), "the Desktop is not empty before the job: %s" % drafts(desktop))
    tick_subfolders(x, win)
    type_source_and_start(x, win, src)
    dialog = find_dialog(x, proc, win)
    closed = when_viewable(x, dialog, "the dialog")
    print("final dialog %s: %dx%d" % ((dialog,) + closed["size"]))

    open_details(x, dialog, closed, "the dialog")
    path = x.artefacts / "final-details.png"
    painted_light(x, dialog, path, 1 / 3, "the dialog with its details to paint")
    send_keys(x, dialog, "key", "Escape")
    wait_for("the final dialog to close",
             lambda: dialog not in x.search("--onlyvisible", "--pid", proc.pid,
                                            "--name", "^%s$" % TITLE))
    made = drafts(desktop)
    check(len(made) == 1 and made[0].endswith("_Relatorios.zip"),
          "the Desktop holds %s, not the one archive" % made)
    check(proc.poll() is None, "the program ended")


def check_close_question(x, proc, win, exe, tmp):
    desktop = pathlib.Path(x.env["HOME"]) / "Desktop"
    failing = tmp / "Falha"
    failing.write_text("not a folder\n")
    later = x.start([exe, failing, tmp / "Longo"], "program-later.log")
    wait_for("the later start to hand its folders over and end",
             lambda: later.poll() is not None)
    check(later.returncode == 0, "the later start exited with %d" % later.returncode)
    wait_for("the queue's job to write its temporary archive",
             lambda: proc.poll() is None and writing_into(proc, desktop))

    send_keys(x, win, "key", "alt+F4")
    dialog = find_dialog(x, proc, win)
    path = x.artefacts / "close-question.png"
    painted_light(x, dialog, path, 1 / 3, "the close question to paint")
    send_keys(x, dialog, "key", "Escape")
    wait_for("the close question to close",
             lambda: dialog not in x.search("--onlyvisible", "--pid", proc.pid,
                                            "--name", "^%s$" % TITLE))
    check(proc.poll() is None, "the program ended after Nao")
    check(win in x.search("--onlyvisible", "--pid", proc.pid, "--name", "^%s$" % TITLE),
          "the window is gone after Nao")
    check(writing_into(proc, desktop), "the job stopped after Nao: %s" % drafts(desktop))


def frame_on_screen(x, win):
    """The window's rectangle with its window manager's frame, and whether
    it lies wholly on the screen."""
    geo = x.geometry(win)
    extents = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)",
                        x.prop(win, "_NET_FRAME_EXTENTS"))
    left, right, top, bottom = (int(v) for v in extents.groups()) if extents else (0, 0, 0, 0)
    rect = (geo["pos"][0] - left, geo["pos"][1] - top,
            geo["size"][0] + left + right, geo["size"][1] + top + bottom)
    inside = (rect[0] >= 0 and rect[1] >= 0 and rect[0] + rect[2] <= SCREEN_SIZE[0]
              and rect[1] + rect[3] <= SCREEN_SIZE[1])
    return rect, inside


def small_folders(parent, prefix, count):
    """count folders <parent>/<prefix>01 ..., each with one small file."""
    folders = []
    for i in range(1, count + 1):
        folder = parent / ("%s%02d" % (prefix, i))
        folder.mkdir(parents=True)
        (folder / "nota.txt").write_text("nota %d\n" % i)
        folders.append(folder)
    return folders


def check_summary_on_screen(x, proc, win, name, started):
    """The queue's summary, once it opens: wholly on the screen with its
    frame and buttons, its details closed (<artefacts>/<name>.png) and open
    (<name>-details.png); then "Nao" (Escape) closes it."""
    dialog = find_dialog(x, proc, win)
    closed = when_viewable(x, dialog, "the summary")
    # The window manager frames it a moment after it maps.
    wait_for("the summary's frame",
             lambda: "_NET_FRAME_EXTENTS(" in x.prop(dialog, "_NET_FRAME_EXTENTS"))
    rect, inside = frame_on_screen(x, dialog)
    print("%s %s after %.1f s: %dx%d at %d,%d with its frame"
          % ((name, dialog, time.monotonic() - started) + rect[2:] + rect[:2]))
    check(inside, "the %s, %dx%d at %d,%d with its frame, runs off the %dx%d screen"
          % ((name,) + rect[2:] + rect[:2] + SCREEN_SIZE))
    painted_light(x, dialog, x.artefacts / (name + "-dialog.png"), 1 / 2,
                  "the summary to paint")
    x.screenshot("root", x.artefacts / (name + ".png"))

    open_details(x, dialog, closed, "the summary")
    # Placed again if it grew past the bottom edge: wait until it is still.
    def settled():
        first = frame_on_screen(x, dialog)
        time.sleep(0.2)
        return first if frame_on_screen(x, dialog) == first else None
    rect, inside = wait_for("the summary to settle", settled)
    print("%s with its details: %dx%d at %d,%d with its frame" % ((name,) + rect[2:] + rect[:2]))
    check(inside, "the %s with its details, %dx%d at %d,%d with its frame, runs off "
          "the %dx%d screen" % ((name,) + rect[2:] + rect[:2] + SCREEN_SIZE))
    painted_light(x, dialog, x.artefacts / (name + "-details-dialog.png"), 1 / 3,
                  "the summary with its details to paint")
    x.screenshot("root", x.artefacts / (name + "-details.png"))

    send_keys(x, dialog, "key", "Escape")
    wait_for("the summary to close",
             lambda: dialog not in x.search("--onlyvisible", "--pid", proc.pid,
                                            "--name", "^%s$" % TITLE))
    check(proc.poll() is None, "the program ended")


def check_new_archives(desktop, before, prefix, count):
    made = sorted(set(drafts(desktop)) - before)
    check(len(made) == count and all(n.endswith("_%s%02d.zip" % (prefix, i + 1))
                                     for i, n in enumerate(made)),
          "the Desktop holds %d new archives, not the %d: %s" % (len(made), count, made[:5]))


def check_queue_summary(x, proc, win, exe, tmp):
    """Sixty small folders handed over by a second start: their summary lies
    on the screen, its details closed and open."""
    folders = small_folders(tmp / "fila", "Pasta", 60)
    desktop = pathlib.Path(x.env["HOME"]) / "Desktop"
    before = set(drafts(desktop))
    started = time.monotonic()
    second = x.start([exe] + folders, "program-second-start.log")
    check(second.wait(timeout=WAIT_LIMIT_S) == 0,
          "the second start ended with %s" % second.returncode)
    check_summary_on_screen(x, proc, win, "summary", started)
    check_new_archives(desktop, before, "Pasta", 60)


def check_scaled_summary(x, exe, tmp):
    """At 150 % (the screen is then 911 x 512 to Qt), a queue of 40 folders
    and 20 that are not: both lists are cut shorter, and the summary still
    lies on the screen."""
    folders = small_folders(tmp / "lote", "Lote", 40)
    folders += [tmp / "lote" / ("Falta%02d" % i) for i in range(41, 61)]
    desktop = pathlib.Path(x.env["HOME"]) / "Desktop"
    before = set(drafts(desktop))
    env = dict(x.env, QT_SCALE_FACTOR="1.5")
    started = time.monotonic()
    proc = x.start([exe] + folders, "program-scaled.log", env=env)
    win = x.find_window(proc)
    check_summary_on_screen(x, proc, win, "summary-150", started)
    check_new_archives(desktop, before, "Lote", 40)
    stop(proc)


def body():
    def extra(p):
        p.add_argument("--build-tree-exe", required=True, type=pathlib.Path)
        p.add_argument("--artefacts", required=True, type=pathlib.Path)
        p.add_argument("--cancelled-form-probe", required=True, type=pathlib.Path)
    args = pkgtest.parse_args(extra)
    pkgtest.require_tools("Xvfb", "xdotool", "xwininfo", "xprop", "openbox",
                          magick("import"), magick("convert"), magick("identify"))
    args.artefacts.mkdir(parents=True, exist_ok=True)

    with tempfile.TemporaryDirectory(prefix="tolvane-x-") as tmp_name:
        tmp = pathlib.Path(tmp_name)
        prefix = pkgtest.install(args, tmp / "Tolvane Pack")
        x = Session(tmp, args.artefacts)
        try:
            check_build_tree_program(x, args.build_tree_exe)
            proc, win = check_packaged_program(x, prefix / "bin" / pkgtest.BIN_NAME)
            check_under_window_manager(x, proc, win)
            check_chooser(x, win)
            check_cancel_with_escape(x, proc, win, args.cancelled_form_probe, tmp)
            check_final_details(x, proc, win, tmp)
            check_queue_summary(x, proc, win, prefix / "bin" / pkgtest.BIN_NAME, tmp)
            check_close_question(x, proc, win, prefix / "bin" / pkgtest.BIN_NAME, tmp)
            stop(proc)
            check_scaled_summary(x, prefix / "bin" / pkgtest.BIN_NAME, tmp)
        finally:
            x.close()
    print("screenshots in %s" % args.artefacts)


if __name__ == "__main__":
    pkgtest.main(body)
