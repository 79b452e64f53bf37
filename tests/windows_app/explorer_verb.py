"""Explorer's "Arquivar com Tolvane Pack", end to end under Wine: the command
line the installer registered, with %1 set to a folder, run as Explorer runs
it (CreateProcess, through wine_probe.exe), one process per selected folder.
The first process owns the one window and packs every folder, one after
another, into the Wine user's Desktop; the others hand theirs over and end.
The only key pressed is Escape on the question that ends it all ("Nao"),
then the window is closed. The archives are read back on Linux byte for
byte.

- Three folders at once, as Explorer runs a verb on a selection, two of
  them the same folder: one window, three archives under three names (none
  replacing another), the later processes ended with 0 before the jobs
  were done, and one summary at the end (screenshot kept).
- Once on a folder whose full path is over 300 characters.
"""
import pathlib
import sys

from wine_desktop import (LOGICAL_SIZE, desktop_archives, find_windows, make_source, press,
                          read_back, wait_for)

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
from pkgtest import check  # noqa: E402

# A name beyond the ANSI code page (Windows-1252 under a Portuguese locale):
# the program must read its command line as UTF-16.
SAME_FOLDER = ("verbo", "Fotos de Ver\u00e3o \u0395\u03bb\u03bb\u03ac\u03b4\u03b1")
OTHER_FOLDER = ("verbo", "Faturas")
# Nine levels of 36 characters under C:\longo: over 300 in all.
DEEP_FOLDER = ("longo",) + tuple("nivel-%d-de-uma-arvore-bem-funda-xyz" % i
                                 for i in range(1, 10)) + ("Profundo",)


def run_verb(wine, x, command, folders, log, shot=None):
    """Runs the verb on each folder at once. Every process must end with 0:
    the later ones by themselves, the first once its window is closed."""
    procs = [wine.start_line(command.replace("%1", folder), "%s-%d.log" % (log, i))
             for i, folder in enumerate(folders)]
    # The later starts hand their folders over and end while the first
    # still packs: one process and its one window are left.
    wait_for("the later starts to hand over and end",
             lambda: sum(p.poll() is None for p in procs) == 1, limit_s=60)
    for proc in procs:
        check(proc.poll() is None or proc.returncode == 0,
              "a later start ended with %s" % proc.returncode)
    owner = next(p for p in procs if p.poll() is None)

    # The queue's end: one question (a smaller window of the same title)
    # beside the one main window, and never a second main window.
    def question():
        found = find_windows(x)
        main = [w for w in found if x.geometry(w)["size"] == LOGICAL_SIZE]
        check(len(main) <= 1, "%d main windows" % len(main))
        asked = [w for w in found if x.geometry(w)["size"] != LOGICAL_SIZE]
        check(owner.poll() is None, "the program ended (exit code %s) before its question"
              % owner.returncode)
        return asked[0] if len(main) == 1 and len(asked) == 1 else None
    asked = wait_for("the question at the end of the queue", question)
    if shot:
        x.screenshot("root", shot)
    press(x, asked, "Escape")
    wait_for("the question to close", lambda: asked not in find_windows(x))
    windows = find_windows(x)
    check(len(windows) == 1, "%d windows after the question" % len(windows))
    press(x, windows[0], "alt+F4")
    check(owner.wait(timeout=60) == 0, "the verb's program ended with %s" % owner.returncode)


def check_verb(wine, x, command, artefacts):
    check("%1" in command, "the verb's command has no %%1: %s" % command)

    same = wine.drive_c("/".join(SAME_FOLDER))
    make_source(same)
    other = wine.drive_c("/".join(OTHER_FOLDER))
    make_source(other)
    selection = ["C:\\" + "\\".join(SAME_FOLDER)] * 2 + ["C:\\" + "\\".join(OTHER_FOLDER)]
    run_verb(wine, x, command, selection, "windows-verb", shot=artefacts / "windows-summary.png")
    archives = desktop_archives(wine, SAME_FOLDER[-1])
    check(len(archives) == 2, "two jobs of the same folder left %s on the Desktop"
          % [a.name for a in archives])
    archives += desktop_archives(wine, OTHER_FOLDER[-1])
    check(len(archives) == 3, "three folders left %s on the Desktop" % [a.name for a in archives])
    for archive in archives:
        read_back(archive)
    print("the verb on three folders at once: one window, %s" % [a.name for a in archives])

    deep = "C:\\" + "\\".join(DEEP_FOLDER)
    check(len(deep) > 300, "the deep folder's path is only %d characters" % len(deep))
    make_source(wine.drive_c("/".join(DEEP_FOLDER)))
    run_verb(wine, x, command, [deep], "windows-verb-deep")
    archives = desktop_archives(wine, DEEP_FOLDER[-1])
    check(len(archives) == 1, "the deep folder left %s on the Desktop"
          % [a.name for a in archives])
    read_back(archives[0])
    print("the verb on a folder of %d characters: %s" % (len(deep), archives[0].name))
