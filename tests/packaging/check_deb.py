"""CPack builds the .deb from the build tree: it holds the packaged form under
/usr and its control fields carry the library dependencies that shlibdeps
found, the recommended xdg-utils, the section and the maintainer."""

import pathlib
import re
import tempfile

import pkgtest
from pkgtest import check


def body():
    args = pkgtest.parse_args()
    pkgtest.require_tools("dpkg-deb", "dpkg-shlibdeps")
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


if __name__ == "__main__":
    pkgtest.main(body)
