#!/usr/bin/env python3
"""The portable folder of the Windows program holds everything it loads.

usage: check_portable_folder.py --objdump OBJDUMP --windres WINDRES --dist DIST
                             --portable-zip ZIP --version VERSION

There is no windeployqt on Linux: the folder is laid out by CMake
(cmake/windows/DeployMinGW.cmake). This reads the import tables of every
.exe and .dll in DIST (x86_64-w64-mingw32-objdump -p) and checks that:
  - the folder is the packaged form: tolvane-pack.exe at its top with
    ornelle.ico beside it, and the platform, style and icon plugins;
  - every DLL that any of them imports is either shipped beside the exe or
    is part of Windows itself;
  - every binary's PE header holds the commit's time (SOURCE_DATE_EPOCH,
    which the folder's files carry too), not the build's, and a checksum
    that its bytes give;
  - every binary is a stripped 64-bit PE file, the exe a GUI program (no
    console window) that carries our icon (Explorer, the taskbar and the
    Start menu show it), the project's version and our application
    manifest (pe_resources.py);
  - the portable ZIP holds one folder, named as DIST is
    (TolvanePack-<version>-win64), and in it exactly the portable folder,
    byte for byte.
"""
import argparse
import pathlib
import re
import subprocess
import sys
import zipfile

import pe_resources

# DLLs that every Windows 10 and later has; anything else must ship.
WINDOWS_DLLS = {
    "advapi32.dll", "authz.dll", "comctl32.dll", "comdlg32.dll", "d3d9.dll", "d3d11.dll",
    "dwmapi.dll", "dwrite.dll", "dxgi.dll", "gdi32.dll", "imm32.dll",
    "kernel32.dll", "mpr.dll", "msvcrt.dll", "netapi32.dll", "ole32.dll",
    "oleaut32.dll", "setupapi.dll", "shell32.dll", "shlwapi.dll", "user32.dll",
    "userenv.dll", "uxtheme.dll", "version.dll", "winmm.dll", "ws2_32.dll",
    "wtsapi32.dll", "bcrypt.dll", "crypt32.dll", "secur32.dll", "shcore.dll",
    "ntdll.dll", "opengl32.dll", "dbghelp.dll",
}
EXPECTED = [
    "tolvane-pack.exe",
    "ornelle.ico",
    "platforms/qwindows.dll",
    "styles/qwindowsvistastyle.dll",
    "imageformats/qico.dll",
]


def is_windows_dll(name):
    # The API sets (api-ms-win-*, ext-ms-win-*) resolve inside Windows.
    return name in WINDOWS_DLLS or name.startswith(("api-ms-win-", "ext-ms-win-"))


def headers(objdump, binary):
    out = subprocess.run([objdump, "-p", str(binary)], check=True,
                         stdout=subprocess.PIPE, text=True).stdout
    imports = [m.lower() for m in re.findall(r"^\s*DLL Name: (\S+)", out, re.M)]
    subsystem = re.search(r"^Subsystem\s+\S+\s+\((.+)\)", out, re.M)
    magic = re.search(r"^Magic\s+(\S+)", out, re.M)
    symbols = subprocess.run([objdump, "-t", str(binary)], check=True,
                             stdout=subprocess.PIPE, text=True).stdout
    return {
        "imports": imports,
        "subsystem": subsystem.group(1) if subsystem else "?",
        "pe32plus": magic is not None and magic.group(1) == "020b",
        "stripped": "no symbols" in symbols,
    }


def exe_resource_problems(windres, exe, version):
    """The icon group and the version block, read back from the exe."""
    dump = subprocess.run([windres, "-i", str(exe), "-J", "coff", "-O", "rc"],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    if dump.returncode != 0:
        return ["windres cannot read the resources of %s: %s" % (exe.name, dump.stderr)]
    problems = []
    if not re.search(r"14 /\* RT_GROUP_ICON \*/", dump.stdout):
        problems.append("%s carries no icon group" % exe.name)
    if '"ProductVersion", "%s"' % version not in dump.stdout:
        problems.append("%s carries no version block for %s" % (exe.name, version))
    return problems


def portable_zip_problems(archive, dist):
    """The ZIP holds each file of the folder once, under the folder's own
    name and its relative name, with the same bytes, and nothing else."""
    files = {f.relative_to(dist.parent).as_posix(): f for f in dist.rglob("*") if f.is_file()}
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            return ["%s: bad CRC in %s" % (archive.name, z.testzip())]
        names = z.namelist()
        problems = []
        if sorted(names) != sorted(files):
            problems.append("%s holds %s, the folder %s" % (archive.name, sorted(names), sorted(files)))
        for name in set(names) & set(files):
            if z.read(name) != files[name].read_bytes():
                problems.append("%s: %s differs from the folder's" % (archive.name, name))
    return problems


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--objdump", required=True)
    p.add_argument("--windres", required=True)
    p.add_argument("--dist", required=True, type=pathlib.Path)
    p.add_argument("--portable-zip", required=True, type=pathlib.Path)
    p.add_argument("--version", required=True)
    args = p.parse_args()
    dist = args.dist
    problems = []

    for rel in EXPECTED:
        if not (dist / rel).is_file():
            problems.append("missing from the portable folder: " + rel)

    shipped = {f.name.lower() for f in dist.glob("*.dll")}
    binaries = sorted(list(dist.rglob("*.exe")) + list(dist.rglob("*.dll")))
    if not binaries:
        problems.append("no binaries under %s" % dist)
    infos = {binary: headers(args.objdump, binary) for binary in binaries}
    for binary, info in infos.items():
        rel = binary.relative_to(dist)
        if not info["pe32plus"]:
            problems.append("%s is not a 64-bit PE file" % rel)
        for dll in info["imports"]:
            if dll not in shipped and not is_windows_dll(dll):
                problems.append("%s imports %s, which is neither shipped nor part of Windows"
                                % (rel, dll))
        if not info["stripped"]:
            problems.append("%s is not stripped" % rel)
        stamp, written, computed = pe_resources.header_stamp(binary)
        if stamp != int(binary.stat().st_mtime):
            problems.append("%s: the PE header's time stamp is %d, not the commit's %d"
                            % (rel, stamp, int(binary.stat().st_mtime)))
        if written != computed:
            problems.append("%s: the PE checksum is %#x, its bytes give %#x"
                            % (rel, written, computed))
        if binary.suffix == ".exe" and "Windows GUI" not in info["subsystem"]:
            problems.append("%s runs in subsystem %r, not as a GUI program"
                            % (rel, info["subsystem"]))
    # Everything shipped is used by something: no stray DLLs.
    imported = {dll for info in infos.values() for dll in info["imports"]}
    for dll in sorted(shipped - imported):
        problems.append("%s is shipped but nothing imports it" % dll)

    exe = dist / "tolvane-pack.exe"
    if exe.is_file():
        problems += exe_resource_problems(args.windres, exe, args.version)
        problems += pe_resources.manifest_problems(exe, args.version)
    if dist.name != "TolvanePack-%s-win64" % args.version:
        problems.append("the portable folder is named %s" % dist.name)
    problems += portable_zip_problems(args.portable_zip, dist)

    if problems:
        print("\n".join(problems))
        return 1
    print("%d binaries; imports all shipped or part of Windows: %s"
          % (len(binaries), ", ".join(sorted(shipped))))
    return 0


if __name__ == "__main__":
    sys.exit(main())
