#!/usr/bin/env python3
"""The station key's faults, one row each, as a station owner meets them:
a secret key others may read, a public key of another key pair, a lost
secret key, a lost public key, and a signed report shown under another
name. Each row starts from a fresh working folder with a good key pair,
spoils it, runs one program and checks its exit code, what it says, and
which files exist afterwards.

usage: check_key_faults.py REPORT VERIFY KEYS MAKE_WORKDIR SCRATCH CERTIFICATES(ON|OFF)
KT42R_NO_FILE_MODES=1 leaves out the rows that need POSIX file modes.
"""
import os
import re
import shutil
import subprocess
import sys

report, verify, keys, make_workdir, scratch, certificates = sys.argv[1:7]
modes = os.environ.get("KT42R_NO_FILE_MODES", "0") == "0"
failures = []


def fail(message):
    failures.append(message)
    print("FAIL:", message, file=sys.stderr)


def run(*args):
    return subprocess.run(list(args), capture_output=True, text=True)


def sign_report(work, out, fmt="csv", machine="QX01"):
    return run(report, "--workdir", work, "--machine", machine, "--from", "2023-12-31", "--to", "2024-03-06",
               "--now", "2024-03-08 09:05:07", "--format", fmt, "--output", out, "--sign")


def key_id(pub_path):
    first = open(pub_path).readline().split()
    return first[-1] if first else "?"


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Folder:
    """A working folder with the fixture's machines and a good key pair."""

    def __init__(self, name):
        self.dir = os.path.join(scratch, name)
        self.work = os.path.join(self.dir, "work")
        self.out = os.path.join(self.dir, "out")
        os.makedirs(self.out)
        if subprocess.run([make_workdir, self.work]).returncode != 0:
            sys.exit("cannot write the workdir")
        if run(keys, "--workdir", self.work, "init").returncode != 0:
            sys.exit("kt42r-keys init fails on an empty folder")
        self.pub = os.path.join(self.work, "station.pub")
        self.key = os.path.join(self.work, "station.key")
        self.id = key_id(self.pub)

    def output(self, name):
        return os.path.join(self.out, name)


def other_public_key():
    other = os.path.join(scratch, "other")
    if not os.path.exists(os.path.join(other, "station.pub")):
        os.makedirs(other, exist_ok=True)
        run(keys, "--workdir", other, "init")
    return os.path.join(other, "station.pub")


# Each row: (name, spoil(folder), act(folder) -> CompletedProcess, exit code,
# words the output must hold, check(folder) -> list of faults in the files).
def no_output(name):
    def check(f):
        return [f"{p} was left behind" for p in (f.output(name), f.output(name) + ".minisig")
                if os.path.exists(p)] + [f"{p} left behind" for p in os.listdir(f.out) if ".tmp" in p]
    return check


def readable_key(f):
    os.chmod(f.key, 0o644)


def foreign_pub(f):
    shutil.copy(other_public_key(), f.pub)


def lose_key(f):
    f.old_pub = read(f.pub)
    os.remove(f.key)


def lose_pub(f):
    f.old_pub = read(f.pub)
    os.remove(f.pub)


def key_kept_and_no_output(name):
    def check(f):
        faults = no_output(name)(f)
        if os.path.exists(f.key):
            faults.append("a new station.key was made in place of the lost one")
        if read(f.pub) != f.old_pub:
            faults.append("the published station.pub was overwritten")
        return faults
    return check


def pub_rebuilt(f):
    faults = []
    if not os.path.exists(f.pub) or read(f.pub) != f.old_pub:
        faults.append("station.pub is not rebuilt as it was")
    return faults


def new_key_made(f):
    faults = []
    if not os.path.exists(f.key) or not os.path.exists(f.pub) or key_id(f.pub) == f.id:
        faults.append("no new key pair")
    old = os.path.join(f.work, f"station-{f.id}.pub")
    if not os.path.exists(old) or read(old) != f.old_pub:
        faults.append(f"the old public key is not kept as {old}")
    return faults


def signed_then_renamed(f):
    if sign_report(f.work, f.output("QX01.csv")).returncode != 0:
        fail("cannot sign the report the rename rows start from")
    for suffix in ("", ".minisig"):
        os.rename(f.output("QX01.csv") + suffix, f.output("QE08.csv") + suffix)


def signed_folder(f):
    sub = os.path.join(f.out, "march")
    os.makedirs(sub)
    for name in ("a.csv", "b.json"):
        if sign_report(f.work, os.path.join(sub, name), name[2:]).returncode != 0:
            fail(f"cannot sign {name} for the folder row")
    with open(os.path.join(sub, "b.json"), "ab") as b:
        b.write(b" ")
    shutil.copy(os.path.join(sub, "a.csv"), os.path.join(f.out, "unsigned.csv"))


def nothing(f):
    pass


def no_files_check(f):
    return []


ROWS = [
    ("readable secret key, csv", readable_key, lambda f: sign_report(f.work, f.output("r.csv")), 1,
     ["may be read by others"], no_output("r.csv")),
    ("public key of another pair: show", foreign_pub, lambda f: run(keys, "--workdir", f.work, "show"), 1,
     ["does not match"], no_files_check),
    ("public key of another pair: sign", foreign_pub, lambda f: sign_report(f.work, f.output("m.csv")), 1,
     ["does not match"], no_output("m.csv")),
    ("lost secret key: sign", lose_key, lambda f: sign_report(f.work, f.output("l.csv")), 1,
     ["station.key is missing", "kt42r-keys init --new-key", "does not verify"], key_kept_and_no_output("l.csv")),
    ("lost secret key: init", lose_key, lambda f: run(keys, "--workdir", f.work, "init"), 1,
     ["station.key is missing", "kt42r-keys init --new-key"], key_kept_and_no_output("none")),
    ("lost secret key: init --new-key", lose_key, lambda f: run(keys, "--workdir", f.work, "init", "--new-key"), 0,
     ["new key", "does not verify"], new_key_made),
    ("lost public key: init rebuilds it", lose_pub, lambda f: run(keys, "--workdir", f.work, "init"), 0,
     ["rebuilt"], pub_rebuilt),
    ("renamed report", signed_then_renamed, lambda f: run(verify, f.output("QE08.csv"), "--pub", f.pub), 1,
     ["RENAMED", 'signed as "QX01.csv"', "machine:QX01", "file:QX01.csv"], no_files_check),
    ("renamed report, accepted", signed_then_renamed,
     lambda f: run(verify, f.output("QE08.csv"), "--pub", f.pub, "--accept-renamed"), 0,
     ["GOOD SIGNATURE key", 'signed as "QX01.csv"', "trusted comment: kt42r report\tmachine:QX01"],
     no_files_check),
    ("a folder of reports", signed_folder, lambda f: run(verify, f.out, "--pub", f.pub), 1,
     ["march/a.csv: GOOD SIGNATURE key", "march/b.json: BAD SIGNATURE", "2 signed files: 1 good, 1 bad"],
     no_files_check),
]
if certificates == "ON":
    ROWS += [
        ("readable secret key, certificate", readable_key,
         lambda f: sign_report(f.work, f.output("c.pdf"), "certificate", "QE08"), 1,
         ["may be read by others"], no_output("c.pdf")),
        ("lost secret key, certificate", lose_key,
         lambda f: sign_report(f.work, f.output("c.pdf"), "certificate", "QE08"), 1,
         ["station.key is missing"], key_kept_and_no_output("c.pdf")),
    ]

shutil.rmtree(scratch, ignore_errors=True)
os.makedirs(scratch)
for number, (name, spoil, act, want_code, words, check) in enumerate(ROWS):
    if spoil is readable_key and not modes:
        continue
    f = Folder(f"row{number}")
    spoil(f)
    r = act(f)
    said = r.stdout + r.stderr
    if r.returncode != want_code:
        fail(f"{name}: exit {r.returncode}, not {want_code}: {said!r}")
    for word in words:
        word = word.replace("{id}", f.id)
        if word not in said:
            fail(f"{name}: does not say {word!r}: {said!r}")
    for fault in check(f):
        fail(f"{name}: {fault}")

# The key id that kt42r-verify names is the one that checked the file.
f = Folder("id")
sign_report(f.work, f.output("x.csv"))
said = run(verify, f.output("x.csv"), "--pub", f.pub).stdout
if not re.match(rf"GOOD SIGNATURE key {f.id}\ntrusted comment: kt42r report\tmachine:QX01\t.*\tfile:x.csv\n$", said):
    fail(f"verify of a good report says {said!r}")

if failures:
    sys.exit(f"{len(failures)} check(s) failed")
print("key faults: all checks passed")
