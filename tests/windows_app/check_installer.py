#!/usr/bin/env python3
"""The Windows installer, used under Wine as a Windows user would: one fresh
Wine prefix and one X server (Xvfb, with a window manager) for the whole
test, with a Portuguese (Portugal) locale.

1. The installer file carries its version block. It runs silently (/S): the program's folder lands under
   Program Files with tolvane-pack.exe at its top, the same files as the
   portable folder, the uninstaller beside them; one Start-menu shortcut (no
   folder), no Desktop shortcut; Explorer's verb on folders; the Apps and
   Features entry, each field with its type; the application manifest read
   back from the installed exe.
2. The installed program, started in the X server on Qt's "windows"
   platform, maps its window titled "Tolvane Pack" with a 560 x 440 client
   area, a fixed frame and the icon of its packaged form, and draws its
   palette (windows-window.png). A folder typed into the form is packed
   (the question is answered "Nao"; windows-done.png) and the archive on the
   Wine user's Desktop is read back here byte for byte. "Procurar" opens the
   platform's folder dialog (windows-chooser.png). Qt says nothing about the
   DPI awareness that the manifest sets, beyond what Wine itself brings.
3. At 125 % and 150 % display scaling the window keeps its layout
   (windows-150.png).
4. Explorer's verb, end to end (explorer_verb.py).
5. The program running: the installer and the uninstaller refuse, then the
   installer's pages over the earlier install (installer_pages.py).
6. The uninstaller's pages, then a silent install and the silent uninstall
   that Apps and Features registers: nothing is left.
7. Folders shared with other programs: a folder holding others' files gets
   one of ours inside it, though a decoy tolvane-pack.exe is among them,
   CPack's old layout in a shared folder is updated in place; the
   neighbours' files, and a user's in our folder, outlive the install and
   the uninstall (shared_folders.py).
8. What another user could leave in the way: a folder they could change,
   a link, or a folder someone else made where the program's folder would
   go (even empty), is refused before anything is changed; the program's
   folder swapped for a link or another folder right before the copy
   stops the install, nothing copied; their objects named as the
   program's running mark, and a program of the same name running
   elsewhere, hold up neither an install nor an uninstall (other_users.py).

After every install, the rights of the program's folder and files read
back: Everyone may change none of them (all that Wine keeps of them,
folder_rights.py).

On a failure the windows on screen are listed with the texts inside them and
the screen is saved (windows-failure.png).
"""
import argparse
import pathlib
import re
import shutil
import sys

import explorer_verb
import folder_rights
import installer_pages
import other_users
import pe_resources
import shared_folders
from wine_desktop import (Wine, LOGICAL_SIZE, SOURCE_FILES, all_windows, activate,  # noqa: F401
                          close_program, desktop_archives, find_windows, make_source, press,
                          read_back, screenshot_painted, start_program, wait_for)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402
from check_xvfb_window import Session, rgb_at, count_colour, magick, NAVY2, AZURE  # noqa: E402

INSTALL_DIR = "Program Files/Tolvane Pack"
INSTALL_DIR_WIN = r"C:\Program Files\Tolvane Pack"
EXE = INSTALL_DIR_WIN + r"\tolvane-pack.exe"
UNINSTALLER = INSTALL_DIR_WIN + r"\desinstalar.exe"
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs"
SHORTCUT = "Tolvane Pack.lnk"
PUBLIC_DESKTOP = "users/Public/Desktop"
UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane Pack"
VERB_KEY = r"HKLM\Software\Classes\Directory\shell\TolvanePack"
VERB_TEXT = "Arquivar com Tolvane Pack"
# What Qt 6.4 prints under Wine 8 about DPI awareness with or without a
# manifest: Wine refuses the per-monitor v2 context (0x57, invalid
# parameter). On Windows the manifest's awareness makes Qt's call fail with
# "access denied", which Qt takes silently.
WINE_DPI_LINES = re.compile(
    r"SetProcessDpiAwarenessContext\(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2\) failed: "
    r"COM error 0x57\b|EnableNonClientDpiScaling\(\) failed")


def portuguese_locale(work):
    """A pt_PT.UTF-8 locale of the test's own (LOCPATH), since Wine takes
    its language from the C library's locale and a fresh machine has
    none compiled."""
    locales = work / "locale"
    pkgtest.require_tools("localedef")
    locales.mkdir()
    check(pathlib.Path("/usr/share/i18n/locales/pt_PT").is_file(),
          "no locale source for pt_PT (Debian: locales)")
    pkgtest.run(["localedef", "-i", "pt_PT", "-f", "UTF-8", locales / "pt_PT.UTF-8"])
    return {"LOCPATH": str(locales), "LANG": "pt_PT.UTF-8", "LC_ALL": "pt_PT.UTF-8"}


def install_silently(wine, installer):
    wine.run(installer, "/S")
    wait_for("the installer to lay out the program",
             lambda: (wine.drive_c(INSTALL_DIR) / "desinstalar.exe").is_file())


def wine_relative(folder):
    """C:\\A\\B as a path under drive_c: A/B."""
    check(folder[:3].upper() == "C:\\", "not on drive C: %s" % folder)
    return folder[3:].replace("\\", "/")


def files_under(folder):
    return {p.relative_to(folder).as_posix(): p for p in folder.rglob("*") if p.is_file()}


def check_installed(wine, args, desktop_shortcut=False, folder=INSTALL_DIR_WIN, neighbours=()):
    """The install in folder (a Windows path): the portable folder's files
    and the uninstaller, and beside them only the neighbours' files named
    (relative paths) that were there before."""
    exe = folder + r"\tolvane-pack.exe"
    uninstaller = folder + r"\desinstalar.exe"
    app = wine.drive_c(wine_relative(folder))
    installed = files_under(app)
    shipped = files_under(args.dist)
    ours = set(shipped) | {"desinstalar.exe"}
    check(set(installed) == ours | set(neighbours),
          "the installed folder differs from the portable one\n  missing: %s\n  unexpected: %s"
          % (sorted(ours - set(installed)), sorted(set(installed) - ours - set(neighbours))))
    for rel, path in shipped.items():
        check(installed[rel].read_bytes() == path.read_bytes(), "installed %s differs" % rel)
    check(pe_resources.manifest_problems(app / "tolvane-pack.exe", args.version) == [],
          "\n".join(pe_resources.manifest_problems(app / "tolvane-pack.exe", args.version)))
    # As far as Wine keeps them (folder_rights.py): Everyone may change
    # neither the folder nor a file of ours in it.
    rights = folder_rights.check_program_rights(wine, folder, sorted(ours))

    shortcuts = sorted(p.relative_to(wine.drive_c(START_MENU)).as_posix()
                       for p in wine.drive_c(START_MENU).rglob("*Tolvane*"))
    check(shortcuts == [SHORTCUT], "the Start menu holds %s, not one shortcut %s"
          % (shortcuts, SHORTCUT))
    check(b"tolvane-pack.exe" in wine.drive_c(START_MENU).joinpath(SHORTCUT).read_bytes()
          .replace(b"\0", b""), "the Start-menu shortcut does not point at tolvane-pack.exe")
    check((wine.drive_c(PUBLIC_DESKTOP) / SHORTCUT).exists() == desktop_shortcut,
          "a Desktop shortcut was made, though nobody asked for it" if not desktop_shortcut
          else "no Desktop shortcut, though it was ticked")

    # Ours only: a shared folder's other files are no part of the program.
    size_kib = sum(installed[rel].stat().st_size for rel in ours) // 1024
    entry = wine.reg_values(UNINSTALL_KEY)
    want = {
        "DisplayName": ("REG_SZ", "Tolvane Pack"),
        "DisplayVersion": ("REG_SZ", args.version),
        "Publisher": ("REG_SZ", "Ornelle"),
        "DisplayIcon": ("REG_SZ", exe + ",0"),
        "InstallLocation": ("REG_SZ", folder),
        "URLInfoAbout": ("REG_SZ", "https://%s/" % args.site_host),
        "UninstallString": ("REG_SZ", '"%s"' % uninstaller),
        "QuietUninstallString": ("REG_SZ", '"%s" /S' % uninstaller),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in want.items():
        check(entry.get(name) == value, "Apps and Features: %s is %s, not %s"
              % (name, entry.get(name), value))
    kind, size = entry.get("EstimatedSize", ("missing", "0"))
    check(kind == "REG_DWORD" and abs(int(size, 16) - size_kib) <= size_kib // 20,
          "Apps and Features: EstimatedSize is %s %s, the folder %d KiB" % (kind, size, size_kib))

    verb = wine.reg_values(VERB_KEY)
    check(verb.get("") == ("REG_SZ", VERB_TEXT), "the verb's text: %r" % (verb.get(""),))
    check(verb.get("Icon") == ("REG_SZ", exe + ",0"), "the verb's icon: %r" % (verb.get("Icon"),))
    # Player: Explorer hands the verb a selection of up to 100 folders.
    check(verb.get("MultiSelectModel") == ("REG_SZ", "Player"),
          "the verb's selection model: %r" % (verb.get("MultiSelectModel"),))
    command = wine.reg_values(VERB_KEY + r"\command").get("")
    check(command == ("REG_SZ", '"%s" "%%1"' % exe), "the verb's command: %s" % (command,))
    # Folders still open in Explorer: the verb is not their default.
    default = wine.reg_values(r"HKLM\Software\Classes\Directory\shell").get("")
    check(default is None or "Tolvane" not in default[1],
          "the folders' default verb is %s" % (default,))
    print("installed: %d files, %d KiB; verb %s; the folder's rights as read: %s"
          % (len(installed), size_kib, command[1], rights))


def check_removed(wine):
    """Nothing of the install is left, once the uninstaller (which may
    still be at work in its copy) has removed its Apps and Features entry,
    the last thing it does."""
    app = wine.drive_c(INSTALL_DIR)
    wait_for("the uninstaller to remove the program, then its Apps and Features entry",
             lambda: not app.exists() and not wine.reg_values(UNINSTALL_KEY))
    left = sorted(str(p) for p in (wine.drive_c(START_MENU).rglob("*Tolvane*")))
    left += [str(p) for p in wine.drive_c(PUBLIC_DESKTOP).glob("*Tolvane*")]
    check(not left, "shortcuts left behind: %s" % left)
    check(not wine.reg_values(VERB_KEY) and not wine.reg_values(VERB_KEY + r"\command"),
          "Explorer's verb is still there")


def check_window_and_pack(wine, x, artefacts):
    make_source(wine.drive_c("fonte"))
    proc, win = start_program(wine, x, EXE, "windows-program.log")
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
    x.tool("xdotool", "type", "--delay", "30", r"C:\fonte")
    x.tool("xdotool", "key", "Return")
    def question_shown():
        check(proc.poll() is None, "the program ended (exit code %s) during the job"
              % proc.returncode)
        return [w for w in find_windows(x) if w != win]
    question = wait_for("the question that ends the job", question_shown)[0]
    x.screenshot("root", artefacts / "windows-done.png")
    press(x, question, "Escape")  # "Nao"
    wait_for("the question to close", lambda: question not in find_windows(x))
    # The question comes once the archive has its final name.
    archives = desktop_archives(wine, "fonte")
    check(len(archives) == 1, "the Desktop holds %s, not one <date>_fonte.zip"
          % sorted(p.name for p in (wine.home / "Desktop").iterdir()))
    read_back(archives[0])
    print("packed under Wine and read back: %s" % archives[0].name)
    check_chooser(x, win, artefacts)
    close_program(x, proc)
    check_dpi_messages(artefacts / "windows-program.log")


def check_dpi_messages(log):
    lines = [line for line in log.read_text(errors="replace").splitlines()
             if "dpi" in line.lower() and not WINE_DPI_LINES.search(line)]
    check(not lines, "Qt warns about DPI awareness:\n" + "\n".join(lines))


def check_chooser(x, win, artefacts):
    """The source row's "Procurar" opens the platform's folder dialog
    (windows-chooser.png); Escape closes it."""
    before = all_windows(x)
    activate(x, win)
    # The focus is back on the source field after the job; Tab goes to its button.
    x.tool("xdotool", "key", "Tab", "space")
    dialog = wait_for("the folder dialog", lambda: sorted(all_windows(x) - before))[0]
    title = x.tool("xdotool", "getwindowname", dialog).decode(errors="replace").strip()
    print("folder dialog: %r" % title)
    x.screenshot("root", artefacts / "windows-chooser.png")
    press(x, dialog, "Escape")
    wait_for("the folder dialog to close", lambda: dialog not in all_windows(x))


def check_scaling(wine, x, artefacts):
    key = r"HKCU\Control Panel\Desktop"
    for dpi, percent in ((120, 125), (144, 150)):
        wine.run("reg", "add", key, "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f")
        proc, win = start_program(wine, x, EXE, "windows-program-%d.log" % percent)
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


def uninstall_silently(wine):
    """The command that Apps and Features runs for a quiet removal. The
    uninstaller copies itself away and returns at once: its work is waited
    for."""
    command = wine.reg_values(UNINSTALL_KEY)["QuietUninstallString"][1]
    wine.run_line(command)
    check_removed(wine)


def describe_screen(x, wine, artefacts):
    """What a failure leaves behind: the windows on screen with the texts
    inside them, the end of the programs' output, and the screen itself."""
    try:
        for w in sorted(all_windows(x)):
            name = x.tool("xdotool", "getwindowname", w, ok_codes=(0, 1)).decode(
                errors="replace").strip()
            print("on screen: window %s %r" % (w, name), file=sys.stderr)
        for cls, title, texts in wine.texts():
            print("Windows window %s %r: %r" % (cls, title, texts), file=sys.stderr)
        x.screenshot("root", artefacts / "windows-failure.png")
        for log in sorted(artefacts.glob("windows-*.log")):
            tail = log.read_text(errors="replace")[-1500:]
            if tail.strip():
                print("%s ends with:\n%s" % (log.name, tail), file=sys.stderr)
    except Exception as e:  # the description must not hide the failure
        print("could not describe the screen: %s" % e, file=sys.stderr)


def check_installer_version_block(args):
    """What Explorer's Properties and the UAC prompt show of the installer
    file itself."""
    strings = pe_resources.version_strings(args.installer)
    want = {"ProductName": "Tolvane Pack", "ProductVersion": args.version,
            "FileVersion": args.version, "CompanyName": "Ornelle",
            "FileDescription": "Instalador do Tolvane Pack"}
    wrong = {k: strings.get(k) for k, v in want.items() if strings.get(k) != v}
    check(not wrong, "the installer's version block: %s, not %s" % (wrong, want))
    check(re.fullmatch(r"Copyright \(c\) \d{4} Ornelle", strings.get("LegalCopyright", "")),
          "the installer's copyright: %r" % strings.get("LegalCopyright"))


def body():
    p = argparse.ArgumentParser()
    p.add_argument("--wine", required=True, help="cmake/windows/wine.sh")
    p.add_argument("--installer", required=True, type=pathlib.Path)
    p.add_argument("--dist", required=True, type=pathlib.Path,
                   help="the portable folder the installer was made from")
    p.add_argument("--probe", required=True, type=pathlib.Path, help="wine_probe.exe")
    p.add_argument("--version", required=True)
    p.add_argument("--site-host", required=True)
    p.add_argument("--work", required=True, type=pathlib.Path)
    p.add_argument("--artefacts", required=True, type=pathlib.Path)
    args = p.parse_args()
    args.work = args.work.resolve()
    pkgtest.require_tools("Xvfb", "xdotool", "xwininfo", "xprop", "openbox", magick("import"))
    check(args.installer.is_file(), "no installer at %s" % args.installer)
    print("installer: %s (%d KiB)" % (args.installer.name, args.installer.stat().st_size // 1024))
    check_installer_version_block(args)
    args.artefacts.mkdir(parents=True, exist_ok=True)
    for old in list(args.artefacts.glob("windows-*")) + list(args.artefacts.glob("*installer-*")):
        old.unlink()
    shutil.rmtree(args.work, ignore_errors=True)
    args.work.mkdir(parents=True)

    x = Session(args.work, args.artefacts)
    x.env.update(portuguese_locale(args.work))
    wine = Wine(args.wine, args.probe, args.work, x)
    try:
        x.start(["openbox", "--sm-disable"], "windows-openbox.log")
        wine.run("wineboot", "-i", display=False)
        # Qt's messages on the programs' standard error, for the logs.
        wine.run("reg", "add", r"HKCU\Environment", "/v", "QT_FORCE_STDERR_LOGGING",
                 "/d", "1", "/f", display=False)
        wine.wait_idle()
        install_silently(wine, args.installer)
        check_installed(wine, args)
        check_window_and_pack(wine, x, args.artefacts)
        check_scaling(wine, x, args.artefacts)
        explorer_verb.check_verb(wine, x, wine.reg_values(VERB_KEY + r"\command")[""][1],
                                 args.artefacts)
        installer_pages.check_running_program(
            wine, x, args, EXE, UNINSTALLER,
            lambda desktop_shortcut: check_installed(wine, args, desktop_shortcut))
        installer_pages.check_uninstaller_pages(wine, x, args, UNINSTALLER)
        check_removed(wine)
        install_silently(wine, args.installer)
        uninstall_silently(wine)
        shared_folders.check_shared_folders(
            wine, args, lambda **where: check_installed(wine, args, **where))
        other_users.check_other_users(
            wine, args, lambda **where: check_installed(wine, args, **where))
    except pkgtest.TestFailure:
        describe_screen(x, wine, args.artefacts)
        raise
    finally:
        wine.stop()
        x.close()
    print("screenshots in %s" % args.artefacts)


if __name__ == "__main__":
    pkgtest.main(body)
