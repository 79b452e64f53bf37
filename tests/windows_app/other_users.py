"""What another user of the PC could leave in the installer's way, under Wine,
silently (/S, /D=) in the test's prefix, once no install of ours is left in
it. Wine runs every program as its one user and shows a folder's rights
from its Unix mode bits (folder_rights.py), so another user's doing is
stood for by what it leaves behind:

- a folder that every user may change (mode 0777: Everyone may delete or
  rename it), holding a decoy tolvane-pack.exe, chosen for the install: the
  program would go into a folder of its own inside it, which its owner
  could swap for another; refused with exit code 2, nothing written, the
  decoy and the folder's rights as they were;
- a link (a Unix symbolic link, which Wine shows as a reparse point), as
  the program's folder or above it: refused the same way, nothing written
  where it points;
- a folder someone else made where the program's folder would go, which
  its maker could still hold open with the rights to change it: refused
  whatever it holds and whatever its rights, even empty and closed to
  others, and in Program Files too; only a folder the installer's record
  names is used as it is found;
- the program's folder swapped, after the installer made it (or found the
  one its record names) and right before the copy (the installer's
  /TESTPAUSE hook), for a link to another folder or for another folder:
  the install stops with exit code 2, nothing is copied into either, and
  an earlier install and its record stay as they were;
- objects named as the program's running mark (in the global namespace
  and the session's), made with rights that grant no one anything, and a
  program named tolvane-pack.exe running from a folder of its own, that
  holds them: an install over the earlier one and its uninstall both go
  ahead (exit code 0). (Wine lets this user open those objects all the
  same; Windows would answer another user's "access denied".)
"""
import pathlib
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402
from shared_folders import UNINSTALL_KEY, files_under, install, make_files  # noqa: E402
from check_xvfb_window import stop  # noqa: E402
from wine_desktop import wait_for  # noqa: E402

PROGRAM_FILES = r"C:\Program Files\Tolvane Pack"
# The file by which the installer says it waits right before the copy
# (/TESTPAUSE): the test removes it to let the installer go on.
PAUSE_FILE = ("pausa-teste", r"C:\pausa-teste")
# The names earlier builds held a "program is running" mark under, which
# their installers looked for: anyone may make them, so nothing may be
# held up by them.
MARKS = (r"Global\TolvanePack.Running", "TolvanePack.Running")


def check_refused(wine, args, folder, touched):
    """A silent install into folder (a Windows path; None: the default one)
    ends with exit code 2, and leaves no entry, no file of ours and touched
    (Linux folders, with what they hold and their modes) as they were."""
    before = {p: (files_under(p), stat.S_IMODE(p.stat().st_mode)) for p in touched}
    wine.run(args.installer, "/S", *(["/D=" + folder] if folder else []), ok_codes=(2,))
    check(not wine.reg_values(UNINSTALL_KEY), "a refused install into %s registered" % folder)
    for path, (files, mode) in before.items():
        now = (files_under(path), stat.S_IMODE(path.stat().st_mode))
        check(now == (files, mode), "a refused install into %s changed %s: %s, mode %o, was %s, "
              "mode %o" % (folder, path, now[0], now[1], files, mode))


def check_folders_made_by_others(wine, args):
    """Each case: the folder given to /D= (None: the installer's default),
    the folder someone else made (under drive C:), its mode, and whether
    it is made inside a folder holding others' files, where the program
    would go into a folder of its own."""
    cases = (
        (r"C:\Vazia", "Vazia", 0o777, False),
        (r"C:\Fechada", "Fechada", 0o755, False),
        (r"C:\Utilidades", "Utilidades/Tolvane Pack", 0o755, True),
        (None, "Program Files/Tolvane Pack", 0o755, False),
    )
    for folder, rel, mode, inside in cases:
        made = wine.drive_c(rel)
        made.mkdir(parents=True)
        made.chmod(mode)
        top = made.parent if inside else made
        if inside:
            make_files(top, {"leia-me.txt": b"de outro programa"})
        check_refused(wine, args, folder, [top])
        shutil.rmtree(top)
    print("folders someone else made, empty or not, open or closed, in Program Files too: "
          "refused, untouched")


def run_paused(wine, args, folder, change):
    """A silent install into folder (a Windows path; None: the one the
    record names) that pauses right before the copy, where change() runs;
    returns its exit code. (/D= must come last, and unquoted: a path with
    spaces cannot be passed through Wine's quoting.)"""
    pause = wine.drive_c(PAUSE_FILE[0])
    with open(args.artefacts / "windows-paused-installer.log", "w") as out:
        proc = subprocess.Popen(
            wine.command([args.installer, "/S", "/TESTPAUSE=" + PAUSE_FILE[1]]
                         + (["/D=" + folder] if folder else []), display=False),
            env=wine.session.env, stdout=out, stderr=subprocess.STDOUT)
    try:
        wait_for("the installer into %s to pause before the copy" % folder,
                 lambda: pause.exists() or proc.poll() is not None)
        check(pause.exists(), "the installer into %s ended (exit code %s) before the copy"
              % (folder, proc.returncode))
        change()
        pause.unlink()
        return proc.wait(timeout=pkgtest.TOOL_TIMEOUT_S)
    finally:
        stop(proc)


def check_swapped_before_copy(wine, args):
    """Over the install in PROGRAM_FILES, which must stay as it is, with its
    record. Each case: the program's folder, made by the installer or the
    one the record names, and what takes its place at the pause: a link to
    another folder, or another folder."""
    earlier = wine.drive_c("Program Files/Tolvane Pack")
    earlier_files = files_under(earlier)
    record = wine.reg_values(UNINSTALL_KEY)
    target = wine.drive_c("Destino")
    target.mkdir()
    for folder, swap in ((r"C:\Nova", "link"), (r"C:\Nova", "folder"), (None, "link")):
        app = wine.drive_c(folder[3:].replace("\\", "/")) if folder else earlier
        aside = app.with_name(app.name + " antes")

        def change():
            app.rename(aside)
            if swap == "link":
                app.symlink_to(target)
            else:
                app.mkdir()
        code = run_paused(wine, args, folder, change)
        copied = files_under(app)
        if app.is_symlink():
            app.unlink()
        else:
            shutil.rmtree(app)
        aside.rename(app)
        what = "the install into %s, swapped for a %s before the copy," % (
            folder or PROGRAM_FILES, swap)
        check(code == 2, "%s ended with exit code %s, not 2" % (what, code))
        check(copied == [] and files_under(target) == [], "%s copied %s there, %s into %s"
              % (what, copied, files_under(target), target))
        check(wine.reg_values(UNINSTALL_KEY) == record, "%s changed the record" % what)
        check(files_under(earlier) == earlier_files, "%s left %s of the earlier install"
              % (what, files_under(earlier)))
        if app != earlier:
            check(files_under(app) == [], "%s left %s in the folder it made"
                  % (what, files_under(app)))
            shutil.rmtree(app)
    target.rmdir()
    print("the program's folder swapped for a link or another folder right before the copy: "
          "refused, nothing copied, the earlier install and its record kept")


def check_changeable_folder(wine, args):
    open_folder = wine.drive_c("Aberta")
    make_files(open_folder, {"tolvane-pack.exe": b"MZ isco"})
    open_folder.chmod(0o777)
    check_refused(wine, args, r"C:\Aberta", [open_folder])
    print("a folder every user may change, with a decoy in it: refused, untouched")


def check_links(wine, args):
    target = wine.drive_c("Alvo")
    target.mkdir()
    link = wine.drive_c("Ligada")
    link.symlink_to(target)
    check_refused(wine, args, r"C:\Ligada", [target])
    check_refused(wine, args, r"C:\Ligada\Programa", [target])
    link.unlink()
    print("a link as the program's folder, or above it: refused, nothing written where it points")


def start_impostor(wine, exe, log):
    """Runs exe (wine_probe.exe under the program's name) holding MARKS;
    returns once they exist."""
    with open(log, "w") as out:
        proc = subprocess.Popen(wine.command([exe, "hold", *MARKS], display=False),
                                env=wine.session.env, stdin=subprocess.PIPE, stdout=out,
                                stderr=subprocess.STDOUT)

    def held():
        check(proc.poll() is None, "the impostor ended (exit code %s) before holding the marks"
              % proc.returncode)
        return "held" in log.read_text(errors="replace")
    wait_for("the impostor to hold the marks", held)
    return proc


def check_foreign_marks(wine, args, check_installed):
    """Over the install in PROGRAM_FILES."""
    folder = wine.drive_c("Impostor")
    folder.mkdir()
    shutil.copyfile(args.probe, folder / "tolvane-pack.exe")
    impostor = start_impostor(wine, r"C:\Impostor\tolvane-pack.exe",
                              args.artefacts / "windows-impostor.log")
    try:
        wine.run(args.installer, "/S")
        check_installed()
        # In place, so that its exit code is the uninstaller's own; it
        # cannot remove itself from there.
        wine.run_line('"%s\\desinstalar.exe" /S _?=%s' % (PROGRAM_FILES, PROGRAM_FILES))
    finally:
        impostor.stdin.close()
        impostor.wait(timeout=pkgtest.TOOL_TIMEOUT_S)
    check(not wine.reg_values(UNINSTALL_KEY), "the uninstall left the Apps and Features entry")
    app = wine.drive_c("Program Files/Tolvane Pack")
    check(files_under(app) == ["desinstalar.exe"], "the uninstall left %s" % files_under(app))
    shutil.rmtree(app)
    print("another's objects named as the running mark, and a tolvane-pack.exe running "
          "elsewhere: the install and the uninstall went ahead")


def check_other_users(wine, args, check_installed):
    check_changeable_folder(wine, args)
    check_links(wine, args)
    check_folders_made_by_others(wine, args)
    install(wine, args, PROGRAM_FILES)
    check_swapped_before_copy(wine, args)
    check_foreign_marks(wine, args, check_installed)
