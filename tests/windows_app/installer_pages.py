"""The installer and the uninstaller as a user meets them, under Wine with a
Portuguese locale: every page's texts are read from inside (wine_probe.exe)
and must hold no English, and no accents either (ours replace NSIS's stock
Portuguese, cmake/windows/installer-texts.nsh), and each page is kept as a screenshot in the
artefacts folder, to be looked at:

  installer-0-running.png      the program runs: "Feche o Tolvane Pack e
                               tente de novo." (Repetir / Cancelar)
  installer-1-welcome.png      our picture and welcome text
  installer-2-folder.png       Program Files\\Tolvane Pack, our branding text
  installer-2-refused.png      a folder other users may change, typed there:
                               refused, and the page stays
  installer-2-refused-made.png an empty folder someone else made, typed
                               there: refused too
  installer-3-components.png   the program, and the Desktop shortcut,
                               unticked by default
  installer-3-components-ticked.png   ticked by this test
  installer-4-finish.png       our closing text
  uninstaller-1-welcome.png    what goes, and that the archives stay
  uninstaller-2-finish.png

The program running: a silent install and a silent uninstall (in place, so
that its exit code is the uninstaller's own) end with exit code 2 and change
nothing; the installer run by hand asks for the program to be closed, and
goes on after "Repetir" once it is. On the folder page, a folder that
every user may change, and an empty one someone else made, are refused
with a message box, nothing is made in them, and the page stays. It then
installs over the earlier install, and over the leftovers of the layout
CPack's installer made, in place: one program, one entry, one Start-menu
shortcut.
"""
import pathlib
import re
import stat
import sys

from wine_desktop import (activate, close_program, press, screenshot_settled, start_program,
                          wait_for)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
from pkgtest import check  # noqa: E402

INSTALL_DIR = "Program Files/Tolvane Pack"
INSTALL_DIR_WIN = r"C:\Program Files\Tolvane Pack"
# Folders typed on the folder page and refused there: each as its name
# under drive C:, its Windows path, its mode, what it holds, the words of
# the refusal and the screenshot's name. A folder with others' things in it
# that every user may change (mode 0777 under Wine: Everyone may delete and
# rename it); an empty one that only its maker may change, but made by
# someone else, not by the installer.
REFUSED_FOLDERS = (
    ("Partilhada", r"C:\Partilhada", 0o777, {"leia-me.txt": b"de todos"},
     r"podem mudar a pasta C:\Partilhada:", "installer-2-refused.png"),
    ("Existente", r"C:\Existente", 0o755, {},
     r"A pasta C:\Existente ja existe e nao foi criada", "installer-2-refused-made.png"),
)
START_MENU = "ProgramData/Microsoft/Windows/Start Menu/Programs"
UNINSTALL_ROOT = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall"
CLOSE_IT = "Feche o Tolvane Pack e tente de novo."
# Words of NSIS's own English texts and of Windows' English dialogs.
ENGLISH = re.compile(
    r"\b(Setup|Install(ing|ed|er|ation)?|Uninstall(ing|ed|er)?|Next|Back|Cancel|Browse|"
    r"Finish|Close|Retry|Welcome|Choose|Click|Components?|Destination|Folder|Space|"
    r"required|available|Please|Nullsoft|Completed?|details)\b")
# The title of the installer's and the uninstaller's windows, and of their
# message boxes, as X has it.
WIZARD_TITLE = "^(Des)?[Ii]nstala.*Tolvane Pack"


def wizard_texts(wine):
    """The texts of the installer's or uninstaller's windows on screen,
    titles included."""
    texts = []
    for cls, title, inside in wine.texts():
        if cls == "#32770" and re.search(WIZARD_TITLE, title):
            texts += [title] + inside
    return texts


def wait_page(wine, marker, what):
    """Waits until a text of a wizard window holds marker; returns all its
    texts, checked for English and for NSIS's stock (accented) texts."""
    def shown():
        texts = wizard_texts(wine)
        return texts if any(marker in text for text in texts) else None
    texts = wait_for(what, shown)
    english = [t for t in texts if ENGLISH.search(t)]
    check(not english, "%s: English on screen: %s" % (what, english))
    stock = [t for t in texts if any(ord(c) > 127 for c in t)]
    check(not stock, "%s: accented, so not ours: %s" % (what, stock))
    return texts


def wizard_window(x):
    return wait_for("the wizard's window", lambda: (x.search("--onlyvisible", "--name",
                                                             WIZARD_TITLE) or [None])[0])


def make_old_layout(app, start_menu):
    """What CPack's installer left, and the new one must clear away."""
    (app / "bin").mkdir()
    (app / "bin" / "tolvane-pack.exe").write_bytes((app / "tolvane-pack.exe").read_bytes())
    (app / "share/tolvane-pack").mkdir(parents=True)
    (app / "share/tolvane-pack/ornelle.ico").write_bytes(b"old")
    (app / "Uninstall.exe").write_bytes((app / "desinstalar.exe").read_bytes())
    folder = start_menu / "Tolvane Pack"
    folder.mkdir()
    for name in ("Tolvane Pack.lnk", "Uninstall.lnk"):
        (folder / name).write_bytes((start_menu / "Tolvane Pack.lnk").read_bytes())


def check_running_program(wine, x, args, exe, uninstaller, check_installed):
    app = wine.drive_c(INSTALL_DIR)
    proc, _ = start_program(wine, x, exe, "windows-program-running.log")
    # A file the installer would replace, marked: it must stay as it is.
    icon = app / "ornelle.ico"
    icon.write_bytes(b"old")
    wine.run(args.installer, "/S", ok_codes=(2,))
    check(icon.read_bytes() == b"old", "the refused install replaced ornelle.ico")
    wine.run_line('"%s" /S _?=%s' % (uninstaller, uninstaller.rsplit("\\", 1)[0]), ok_codes=(2,))
    check((app / "tolvane-pack.exe").is_file() and wine.reg_values(UNINSTALL_ROOT + r"\Tolvane Pack"),
          "the refused uninstall removed the program or its entry")
    print("with the program running, /S install and uninstall end with 2, changing nothing")

    make_old_layout(app, wine.drive_c(START_MENU))
    installer = wine.start(args.installer, log="windows-installer.log")
    wait_page(wine, CLOSE_IT, "the installer to ask for the program to be closed")
    box = wizard_window(x)
    screenshot_settled(x, box, args.artefacts / "installer-0-running.png")
    close_program(x, proc)
    press(x, box, "Return")  # "Repetir"
    run_pages(wine, x, args, installer)

    check(icon.read_bytes() == (args.dist / "ornelle.ico").read_bytes(),
          "the install did not replace ornelle.ico")
    left = [p for p in ("bin", "share", "Uninstall.exe") if (app / p).exists()]
    check(not left, "the earlier layout's %s is still there" % left)
    entries = [line for line in wine.reg_query(UNINSTALL_ROOT).splitlines() if "Tolvane" in line]
    check(len(entries) == 1, "Apps and Features lists %s" % entries)
    check_installed(desktop_shortcut=True)


def run_pages(wine, x, args, installer):
    welcome = "Instalar o Tolvane Pack %s" % args.version
    wait_page(wine, welcome, "the welcome page")
    win = wizard_window(x)
    screenshot_settled(x, win, args.artefacts / "installer-1-welcome.png")
    press(x, win, "Return")

    texts = wait_page(wine, "Pasta de Destino", "the folder page")
    check("Tolvane Pack %s - Ornelle" % args.version in texts,
          "our branding text is not on the folder page: %s" % texts)
    check(any(t.rstrip("\\") == INSTALL_DIR_WIN for t in texts),
          "the folder page does not offer the earlier install's folder: %s" % texts)
    screenshot_settled(x, win, args.artefacts / "installer-2-folder.png")
    check_refused_folder(wine, x, args, win)
    type_folder(x, win, INSTALL_DIR_WIN)
    press(x, win, "Return")

    wait_page(wine, "Escolha os componentes para instalar:", "the components page")
    unticked = screenshot_settled(x, win, args.artefacts / "installer-3-components.png")
    # The list has the focus, on the program: down to the Desktop shortcut,
    # and Space ticks it.
    press(x, win, "Down", "space")
    wait_for("the Desktop shortcut to show ticked", lambda: screenshot_settled(
        x, win, args.artefacts / "installer-3-components-ticked.png") != unticked)
    press(x, win, "Return")  # "Instalar"

    wait_page(wine, "Tolvane Pack instalado", "the finish page")
    screenshot_settled(x, win, args.artefacts / "installer-4-finish.png")
    press(x, win, "Return")  # "Terminar"
    check(installer.wait(timeout=120) == 0, "the installer ended with %s" % installer.returncode)


def type_folder(x, win, folder):
    """Types folder into the folder page's field, which has the focus."""
    activate(x, win)
    x.tool("xdotool", "key", "ctrl+a")
    x.tool("xdotool", "type", "--delay", "30", folder)


def check_refused_folder(wine, x, args, win):
    """Each of REFUSED_FOLDERS typed on the folder page: on "Seguinte" a
    message box says why it is refused, and on "OK" the folder page is
    back with the folder as typed, nothing made in it and its rights as
    they were."""
    for name, path, mode, files, words, shot in REFUSED_FOLDERS:
        folder = wine.drive_c(name)
        folder.mkdir()
        for rel, data in files.items():
            (folder / rel).write_bytes(data)
        folder.chmod(mode)
        type_folder(x, win, path)
        press(x, win, "Return")  # "Seguinte"
        wait_page(wine, words, "the refusal of %s" % path)
        box = wait_for("the refusal's message box", lambda: ([
            w for w in x.search("--onlyvisible", "--name", WIZARD_TITLE) if w != win] or [None])[0])
        screenshot_settled(x, box, args.artefacts / shot)
        press(x, box, "Return")  # "OK"
        wait_for("the message box to close",
                 lambda: box not in x.search("--onlyvisible", "--name", WIZARD_TITLE))
        texts = wait_page(wine, "Pasta de Destino", "the folder page after the refusal")
        check(path in texts, "the folder page no longer shows %s: %s" % (path, texts))
        made = sorted(p.name for p in folder.iterdir())
        now = stat.S_IMODE(folder.stat().st_mode)
        check(made == sorted(files) and now == mode,
              "the refused folder %s now holds %s, mode %o" % (path, made, now))
    print("a folder other users may change, and one someone else made, typed on the folder "
          "page: refused there")


def check_uninstaller_pages(wine, x, args, uninstaller):
    # It copies itself away and starts the copy: the process here ends at once.
    wine.start(uninstaller, log="windows-uninstaller.log")
    wait_page(wine, "Desinstalar o Tolvane Pack %s" % args.version, "the uninstaller's first page")
    win = wizard_window(x)
    screenshot_settled(x, win, args.artefacts / "uninstaller-1-welcome.png")
    press(x, win, "Return")  # "Desinstalar"
    wait_page(wine, "Tolvane Pack desinstalado", "the uninstaller's last page")
    screenshot_settled(x, win, args.artefacts / "uninstaller-2-finish.png")
    press(x, win, "Return")  # "Terminar"
    wait_for("the uninstaller to close", lambda: not x.search("--onlyvisible", "--name",
                                                              WIZARD_TITLE))
