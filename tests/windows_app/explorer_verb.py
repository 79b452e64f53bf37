"""Explorer's "Arquivar com Tolvane Pack", end to end under Wine: the command
line the installer registered, with %1 set to a folder, run as Explorer runs
it (CreateProcess, through wine_probe.exe). The program packs the folder at
once into the Wine user's Desktop; the only key pressed is Escape on the
question that ends the job ("Nao"), then the window is closed. The archives
are read back on Linux byte for byte.

- Twice at once on the same folder, as Explorer runs a verb on a selection
  (one process per folder): two archives under two names, neither
  replacing the other.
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
# Nine levels of 36 characters under C:\longo: over 300 in all.
DEEP_FOLDER = ("longo",) + tuple("nivel-%d-de-uma-arvore-bem-funda-xyz" % i
                                 for i in range(1, 10)) + ("Profundo",)


def run_verb(wine, x, command, folders, log):
    """Runs the verb on each folder at once; answers each question with
    Escape, then closes each window. Every process must end with 0."""
    procs = [wine.start_line(command.replace("%1", folder), "%s-%d.log" % (log, i))
             for i, folder in enumerate(folders)]
    # Each program shows its window and, once its archive is published, its
    # question: a smaller window of the same title.
    def questions():
        for proc in procs:
            check(proc.poll() is None, "a program ended (exit code %s) before its question"
                  % proc.returncode)
        found = find_windows(x)
        asked = [w for w in found if x.geometry(w)["size"] != LOGICAL_SIZE]
        return asked if len(found) == 2 * len(procs) and len(asked) == len(procs) else None
    for question in wait_for("the question of each job", questions):
        press(x, question, "Escape")
        wait_for("the question to close", lambda: question not in find_windows(x))
    # The windows stay open for another job. Which process owns which window
    # is not known here: each Alt+F4 must end one of them.
    for win in find_windows(x):
        running = [p for p in procs if p.poll() is None]
        press(x, win, "alt+F4")
        wait_for("a program to end after Alt+F4 on its window",
                 lambda: any(p.poll() is not None for p in running))
    for proc in procs:
        check(proc.wait(timeout=60) == 0, "the verb's program ended with %s" % proc.returncode)


def check_verb(wine, x, command):
    check("%1" in command, "the verb's command has no %%1: %s" % command)

    same = wine.drive_c("/".join(SAME_FOLDER))
    make_source(same)
    run_verb(wine, x, command, ["C:\\" + "\\".join(SAME_FOLDER)] * 2, "windows-verb")
    archives = desktop_archives(wine, SAME_FOLDER[-1])
    check(len(archives) == 2, "two jobs of the same folder left %s on the Desktop"
          % [a.name for a in archives])
    for archive in archives:
        read_back(archive)
    print("the verb twice at once on %s: %s" % (SAME_FOLDER[-1], [a.name for a in archives]))

    deep = "C:\\" + "\\".join(DEEP_FOLDER)
    check(len(deep) > 300, "the deep folder's path is only %d characters" % len(deep))
    make_source(wine.drive_c("/".join(DEEP_FOLDER)))
    run_verb(wine, x, command, [deep], "windows-verb-deep")
    archives = desktop_archives(wine, DEEP_FOLDER[-1])
    check(len(archives) == 1, "the deep folder left %s on the Desktop"
          % [a.name for a in archives])
    read_back(archives[0])
    print("the verb on a folder of %d characters: %s" % (len(deep), archives[0].name))
