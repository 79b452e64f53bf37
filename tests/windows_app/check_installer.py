#!/usr/bin/env python3
"""The Windows installer, used under Wine as a Windows user would.

1. The installer runs silently (/S) into a fresh Wine prefix: the program
   lands under Program Files in its packaged form, with a Start-menu
   shortcut and an uninstaller registered in Apps and Features.
2. The installed program, started in a real X server (Xvfb, with a window
   manager) on Qt's "windows" platform, maps its window titled
   "Tolvane Pack" with a 560 x 440 client area, a fixed frame (the window
   manager offers no resize or maximise) and the icon of its packaged form,
   and draws its palette (screenshot: windows-window.png).
3. A folder typed into the form is packed (Enter starts the job; the
   question that ends it is answered "Nao"; screenshot: windows-done.png).
   The archive is found on the Wine user's Desktop and read back here by
   Python's zipfile and Info-ZIP's unzip -t, byte for byte. Then "Procurar"
   opens the platform's folder dialog (windows-chooser.png), which Escape
   closes.
4. At 125 % and 150 % display scaling the window keeps its layout: its client
   area is the 560 x 440 logical pixels scaled (windows-150.png).
5. The uninstaller, run silently, removes what the installer put there.

Every wait polls for the state it needs, up to a limit that only a fault
reaches. A window search that an X error cut short (Wine destroys a closed
dialog's windows while xdotool reads them) is made again, never taken for
"no such window" (Session.search). Keys go to the window only once it is the
active one: the native folder dialog runs its own loop, and a window that
has not yet taken the focus back drops what is typed; Alt+F4 included. On a
failure, the windows on screen are listed and the screen is saved
(windows-failure.png).
"""
import argparse
import os
import pathlib
import re
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402
from check_xvfb_window import (Session, stop, rgb_at, count_colour,  # noqa: E402
                               magick, NAVY, NAVY2, AZURE, TITLE)
import check_xvfb_window  # noqa: E402

INSTALL_DIR = "Program Files/Tolvane Pack"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane Pack"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs/Tolvane Pack"
EXE = r"C:\Program Files\Tolvane Pack\bin\tolvane-pack.exe"
LOGICAL_SIZE = (560, 440)
# The source folder typed into the form, in the Wine prefix's C: drive.
SOURCE_FILES = {
    "notas.txt": b"notas de teste\r\n" * 50,
    "Relat\u00f3rio.txt": "relat\u00f3rio anual".encode() * 100,
    "sub/dados.bin": bytes(range(256)) * 64,
    "sub/vazio.txt": b"",
}


def wait_for(what, probe, limit_s=240):
    """Polls as the Xvfb test does, with far more time: Wine starts its
    services and the program slowly on a busy machine."""
    return check_xvfb_window.wait_for(what, probe, limit_s)


class Wine:
    """Wine as the Windows builds run it (cmake/windows/wine.sh), in a prefix
    and a home folder of this test's own, work/prefix and work/home (Wine
    links the profile's Desktop to the home folder's), on the session's X
    display unless told otherwise."""

    def __init__(self, args, work, session):
        self.prefix = work / "prefix"
        self.home = work / "home"
        self.wine = [args.wine, "--dir", str(work)]
        self.display = session.env["DISPLAY"]
        self.session = session

    def command(self, cmd, display=True):
        return self.wine + (["--display", self.display] if display else []) + [str(c) for c in cmd]

    def run(self, *cmd, ok_codes=(0,), display=True):
        proc = subprocess.run(self.command(cmd, display), env=self.session.env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              timeout=pkgtest.TOOL_TIMEOUT_S)
        check(proc.returncode in ok_codes, "wine %s exited with %d: %s"
              % (" ".join(map(str, cmd)), proc.returncode, proc.stderr.decode(errors="replace")[-2000:]))
        return proc.stdout.decode(errors="replace")

    def start(self, *cmd, log):
        return self.session.start(self.command(cmd), log)

    def drive_c(self, rel=""):
        return self.prefix / "drive_c" / rel

    def reg_query(self, key):
        return self.run("reg", "query", key, ok_codes=(0, 1))

    def wait_idle(self):
        self.run("--wait", display=False)

    def stop(self):
        subprocess.run(self.command(["--stop"], display=False), env=self.session.env,
                       timeout=pkgtest.TOOL_TIMEOUT_S)


def install(wine, installer):
    wine.run("wineboot", "-i", display=False)
    wine.wait_idle()
    wine.run(installer, "/S")
    app = wine.drive_c(INSTALL_DIR)
    wait_for("the installer to lay out the program",
             lambda: (app / "Uninstall.exe").is_file())
    for rel in ("bin/tolvane-pack.exe", "bin/Qt6Widgets.dll", "bin/platforms/qwindows.dll",
                "bin/styles/qwindowsvistastyle.dll", "bin/imageformats/qico.dll",
                "share/tolvane-pack/ornelle.ico"):
        check((app / rel).is_file(), "not installed: %s/%s" % (INSTALL_DIR, rel))
    shortcut = wine.drive_c(START_MENU) / "Tolvane Pack.lnk"
    check(shortcut.is_file(), "no Start-menu shortcut at %s" % shortcut)
    check("tolvane-pack.exe" in shortcut.read_bytes().decode("utf-16-le", errors="ignore")
          or b"tolvane-pack.exe" in shortcut.read_bytes(),
          "the Start-menu shortcut does not point at tolvane-pack.exe")
    entry = wine.reg_query(UNINSTALL_KEY)
    for field in ("DisplayName", "UninstallString", "DisplayIcon"):
        check(field in entry, "Apps and Features entry lacks %s:\n%s" % (field, entry))
    check("Tolvane Pack" in entry, "Apps and Features entry:\n%s" % entry)


def make_source(wine):
    source = wine.drive_c("fonte")
    for rel, data in SOURCE_FILES.items():
        path = source / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)
    return r"C:\fonte"


def find_windows(x):
    return x.search("--onlyvisible", "--name", "^%s$" % TITLE)


def start_program(wine, x, log):
    proc = wine.start(EXE, log=log)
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


def close_program(x, proc):
    """Closes the window as a user would: Alt+F4 once it is the active
    window, with no dialog of the program left on screen. The program must
    then end at once; the limit is only for a machine that crawls."""
    def only_window():
        check(proc.poll() is None, "the program ended (exit code %s) before its window "
              "was closed" % proc.returncode)
        found = find_windows(x)
        return found[0] if len(found) == 1 else None
    win = wait_for("the program's window alone on screen", only_window)
    activate(x, win)
    x.tool("xdotool", "key", "alt+F4")
    closed = time.monotonic()
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        still = win in find_windows(x)
        stop(proc)
        check(False, "the window did not close on Alt+F4" if still else
              "the window closed on Alt+F4, but the program did not end")
    print("the program ended %.1f s after Alt+F4" % (time.monotonic() - closed))


def check_window_and_pack(wine, x, artefacts):
    source = make_source(wine)
    proc, win = start_program(wine, x, "windows-program.log")
    geo = x.geometry(win)
    check(geo["size"] == LOGICAL_SIZE, "client area %dx%d, not 560x440" % geo["size"])
    check(x.icon_sizes(win), "the window carries no icon:\n" + x.prop(win, "_NET_WM_ICON")[:300])
    shot = screenshot_painted(x, win, artefacts / "windows-window.png")
    check(rgb_at(shot, 5, LOGICAL_SIZE[1] - 3) == NAVY2, "no NAVY2 footer at the bottom edge")
    check(count_colour(shot, AZURE) > 2000, "the AZURE start button is not drawn")

    actions = x.prop(win, "_NET_WM_ALLOWED_ACTIONS")
    for refused in ("_NET_WM_ACTION_RESIZE", "_NET_WM_ACTION_MAXIMIZE_HORZ"):
        check(refused not in actions, "the window manager offers %s:\n%s" % (refused, actions))

    # The source field has the focus when the window opens.
    activate(x, win)
    x.tool("xdotool", "type", "--delay", "30", source)
    x.tool("xdotool", "key", "Return")
    def question_shown():
        check(proc.poll() is None, "the program ended (exit code %s) during the job"
              % proc.returncode)
        return [w for w in find_windows(x) if w != win]
    question = wait_for("the question that ends the job", question_shown)[0]
    x.screenshot("root", artefacts / "windows-done.png")
    activate(x, question)
    x.tool("xdotool", "key", "Escape")  # "Nao"
    wait_for("the question to close", lambda: question not in find_windows(x))
    check_archive(wine)
    check_chooser(x, win, artefacts)
    close_program(x, proc)


def activate(x, win):
    """Makes win the active window and waits until it is."""
    def active():
        x.tool("xdotool", "windowactivate", "--sync", win, ok_codes=(0, 1))
        got = x.tool("xdotool", "getactivewindow", ok_codes=(0, 1)).decode().strip()
        return got == win
    wait_for("window %s to become the active one" % win, active)


def describe_screen(x, artefacts):
    """What a failure leaves behind: the names of the windows on screen
    and the end of the program's output, printed, and the screen itself."""
    try:
        for w in sorted(all_windows(x)):
            name = x.tool("xdotool", "getwindowname", w, ok_codes=(0, 1)).decode().strip()
            print("on screen: window %s %r" % (w, name), file=sys.stderr)
        x.screenshot("root", artefacts / "windows-failure.png")
        for log in sorted(artefacts.glob("windows-program*.log")):
            tail = log.read_text(errors="replace")[-1500:]
            if tail.strip():
                print("%s ends with:\n%s" % (log.name, tail), file=sys.stderr)
    except Exception as e:  # the description must not hide the failure
        print("could not describe the screen: %s" % e, file=sys.stderr)


def all_windows(x):
    return set(x.search("--onlyvisible", "--name", "."))


def check_chooser(x, win, artefacts):
    """The source row's "Procurar" opens the platform's folder dialog
    (screenshot: windows-chooser.png); Escape closes it."""
    before = all_windows(x)
    activate(x, win)
    # The focus is back on the source field after the job; Tab goes to its button.
    x.tool("xdotool", "key", "Tab", "space")
    dialog = wait_for("the folder dialog", lambda: sorted(all_windows(x) - before))[0]
    title = x.tool("xdotool", "getwindowname", dialog).decode().strip()
    print("folder dialog: %r" % title)
    x.screenshot("root", artefacts / "windows-chooser.png")
    activate(x, dialog)
    x.tool("xdotool", "key", "Escape")
    wait_for("the folder dialog to close", lambda: dialog not in all_windows(x))


def check_archive(wine):
    """The program asks its question only once the archive has its final
    name (it is written as <name>.zip.part and renamed), so the archive is
    on the Desktop by now: no wait."""
    desktop = wine.home / "Desktop"
    on_desktop = sorted(p.name for p in desktop.iterdir())
    archives = [desktop / n for n in on_desktop if re.fullmatch(r"\d{8}_fonte\.zip", n)]
    if len(archives) != 1:
        profiles = sorted(wine.drive_c("users").glob("*/Desktop"))
        check(False, "the Desktop %s holds %s, not one <date>_fonte.zip; the Wine "
              "profiles' Desktops: %s" % (desktop, on_desktop, [
                  "%s -> %s" % (p, os.path.realpath(p)) for p in profiles]))
    archive = archives[0]
    with zipfile.ZipFile(archive) as z:
        check(z.testzip() is None, "zipfile finds a bad CRC in %s" % archive.name)
        got = {i.filename: z.read(i) for i in z.infolist()}
        for info in z.infolist():
            ascii_name = info.filename.isascii()
            check(bool(info.flag_bits & 0x800) != ascii_name,
                  "%s: UTF-8 flag %s" % (info.filename, bool(info.flag_bits & 0x800)))
    check(got == SOURCE_FILES, "the archive holds %s, not the source folder's files"
          % sorted(got))
    if shutil.which("unzip"):
        pkgtest.run(["unzip", "-t", archive])
    print("packed under Wine and read back: %s" % archive.name)


def check_scaling(wine, x, artefacts):
    key = r"HKCU\Control Panel\Desktop"
    for dpi, percent in ((120, 125), (144, 150)):
        wine.run("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        proc, win = start_program(wine, x, "windows-program-%d.log" % percent)
        want = tuple(round(v * dpi / 96) for v in LOGICAL_SIZE)
        wait_for("the window at %d %% to take %dx%d" % ((percent,) + want),
                 lambda: x.geometry(win)["size"] == want)
        shot = screenshot_painted(x, win, artefacts / ("windows-%d.png" % percent))
        check(shot[:2] == want, "at %d %% the window is %dx%d, not %dx%d"
              % ((percent,) + shot[:2] + want))
        # The footer still lies against the bottom edge, the button is drawn.
        check(rgb_at(shot, 5, want[1] - 3) == NAVY2, "at %d %% no footer at the bottom" % percent)
        check(count_colour(shot, AZURE) > 2000 * dpi * dpi / 96 / 96 * 0.9,
              "at %d %% the start button is not drawn whole" % percent)
        close_program(x, proc)
    wine.run("reg", "delete", key, "/v", "LogPixels", "/f", ok_codes=(0, 1))


def uninstall(wine):
    app = wine.drive_c(INSTALL_DIR)
    # The uninstaller copies itself away and returns at once: wait for it.
    wine.run(app / "Uninstall.exe", "/S")
    wait_for("the uninstaller to remove the program", lambda: not app.exists())
    wait_for("the Start-menu folder to go", lambda: not wine.drive_c(START_MENU).exists())
    check("Tolvane Pack" not in wine.reg_query(UNINSTALL_KEY),
          "the Apps and Features entry is still there")


def body():
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True, help="cmake/windows/wine.sh")
    p.add_argument("--installer", required=True, type=pathlib.Path)
    p.add_argument("--work", required=True, type=pathlib.Path)
    p.add_argument("--artefacts", required=True, type=pathlib.Path)
    args = p.parse_args()
    args.work = args.work.resolve()
    pkgtest.require_tools("Xvfb", "xdotool", "xwininfo", "xprop", "openbox", magick("import"))
    check(args.installer.is_file(), "no installer at %s" % args.installer)
    print("installer: %s (%d KiB)" % (args.installer.name, args.installer.stat().st_size // 1024))
    args.artefacts.mkdir(parents=True, exist_ok=True)
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)

    x = Session(args.work, args.artefacts)
    wine = Wine(args, args.work, x)
    try:
        x.start(["openbox", "--sm-disable"], "windows-openbox.log")
        install(wine, args.installer)
        check_window_and_pack(wine, x, args.artefacts)
        check_scaling(wine, x, args.artefacts)
        uninstall(wine)
    except pkgtest.TestFailure:
        describe_screen(x, args.artefacts)
        raise
    finally:
        wine.stop()
        x.close()
    print("screenshots in %s" % args.artefacts)


if __name__ == "__main__":
    pkgtest.main(body)
