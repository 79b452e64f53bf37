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
from wine_desktop import wait_for  # noqa: E402

PROGRAM_FILES = r"C:\Program Files\Tolvane Pack"
# The names earlier builds held a "program is running" mark under, which
# their installers looked for: anyone may make them, so nothing may be
# held up by them.
MARKS = (r"Global\TolvanePack.Running", "TolvanePack.Running")


def check_refused(wine, args, folder, touched):
    """A silent install into folder (a Windows path) ends with exit code 2,
    and leaves no entry, no file of ours and touched (Linux folders, with
    what they hold and their modes) as they were."""
    before = {p: (files_under(p), stat.S_IMODE(p.stat().st_mode)) for p in touched}
    wine.run(args.installer, "/S", "/D=" + folder, ok_codes=(2,))
    check(not wine.reg_values(UNINSTALL_KEY), "a refused install into %s registered" % folder)
    for path, (files, mode) in before.items():
        now = (files_under(path), stat.S_IMODE(path.stat().st_mode))
        check(now == (files, mode), "a refused install into %s changed %s: %s, mode %o, was %s, "
              "mode %o" % (folder, path, now[0], now[1], files, mode))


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
    install(wine, args, PROGRAM_FILES)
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
    check_foreign_marks(wine, args, check_installed)
