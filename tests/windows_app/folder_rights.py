"""The rights of the program's folder and files as Windows reports them to a
program (wine_probe.exe rights, in SDDL), and who besides the system, the
administrators and the owner they let change anything.

What Wine keeps, and so what can be read back under it: Wine stores no
Windows security descriptor for files. It shows a file's rights from its
Unix mode bits (SYSTEM and the owner by the owner's bits, Everyone by the
others' bits; the group's bits stand for no one), and the owner is always
its one user; rights set by a program become mode bits, and the rest of
them is dropped. So under Wine this reads back whether Everyone may change
the program's folder or a file in it; the owner the installer sets
(Administrators), its ACE for Users, and the folder's protection from the
rights above are not kept, and cannot be checked here. Nor does Wine
enforce anything between users: it runs every program as that one user.
"""
import pathlib
import re
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
from pkgtest import check  # noqa: E402

# SDDL's names of access rights (the generic ones, the standard ones, the
# directory service ones that stand for a file's own, and the file ones).
SDDL_RIGHTS = {
    "GA": 0x10000000, "GX": 0x20000000, "GW": 0x40000000, "GR": 0x80000000,
    "SD": 0x10000, "RC": 0x20000, "WD": 0x40000, "WO": 0x80000,
    "CC": 0x1, "DC": 0x2, "LC": 0x4, "SW": 0x8, "RP": 0x10, "WP": 0x20, "DT": 0x40,
    "LO": 0x80, "CR": 0x100,
    "FA": 0x1F01FF, "FR": 0x120089, "FW": 0x120116, "FX": 0x1200A0,
}
# Rights that change a file or folder or what a folder holds: write data (add
# a file), append (add a folder), write extended attributes, delete a child,
# write attributes, delete, write the DACL, take ownership, and the generic
# all and write.
WRITE_RIGHTS = (0x2 | 0x4 | 0x10 | 0x40 | 0x100 | 0x10000 | 0x40000 | 0x80000 | 0x10000000
                | 0x40000000)
# SYSTEM and Administrators, as SDDL writes them.
TRUSTED = {"SY", "BA", "S-1-5-18", "S-1-5-32-544"}
INHERIT_ONLY = "IO"


def mask_of(rights):
    if rights.lower().startswith("0x"):
        return int(rights, 16)
    mask = 0
    for i in range(0, len(rights), 2):
        name = rights[i:i + 2]
        check(name in SDDL_RIGHTS, "an access right SDDL names %r" % name)
        mask |= SDDL_RIGHTS[name]
    return mask


def changers(sddl):
    """The SIDs, besides SYSTEM, Administrators and the owner, that an
    allowing ACE for the thing itself lets change it."""
    check("NO_ACCESS_CONTROL" not in sddl, "no DACL, so everyone may change it: %s" % sddl)
    m = re.fullmatch(r"O:(\S+?)D:[A-Z]*((?:\([^)]*\))*)", sddl)
    check(m, "not an owner and a DACL in SDDL: %r" % sddl)
    owner = m.group(1)
    found = set()
    for ace in re.findall(r"\(([^)]*)\)", m.group(2)):
        fields = ace.split(";")
        check(len(fields) == 6, "an ACE of %d fields: %r" % (len(fields), ace))
        kind, flags, rights, _, _, sid = fields
        if kind != "A" or INHERIT_ONLY in flags or sid in TRUSTED | {owner}:
            continue
        if mask_of(rights) & WRITE_RIGHTS:
            found.add(sid)
    return found


def check_program_rights(wine, folder, rels):
    """No one but SYSTEM, Administrators and the owner may change the
    program's folder (a Windows path) or a file in it (rels, relative
    paths with /); returns the folder's rights as read."""
    paths = [folder] + [folder + "\\" + rel.replace("/", "\\") for rel in rels]
    rights = wine.rights(paths)
    for path, sddl in rights.items():
        others = changers(sddl)
        check(not others, "%s may be changed by %s: %s" % (path, sorted(others), sddl))
    return rights[folder]
