"""The resources of a Windows PE file (.exe, .dll), read from its resource
section, and the checks of tolvane-pack.exe's application manifest.

resources(path) gives {(type, name, language): bytes}; types and names are
numbers, or strings for named ones (such as "IDI_ICON1").
manifest_problems(path, version) lists what is wrong with the exe's
manifest; [] when it is the one resources/tolvane-pack.manifest.in makes.
version_strings(path) gives the texts of the file's version block
(ProductName, FileVersion, ...), as Explorer's Properties shows them.
header_stamp(path) gives the PE header's time stamp (seconds since 1970),
its checksum, and the checksum the file's bytes give.
"""
import array
import struct
import sys
import xml.etree.ElementTree as ET

RT_VERSION = 16
RT_MANIFEST = 24
ASM_V1 = "{urn:schemas-microsoft-com:asm.v1}"
ASM_V3 = "{urn:schemas-microsoft-com:asm.v3}"
COMPAT = "{urn:schemas-microsoft-com:compatibility.v1}"
WS_2005 = "{http://schemas.microsoft.com/SMI/2005/WindowsSettings}"
WS_2016 = "{http://schemas.microsoft.com/SMI/2016/WindowsSettings}"
SUPPORTED_OS = {
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}": "Windows 10 and 11",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}": "Windows 8.1",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}": "Windows 8",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}": "Windows 7",
}


def _sections(data):
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    count = struct.unpack_from("<H", data, pe + 6)[0]
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic = struct.unpack_from("<H", data, optional)[0]
    # The data directories follow the optional header's fixed part; the
    # resource table is the third.
    dirs = optional + (112 if magic == 0x20B else 96)
    rsrc_rva = struct.unpack_from("<I", data, dirs + 2 * 8)[0]
    table = optional + optional_size
    sections = []
    for i in range(count):
        _, vsize, vaddr, raw_size, raw_ptr = struct.unpack_from("<8sIIII", data, table + 40 * i)
        sections.append((vaddr, max(vsize, raw_size), raw_ptr))
    return rsrc_rva, sections


def _file_offset(sections, rva):
    for vaddr, size, raw in sections:
        if vaddr <= rva < vaddr + size:
            return raw + rva - vaddr
    raise ValueError("RVA %#x lies in no section" % rva)


def resources(path):
    data = open(path, "rb").read()
    rsrc_rva, sections = _sections(data)
    if rsrc_rva == 0:
        return {}
    base = _file_offset(sections, rsrc_rva)

    def entries(offset):
        named, ids = struct.unpack_from("<HH", data, base + offset + 12)
        for i in range(named + ids):
            name, target = struct.unpack_from("<II", data, base + offset + 16 + 8 * i)
            if name & 0x80000000:
                at = base + (name & 0x7FFFFFFF)
                length = struct.unpack_from("<H", data, at)[0]
                name = data[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            yield name, target

    found = {}
    for type_, type_dir in entries(0):
        for name, name_dir in entries(type_dir & 0x7FFFFFFF):
            for lang, leaf in entries(name_dir & 0x7FFFFFFF):
                rva, size = struct.unpack_from("<II", data, base + leaf)
                at = _file_offset(sections, rva)
                found[(type_, name, lang)] = data[at:at + size]
    return found


def _align4(offset):
    return (offset + 3) & ~3


def _version_nodes(data, at, found):
    """Walks one node of a VS_VERSIONINFO tree (wLength, wValueLength,
    wType, szKey, padding, Value, children) and its children, keeping each
    text value under its key."""
    length, value_length, is_text = struct.unpack_from("<HHH", data, at)
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _align4(key_end + 2)
    value_nbytes = value_length * 2 if is_text else value_length
    if is_text and value_length:
        found[key] = data[value_at:value_at + value_nbytes].decode("utf-16-le").rstrip("\0")
    child = _align4(value_at + value_nbytes)
    while child < at + length:
        child_length = struct.unpack_from("<H", data, child)[0]
        if child_length == 0:
            break
        _version_nodes(data, child, found)
        child = _align4(child + child_length)


def header_stamp(path):
    """(time stamp, checksum in the header, checksum of the bytes): the
    checksum as Windows computes it (CheckSumMappedFile): the file's 16-bit
    words added with end-around carry, the checksum field counted as 0,
    plus the file's length."""
    with open(path, "rb") as f:
        data = bytearray(f.read())
    nbytes = len(data)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        raise ValueError("not a PE file")
    stamp = struct.unpack_from("<I", data, pe + 8)[0]
    field = pe + 24 + 64  # CheckSum, at the same place in PE32 and PE32+
    written = struct.unpack_from("<I", data, field)[0]
    struct.pack_into("<I", data, field, 0)
    if nbytes % 2:
        data.append(0)
    words = array.array("H", bytes(data))
    if sys.byteorder == "big":
        words.byteswap()
    total = sum(words)
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return stamp, written, total + nbytes


def version_strings(path):
    found = {}
    for key, blob in resources(path).items():
        if key[0] == RT_VERSION:
            _version_nodes(blob, 0, found)
    return found


def manifest_problems(path, version):
    """What keeps the exe's manifest from being ours: exactly one manifest
    (id 1, so that no default one of the toolchain came with it), running as
    the invoking user, every supported Windows named, long paths, per-monitor
    DPI (v2 with the older fallback), and the current common controls."""
    manifests = {k: v for k, v in resources(path).items() if k[0] == RT_MANIFEST}
    if list(k[1] for k in manifests) != [1]:
        return ["%s holds manifests %s, not exactly one with id 1"
                % (path.name, sorted(k[1:] for k in manifests))]
    text = next(iter(manifests.values()))
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ["%s: the manifest is not well-formed XML: %s" % (path.name, e)]
    problems = []

    def want(condition, what):
        if not condition:
            problems.append("%s: the manifest %s" % (path.name, what))

    identity = root.find(ASM_V1 + "assemblyIdentity")
    want(identity is not None and identity.get("version") == version + ".0",
         "names another version than %s" % version)
    level = root.find(".//%strustInfo/%ssecurity/%srequestedPrivileges/%srequestedExecutionLevel"
                      % (ASM_V3, ASM_V3, ASM_V3, ASM_V3))
    want(level is not None and level.get("level") == "asInvoker"
         and level.get("uiAccess") == "false", "does not run the program as the invoking user")
    oses = {e.get("Id") for e in root.iter(COMPAT + "supportedOS")}
    for guid, name in SUPPORTED_OS.items():
        want(guid in oses, "does not declare %s" % name)
    settings = root.find(".//%sapplication/%swindowsSettings" % (ASM_V3, ASM_V3))
    def setting(tag):
        element = settings.find(tag) if settings is not None else None
        return element.text.strip() if element is not None and element.text else None
    want(setting(WS_2016 + "longPathAware") == "true", "is not longPathAware")
    want(setting(WS_2016 + "dpiAwareness") == "PerMonitorV2", "is not PerMonitorV2 DPI aware")
    want(setting(WS_2005 + "dpiAware") == "true/pm", "lacks the dpiAware true/pm fallback")
    controls = [e for e in root.iter(ASM_V1 + "assemblyIdentity")
                if e.get("name") == "Microsoft.Windows.Common-Controls"]
    want(len(controls) == 1 and controls[0].get("version") == "6.0.0.0",
         "does not depend on the Common Controls 6")
    return problems
