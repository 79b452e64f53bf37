"""CPack builds the .deb from the build tree: it holds the packaged form under
/usr and its control fields carry the library dependencies that shlibdeps
found, the recommended xdg-utils, the section and the maintainer. Its
desktop entry passes desktop-file-validate.

The entry offers the program for folders (MimeType inode/directory, so that
a file manager lists it under "Open with") without taking folders over:
xdg-mime names the same program for folders before and after the package is
unpacked beside a stand-in file manager whose desktop made it the default,
as desktops do (the trigger's update-desktop-database run as dpkg runs it).
On a machine with no file manager at all the entry is the only one that
lists folders, and xdg-mime then names it: the program never hands a folder
to the desktop in that case (app/desktop/reveal_archive.h; tst_done checks it), so
its "Sim" cannot start a new job.
"""

import os
import pathlib
import re
import tempfile

import pkgtest
from pkgtest import check

FILE_MANAGER = """[Desktop Entry]
Type=Application
Name=Ficheiros
Exec=true %U
MimeType=inode/directory;
"""


def folder_handler(system, home):
    """What xdg-mime (generic, outside any desktop session) names for
    folders on a machine whose shared data is system/usr/share."""
    env = {k: v for k, v in os.environ.items()
           if not k.startswith("XDG_") and k not in
           ("DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
            "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS", "DISPLAY",
            "WAYLAND_DISPLAY")}
    env.update(HOME=str(home), XDG_DATA_HOME=str(home / "data"),
               XDG_CONFIG_HOME=str(home / "config"), XDG_CONFIG_DIRS=str(home / "etc"),
               XDG_DATA_DIRS=str(system / "usr/share"),
               PATH="%s:%s" % (system / "usr/bin", os.environ["PATH"]))
    return pkgtest.run(["xdg-mime", "query", "default", "inode/directory"], env=env).strip()


def unpack(deb, system):
    """The package's files under system/, and the desktop database updated
    as desktop-file-utils' trigger updates it after an install."""
    pkgtest.run(["dpkg-deb", "-x", deb, system])
    pkgtest.run(["update-desktop-database", system / "usr/share/applications"])


def check_folder_handlers(deb, app_id, tmp):
    ours = app_id + ".desktop"
    # A desktop with its file manager, the default for folders.
    system = tmp / "desktop"
    applications = system / "usr/share/applications"
    applications.mkdir(parents=True)
    (applications / "ficheiros.desktop").write_text(FILE_MANAGER)
    (applications / "mimeapps.list").write_text(
        "[Default Applications]\ninode/directory=ficheiros.desktop\n")
    pkgtest.run(["update-desktop-database", applications])
    home = tmp / "home"
    home.mkdir()
    before = folder_handler(system, home)
    check(before == "ficheiros.desktop", "before the install folders open with %r" % before)
    unpack(deb, system)
    cache = (applications / "mimeinfo.cache").read_text()
    listed = re.search(r"^inode/directory=(.*)$", cache, re.M)
    check(listed and ours in listed.group(1).split(";"),
          "the program is not among those that open folders:\n" + cache)
    after = folder_handler(system, home)
    check(after == before, "after the install folders open with %r, not %r" % (after, before))

    # No file manager at all.
    bare = tmp / "bare"
    (bare / "usr/share/applications").mkdir(parents=True)
    nothing = folder_handler(bare, home)
    check(nothing == "", "a machine with nothing installed opens folders with %r" % nothing)
    unpack(deb, bare)
    alone = folder_handler(bare, home)
    check(alone == ours, "with no file manager xdg-mime names %r for folders" % alone)
    print("folders open with %s before and after the install; with no file manager, %s"
          % (before, alone))


def body():
    args = pkgtest.parse_args()
    pkgtest.require_tools("dpkg-deb", "dpkg-shlibdeps", "desktop-file-validate",
                          "update-desktop-database", "xdg-mime")
    with tempfile.TemporaryDirectory(prefix="tolvane-deb-") as tmp:
        out = pathlib.Path(tmp)
        pkgtest.run([args.cpack, "-G", "DEB",
                     "--config", args.build_dir / "CPackConfig.cmake", "-B", out])
        debs = sorted(out.glob("*.deb"))
        check(len(debs) == 1, "expected one .deb, found %s" % [d.name for d in debs])
        deb = debs[0]

        listing = pkgtest.run(["dpkg-deb", "-c", deb])
        # Lines end with the path as "./usr/bin/tolvane-pack".
        paths = {line.split(" ./", 1)[1] for line in listing.splitlines()
                 if " ./" in line and not line.startswith("d")}
        want = {"usr/" + f for f in pkgtest.expected_files(args.app_id)}
        check(paths == want, "package files differ\n  missing: %s\n  unexpected: %s"
              % (sorted(want - paths), sorted(paths - want)))

        def field(name):
            return pkgtest.run(["dpkg-deb", "-f", deb, name]).strip()

        check(field("Package") == "tolvane-pack", "Package: " + field("Package"))
        check(field("Section") == "utils", "Section: " + field("Section"))
        check(re.search(r"\bxdg-utils\b", field("Recommends")),
              "Recommends: " + field("Recommends"))
        check(re.fullmatch(r".+ <[^@>\s]+@[^>\s]+>", field("Maintainer")),
              "Maintainer: " + field("Maintainer"))
        depends = field("Depends")
        for lib in ("libc6", "libqt6core6", "libqt6gui6", "libqt6widgets6"):
            check(re.search(r"\b%s\b" % re.escape(lib), depends),
                  "Depends lacks %s (shlibdeps): %s" % (lib, depends))

        unpacked = out / "unpacked"
        pkgtest.run(["dpkg-deb", "-x", deb, unpacked])
        entry = unpacked / ("usr/share/applications/%s.desktop" % args.app_id)
        complaints = pkgtest.run(["desktop-file-validate", entry])
        check(complaints.strip() == "", "desktop-file-validate complains:\n" + complaints)

        check_folder_handlers(deb, args.app_id, out)


if __name__ == "__main__":
    pkgtest.main(body)
