#!/usr/bin/env python3
"""The Windows downloads made again from the build's outputs, by the build's
own packaging step (cmake/windows/package.cmake) run into a folder of this
test's, as a maker's release build runs it:

  same-bytes  unsigned: the installer, the portable ZIP and the sums are
              byte for byte the build's own, made again later and in another
              folder (the step writes no time but SOURCE_DATE_EPOCH's, read
              back from the build's ZIP, and no path of its own);
  signed      with a throwaway CA and code-signing certificate made here with
              openssl: every PE file in the installer's payload (7-Zip shows
              the NSIS plugins it unpacks and the uninstaller; the
              uninstaller's own plugins too), in the portable ZIP, and the
              installer itself, verify with osslsigncode against that CA,
              signed by that certificate; the sums match the signed files.
              Then a wrong password, and a password file that is not there:
              the step fails with a message that names the password file,
              shows no password, and leaves no download behind.

usage: check_signing.py same-bytes|signed --cmake CMAKE --script package.cmake
           --installer SETUP --portable-zip ZIP --sums SUMS --dist-name NAME
           --work DIR [--osslsigncode P --nsis-plugins DIR] -- PACKAGE_ARGS...
PACKAGE_ARGS: what the build gives package.cmake but the outputs and the
certificate.
"""
import argparse
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "packaging"))
import pkgtest  # noqa: E402
from pkgtest import check  # noqa: E402

PASSWORD = "senha de teste 7f3a"
SIGNER_CN = "Tolvane Pack Test Signer"


def zip_epoch(archive):
    """The extended timestamp (0x5455) of the ZIP's first entry: the
    SOURCE_DATE_EPOCH its files were given."""
    with zipfile.ZipFile(archive) as z:
        extra = z.infolist()[0].extra
    while len(extra) >= 4:
        tag, size = struct.unpack_from("<HH", extra)
        if tag == 0x5455 and size >= 5:
            return struct.unpack_from("<i", extra, 5)[0]
        extra = extra[4 + size:]
    raise pkgtest.TestFailure("%s carries no extended timestamp" % archive.name)


def package(args, out, extra, epoch=None):
    """Runs the packaging step into out; returns (exit code, output, seconds)."""
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)
    outputs = outputs_in(args, out)
    cmd = [args.cmake] + args.package_args + [
        "-DDIST=%s" % (out / "dist" / args.dist_name),
        "-DINSTALLER=%s" % outputs["installer"],
        "-DPORTABLE_ZIP=%s" % outputs["zip"],
        "-DSUMS=%s" % outputs["sums"]] + extra + ["-P", args.script]
    env = dict(os.environ)
    if epoch is not None:
        env["SOURCE_DATE_EPOCH"] = str(epoch)
    start = time.monotonic()
    proc = subprocess.run(cmd, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True, timeout=pkgtest.TOOL_TIMEOUT_S)
    return proc.returncode, proc.stdout, time.monotonic() - start


def outputs_in(args, out):
    return {"installer": out / args.installer.name, "zip": out / args.portable_zip.name,
            "sums": out / args.sums.name}


def same_bytes(args):
    epoch = zip_epoch(args.portable_zip)
    out = args.work / "again"
    rc, log, seconds = package(args, out, [], epoch)
    check(rc == 0, "the packaging step failed:\n" + log)
    made = outputs_in(args, out)
    built = {"installer": args.installer, "zip": args.portable_zip, "sums": args.sums}
    differ = [key for key in built if made[key].read_bytes() != built[key].read_bytes()]
    check(not differ, "made again, these differ from the build's: %s"
          % ", ".join(built[key].name for key in differ))
    print("made again in %.1f s (SOURCE_DATE_EPOCH %d): installer, portable ZIP and sums "
          "byte for byte the build's" % (seconds, epoch))
    shutil.rmtree(out)


def make_certificate(folder):
    """A CA, a code-signing certificate it issued, and the certificate with
    its key and the CA in a PKCS#12 file under PASSWORD."""
    folder.mkdir(parents=True, exist_ok=True)
    ca_key, ca = folder / "ca.key", folder / "ca.pem"
    key, csr, cert = folder / "signer.key", folder / "signer.csr", folder / "signer.pem"
    ext = folder / "signer.ext"
    password = folder / "password.txt"
    password.write_text(PASSWORD + "\n")
    pkgtest.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2",
                 "-keyout", ca_key, "-out", ca, "-subj", "/CN=Tolvane Pack Test CA",
                 "-addext", "basicConstraints=critical,CA:TRUE",
                 "-addext", "keyUsage=critical,keyCertSign,cRLSign"])
    pkgtest.run(["openssl", "req", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                 "-out", csr, "-subj", "/CN=" + SIGNER_CN])
    ext.write_text("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n"
                   "extendedKeyUsage=codeSigning\n")
    pkgtest.run(["openssl", "x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key,
                 "-CAcreateserial", "-days", "2", "-out", cert, "-extfile", ext])
    p12 = folder / "signer.p12"
    pkgtest.run(["openssl", "pkcs12", "-export", "-inkey", key, "-in", cert,
                 "-certfile", ca, "-out", p12, "-passout", "file:%s" % password])
    return ca, p12, password


def pe_files(folder):
    found = []
    for path in sorted(folder.rglob("*")):
        if path.is_file():
            with open(path, "rb") as f:
                head = f.read(2)
            if head == b"MZ":
                found.append(path)
    return found


def unsigned_among(osslsigncode, ca, files, root):
    """The files that do not verify against ca, signed by our signer."""
    bad = []
    for path in files:
        proc = subprocess.run([osslsigncode, "verify", "-CAfile", str(ca), "-in", str(path)],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True,
                              timeout=pkgtest.TOOL_TIMEOUT_S)
        if (proc.returncode != 0 or "Signature verification: ok" not in proc.stdout
                or SIGNER_CN not in proc.stdout):
            bad.append(str(path.relative_to(root)))
    return bad


def extract(archive, into):
    pkgtest.run(["7zz", "x", "-y", "-o%s" % into, archive])
    return into


def check_signed(args, ca, out):
    made = outputs_in(args, out)
    payload = extract(made["installer"], out / "x-installer")
    payload_pe = pe_files(payload)
    names = {p.name.lower() for p in payload_pe}
    for name in ("tolvane-pack.exe", "desinstalar.exe", "system.dll", "nsdialogs.dll"):
        check(name in names, "the installer's payload holds no %s: %s" % (name, sorted(names)))
    uninstaller = next(p for p in payload_pe if p.name.lower() == "desinstalar.exe")
    inner = extract(uninstaller, out / "x-uninstaller")
    inner_pe = pe_files(inner)
    with zipfile.ZipFile(made["zip"]) as z:
        z.extractall(out / "x-zip")
    zip_pe = pe_files(out / "x-zip")
    check(any(p.name == "tolvane-pack.exe" for p in zip_pe), "the portable ZIP holds no exe")
    everything = [made["installer"]] + payload_pe + inner_pe + zip_pe
    bad = unsigned_among(args.osslsigncode, ca, everything, out)
    check(not bad, "not signed by the test's certificate: %s" % ", ".join(bad))
    pkgtest.run(["sha256sum", "--check", "--strict", made["sums"].name], cwd=out)
    print("signed and verified: the installer, %d PE files in its payload (%s), %d in the "
          "uninstaller, %d in the portable ZIP; the sums match"
          % (len(payload_pe), ", ".join(p.name for p in payload_pe), len(inner_pe),
             len(zip_pe)))
    return len(everything)


def check_refused(args, p12, password, out, why, says):
    """A password file that does not open p12: the step fails, says why
    (`says`, and the file's name), and leaves no download."""
    rc, log, _ = package(args, out, ["-DOSSLSIGNCODE=%s" % args.osslsigncode,
                                     "-DNSIS_PLUGINS=%s" % args.nsis_plugins,
                                     "-DSIGN_PKCS12=%s" % p12,
                                     "-DSIGN_PASSWORD_FILE=%s" % password])
    check(rc != 0, "%s: the packaging step succeeded" % why)
    # CMake wraps its messages' lines.
    text = " ".join(log.split())
    check(says in text and str(password) in text,
          "%s: the step's message does not say %r of %s:\n%s" % (why, says, password, log))
    check(PASSWORD not in log, "%s: the step's output shows the password" % why)
    left = [p.name for p in outputs_in(args, out).values() if p.exists()]
    left += ["dist"] if (out / "dist").exists() else []
    check(not left, "%s: the failed step left %s" % (why, left))
    at = text.find(says)
    print("%s: refused, with: ...%s..." % (why, text[max(0, at - 120):at + 120]))


def signed(args):
    pkgtest.require_tools("openssl", "7zz", "sha256sum")
    check(args.osslsigncode and os.path.isfile(args.osslsigncode),
          "osslsigncode is not installed (Debian: osslsigncode): %s" % args.osslsigncode)
    check(args.nsis_plugins and os.path.isdir(args.nsis_plugins),
          "no NSIS plugins at %s" % args.nsis_plugins)
    ca, p12, password = make_certificate(args.work / "certificate")
    out = args.work / "signed"
    rc, log, seconds = package(args, out, ["-DOSSLSIGNCODE=%s" % args.osslsigncode,
                                           "-DNSIS_PLUGINS=%s" % args.nsis_plugins,
                                           "-DSIGN_PKCS12=%s" % p12,
                                           "-DSIGN_PASSWORD_FILE=%s" % password])
    check(rc == 0, "the signed packaging step failed:\n" + log)
    check(PASSWORD not in log, "the step's output shows the password")
    count = check_signed(args, ca, out)
    print("the signed step took %.1f s; %d signatures verified" % (seconds, count))

    wrong = args.work / "certificate" / "wrong-password.txt"
    wrong.write_text("not the password\n")
    check_refused(args, p12, wrong, args.work / "wrong", "a wrong password",
                  "does not open TOLVANE_SIGN_PKCS12")
    check_refused(args, p12, args.work / "certificate" / "missing.txt", args.work / "wrong",
                  "a password file that is not there", "which is not a file")
    shutil.rmtree(args.work)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("mode", choices=["same-bytes", "signed"])
    p.add_argument("--cmake", required=True)
    p.add_argument("--script", required=True)
    p.add_argument("--installer", required=True, type=pathlib.Path)
    p.add_argument("--portable-zip", required=True, type=pathlib.Path)
    p.add_argument("--sums", required=True, type=pathlib.Path)
    p.add_argument("--dist-name", required=True)
    p.add_argument("--work", required=True, type=pathlib.Path)
    p.add_argument("--osslsigncode")
    p.add_argument("--nsis-plugins")
    argv = sys.argv[1:]
    split = argv.index("--") if "--" in argv else len(argv)
    args = p.parse_args(argv[:split])
    args.package_args = argv[split + 1:]
    if args.work.exists():
        shutil.rmtree(args.work)
    args.work.mkdir(parents=True)
    pkgtest.main(lambda: same_bytes(args) if args.mode == "same-bytes" else signed(args))


if __name__ == "__main__":
    main()
