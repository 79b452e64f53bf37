"""pack_folder.exe under Wine, on folders made on the Linux side.

1. Names that the classic Windows path layer would take for others: "report"
   and "report.", "notes" and "notes ", "dir/" and "dir./", "CON.txt". Every
   entry must hold its own file's bytes (each file holds its own name), and
   each renamed entry is reported with the name it was stored under.
2. A job killed dead while it writes leaves no ".part" file: the temporary
   archive is marked for deletion until just before its rename.

Usage: exact_names_under_wine.py names|kill WORK EMULATOR... PACK_FOLDER_EXE
"""

import json
import os
import random
import shutil
import signal
import subprocess
import sys
import time
import zipfile

mode, work, run, tool = sys.argv[1], sys.argv[2], sys.argv[3:-1], sys.argv[-1]
env = dict(os.environ, LC_ALL="C.UTF-8")


def fail(message):
    print(f"FAIL: {message}", file=sys.stderr)
    sys.exit(1)


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def exact_names():
    src = os.path.join(work, "names", "src")
    files = ["report", "report.", "notes", "notes ", "dir/a.txt", "dir./a.txt", "CON.txt", "nul"]
    for name in files:
        write(os.path.join(src, name), name.encode())
    archive = os.path.join(work, "names", "out.zip")
    done = subprocess.run(run + [tool, "Z:" + src, "Z:" + archive], env=env, capture_output=True,
                          timeout=240)
    if done.returncode != 0:
        fail(f"pack_folder: {done.returncode} {done.stdout!r} {done.stderr!r}")
    report = json.loads(done.stdout.decode().splitlines()[-1])
    if report["skipped"] or report["skipped_folders"]:
        fail(f"left out: {report}")
    stored_as = {n["name"]: n["stored_name"] for n in report["noticed"] if n["kind"] == "renamed"}
    with zipfile.ZipFile(archive) as z:
        if z.testzip() is not None:
            fail("a bad entry")
        entries = {i.filename: z.read(i) for i in z.infolist()}
    if len(entries) != len(files):
        fail(f"entries {sorted(entries)} for {files}")
    for name in files:
        stored = stored_as.get(name, name)
        if entries.get(stored) != name.encode():
            fail(f"{name!r} stored as {stored!r} holds {entries.get(stored)!r}")
    print(f"names: {sorted(entries)}; renamed {stored_as}")


def holder_of(path):
    """The process that holds `path` open (the Windows program itself, not
    the shell that started Wine)."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir(f"/proc/{pid}/fd"):
                if os.readlink(f"/proc/{pid}/fd/{fd}") == path:
                    return int(pid)
        except OSError:
            continue
    return None


def killed_job():
    src = os.path.join(work, "kill", "src")
    block = random.Random(2).randbytes(8 << 20)
    os.makedirs(src, exist_ok=True)
    with open(os.path.join(src, "grande.bin"), "wb") as f:
        for _ in range(16):
            f.write(block)
    dest = os.path.join(work, "kill", "dest")
    os.makedirs(dest)
    part = os.path.join(dest, "x.zip.part")
    proc = subprocess.Popen(run + [tool, "Z:" + src, "Z:" + os.path.join(dest, "x.zip")], env=env,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.monotonic() + 200
        holder = None
        while proc.poll() is None and time.monotonic() < deadline:
            if os.path.exists(part) and os.path.getsize(part) > (1 << 20):
                holder = holder_of(part)
                if holder:
                    break
            time.sleep(0.01)
        if holder is None:
            if proc.poll() == 0:
                print("killed job: finished before the kill; not tried")
                return
            fail("the job never wrote its archive")
        os.kill(holder, signal.SIGKILL)
    finally:
        proc.wait(timeout=120)
    # The Wine server closes a dead process's handles; the file goes with them.
    deadline = time.monotonic() + 30
    while os.listdir(dest) and time.monotonic() < deadline:
        time.sleep(0.1)
    if os.listdir(dest):
        fail(f"left behind by a killed job: {os.listdir(dest)}")
    print("killed job: nothing left")


shutil.rmtree(work, ignore_errors=True)
exact_names() if mode == "names" else killed_job()
shutil.rmtree(work, ignore_errors=True)
