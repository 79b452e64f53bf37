"""The installer and the uninstaller in folders shared with other programs,
silently (/S, /D=) in the test's Wine prefix, once no install of ours is
left in it. Each case starts from neighbours' files made here, and each
neighbour's file must come through the install and the uninstall with its
bytes, while ours all go.

- A folder that holds other things and that the installer's record does
  not name (C:\\Ferramentas), though what it holds looks like an install of
  ours (a decoy tolvane-pack.exe and desinstalar.exe, and CPack's layout:
  bin\\tolvane-pack.exe beside another program's Qt6Core.dll): the program
  lands in <folder>\\Tolvane Pack, a folder of its own, and no decoy is
  replaced or removed; files a user then puts into that folder stay after
  the uninstall, with the folders holding them.
- The layout CPack's installer made up to 0.1.0, in a folder that other
  programs share (C:\\Tools, whose bin\\ holds a neighbour's other.exe): the
  update installs in place, removes the old layout's files and registry key,
  and leaves bin\\ with the neighbour's file; the uninstall then leaves
  exactly the neighbours' files.

Wine shows a folder's Windows rights to Linux as mode bits, Everyone's as
the others' bits: the rights the installer gives its folders grant
Everyone nothing, and a folder made without them has r-x there.
"""
import pathlib
import stat
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
from pkgtest import check  # noqa: E402
from wine_desktop import wait_for  # noqa: E402

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane Pack"
OLD_FOLDER_KEY = r"HKLM\Software\Ornelle\Tolvane Pack"


def make_files(folder, files):
    for rel, data in files.items():
        path = folder / rel
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(data)


def check_files(folder, files, when):
    """Every file named is in folder with its bytes."""
    for rel, data in files.items():
        path = folder / rel
        check(path.is_file() and path.read_bytes() == data,
              "%s: the neighbour's %s is %s" % (when, path,
                                                "changed" if path.is_file() else "gone"))


def files_under(folder):
    return sorted(p.relative_to(folder).as_posix() for p in folder.rglob("*") if p.is_file())


def others_bits(path):
    return stat.S_IMODE(path.stat().st_mode) & 0o007


def install(wine, args, folder):
    """A silent install into folder (/D=); its last step writes the size
    into the Apps and Features entry."""
    wine.run(args.installer, "/S", "/D=" + folder)
    wait_for("the installer to register the program",
             lambda: "EstimatedSize" in wine.reg_values(UNINSTALL_KEY))


def uninstall(wine):
    """The quiet command Apps and Features runs. The uninstaller copies
    itself away and returns at once; its copy removes the files first and
    the entry last."""
    entry = wine.reg_values(UNINSTALL_KEY)
    check("QuietUninstallString" in entry, "no Apps and Features entry to uninstall with")
    wine.run_line(entry["QuietUninstallString"][1])
    wait_for("the uninstaller to remove the Apps and Features entry",
             lambda: not wine.reg_values(UNINSTALL_KEY))


def check_foreign_folder(wine, args, check_installed):
    shared = wine.drive_c("Ferramentas")
    neighbours = {"leia-me.txt": b"de outro programa\r\n", "bin/outro.exe": b"MZ outro",
                  # Decoys: names an install of ours has, in no folder of ours.
                  "tolvane-pack.exe": b"MZ isco", "desinstalar.exe": b"MZ isco",
                  "bin/tolvane-pack.exe": b"MZ isco", "bin/Qt6Core.dll": b"MZ outro Qt"}
    make_files(shared, neighbours)
    # Only its owner may change it (Everyone may read): a folder another
    # user could change is refused (other_users.py).
    shared.chmod(0o755)
    install(wine, args, r"C:\Ferramentas")
    check_installed(folder=r"C:\Ferramentas\Tolvane Pack")
    check_files(shared, neighbours, "after the install")
    beside = [rel for rel in files_under(shared)
              if rel not in neighbours and not rel.startswith("Tolvane Pack/")]
    check(not beside, "the install put %s beside the neighbours' files" % beside)
    app = shared / "Tolvane Pack"
    check(others_bits(app) == 0, "the program's folder grants Everyone %o" % others_bits(app))

    # A user's files in the program's folder are not the uninstaller's to remove.
    users = {"notas do utilizador.txt": b"minhas", "platforms/extra.dll": b"MZ extra"}
    make_files(app, users)
    uninstall(wine)
    check(files_under(app) == sorted(users),
          "the uninstall left %s in the program's folder, not the user's %s"
          % (files_under(app), sorted(users)))
    check_files(app, users, "after the uninstall")
    check_files(shared, neighbours, "after the uninstall")
    print("a folder holding others' files and decoys: installed into its own \\Tolvane Pack, "
          "the neighbours', the decoys' and the user's files kept")


def make_old_layout(wine, args, folder_win, folder):
    """What CPack's installer left in folder: the program and its runtime
    under bin\\, the icon under share\\tolvane-pack\\, Uninstall.exe, and its
    Apps and Features entry and folder key naming folder."""
    for rel in files_under(args.dist):
        if rel != "ornelle.ico":
            make_files(folder, {"bin/" + rel: (args.dist / rel).read_bytes()})
    make_files(folder, {"share/tolvane-pack/ornelle.ico": (args.dist / "ornelle.ico").read_bytes(),
                        "Uninstall.exe": b"MZ old uninstaller"})
    wine.run("reg", "add", OLD_FOLDER_KEY, "/ve", "/d", folder_win, "/f", display=False)
    for name, value in (("DisplayName", "Tolvane Pack"), ("DisplayVersion", "0.1.0"),
                        ("UninstallString", '"%s\\Uninstall.exe"' % folder_win)):
        wine.run("reg", "add", UNINSTALL_KEY, "/v", name, "/d", value, "/f", display=False)


def check_old_layout_in_shared_folder(wine, args, check_installed):
    tools = wine.drive_c("Tools")
    neighbours = {"bin/other.exe": b"MZ other", "bin/plugins/other.dll": b"MZ plugin",
                  "readme.txt": b"tools"}
    make_files(tools, neighbours)
    make_old_layout(wine, args, r"C:\Tools", tools)
    install(wine, args, r"C:\Tools")
    # In place (the folder is an earlier install of ours), the old layout's
    # files gone, the neighbours' kept: nothing else in the folder.
    check_installed(folder=r"C:\Tools", neighbours=list(neighbours))
    check_files(tools, neighbours, "after the update")
    check(not (tools / "share").exists(), "the old layout's share folder is still there")
    check(not wine.reg_values(OLD_FOLDER_KEY), "the old layout's folder key is still there")
    uninstall(wine)
    check(files_under(tools) == sorted(neighbours), "the uninstall left %s, not the neighbours' %s"
          % (files_under(tools), sorted(neighbours)))
    check_files(tools, neighbours, "after the uninstall")
    print("CPack's layout in a shared folder: updated in place, the uninstall left %s"
          % files_under(tools))


def check_shared_folders(wine, args, check_installed):
    check_foreign_folder(wine, args, check_installed)
    check_old_layout_in_shared_folder(wine, args, check_installed)
