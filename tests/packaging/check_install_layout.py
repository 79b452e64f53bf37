"""`cmake --install` into a DESTDIR stage with prefix /usr, as the .deb does,
lays out exactly the packaged form; the desktop entry and the AppStream data
pass the freedesktop validators and name each other, the program and the
icon consistently; the installed icon is the committed one."""

import configparser
import os
import pathlib
import struct
import tempfile
import xml.etree.ElementTree as ET

import pkgtest
from pkgtest import check


def installed_files(root):
    return {p.relative_to(root).as_posix()
            for p in root.rglob("*") if p.is_file() or p.is_symlink()}


def png_size(path):
    data = path.read_bytes()[:24]
    check(data[:8] == b"\x89PNG\r\n\x1a\n", "%s is not a PNG" % path)
    return struct.unpack(">II", data[16:24])


def check_desktop_entry(root, app_id):
    path = root / ("share/applications/%s.desktop" % app_id)
    out = pkgtest.run(["desktop-file-validate", path])
    check(out.strip() == "", "desktop-file-validate complains:\n" + out)

    entry = configparser.ConfigParser(interpolation=None)
    entry.optionxform = str
    entry.read(path, encoding="utf-8")
    e = entry["Desktop Entry"]
    # A file manager hands it every folder of a selection in one start (%F),
    # packed one after another in one window.
    check(e.get("Exec") == pkgtest.BIN_NAME + " %F",
          "Exec=%r does not start the installed program with a folder" % e.get("Exec"))
    check(e.get("MimeType") == "inode/directory;",
          "MimeType=%r does not offer the program for folders" % e.get("MimeType"))
    check(e.get("Icon") == app_id,
          "Icon=%r is not the installed theme icon's name" % e.get("Icon"))
    check(e.get("Type") == "Application" and e.get("Terminal") == "false",
          "not a graphical application entry")


def check_metainfo(root, app_id):
    path = root / ("share/metainfo/%s.metainfo.xml" % app_id)
    pkgtest.run(["appstreamcli", "validate", "--no-net", path])

    comp = ET.parse(path).getroot()
    check(comp.findtext("id") == app_id, "metainfo id %r" % comp.findtext("id"))
    launchable = comp.find("launchable[@type='desktop-id']")
    check(launchable is not None and launchable.text == app_id + ".desktop",
          "metainfo launchable does not name the installed desktop entry")
    check(comp.findtext("provides/binary") == pkgtest.BIN_NAME,
          "metainfo provides another binary")


def body():
    args = pkgtest.parse_args()
    pkgtest.require_tools("desktop-file-validate", "appstreamcli")
    with tempfile.TemporaryDirectory(prefix="tolvane-layout-") as tmp:
        root = pkgtest.install(args, "/usr", destdir=pathlib.Path(tmp) / "stage")

        # Exactly these files: nothing missing, and no test program, static
        # library or header leaking into the package.
        got = installed_files(root)
        want = pkgtest.expected_files(args.app_id)
        check(got == want, "installed files differ\n  missing: %s\n  unexpected: %s"
              % (sorted(want - got), sorted(got - want)))

        exe = root / "bin" / pkgtest.BIN_NAME
        check(os.access(exe, os.X_OK), "%s is not executable" % exe)

        ico = root / pkgtest.RESOURCE_DIR / pkgtest.ICON_NAME
        check(ico.read_bytes() == args.source_ico.read_bytes(),
              "the installed ornelle.ico is not the committed one")

        png = root / ("share/icons/hicolor/256x256/apps/%s.png" % args.app_id)
        check(png_size(png) == (256, 256),
              "the 256x256 theme icon is %dx%d" % png_size(png))

        check_desktop_entry(root, args.app_id)
        check_metainfo(root, args.app_id)


if __name__ == "__main__":
    pkgtest.main(body)
