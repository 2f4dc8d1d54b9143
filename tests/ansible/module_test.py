#!/usr/bin/env python3
"""The Ansible module, run by ansible-playbook against localhost on machines made here.

  module_test.py CASE --setup SETUP --mkpackage MKPACKAGE --idbtool IDBTOOL --contrib DIR

CASE is one of: install (a first run changed, a second ok and not changed, several machines
of each kind from the example playbook), failure (a damaged package fails with the setup's
summary as the message), check (check mode writes nothing). Exit 0 passed, 1 failed, 77
skipped because the build lacks a feature the case needs (the line says which).
"""
import argparse
import hashlib
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77
HERE = os.path.dirname(os.path.abspath(__file__))
VERSION_GID = "0x14000006"
VERSION_TEXT_GID = "0x14000044"


class Failure(Exception):
    pass


def expect(condition, what):
    if not condition:
        raise Failure(what)


def run(argv, env=None, cwd=None):
    return subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, env=env, cwd=cwd, text=True)


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", newline="") as stream:
        stream.write(text)


class Fixture:
    def __init__(self, args, root):
        self.args = args
        self.root = root

    # --- machines -------------------------------------------------------------------------

    def windows(self, folder, win="WIN.INI", system="SYSTEM.INI", app_path=None):
        os.makedirs(os.path.join(folder, "SYSTEM"), exist_ok=True)
        os.makedirs(os.path.join(folder, "TEMP"), exist_ok=True)
        vuro = "\r\n[VURO]\r\nAppPath=%s\r\n" % app_path if app_path else ""
        write(os.path.join(folder, win), "[windows]\r\nload=\r\nrun=\r\n" + vuro)
        write(os.path.join(folder, system), "[boot]\r\nshell=progman.exe\r\n")

    def client(self, folder, major=0x6D, minor=0x26, text="Halvana 2.5"):
        """An installed client: the program file and a main database with its version."""
        os.makedirs(os.path.join(folder, "IDB"), exist_ok=True)
        write(os.path.join(folder, "VURO.EXE"), "MZ client")
        database = os.path.join(folder, "IDB", "MAIN.IDX")
        record = os.path.join(self.root, "version.bin")
        with open(record, "wb") as stream:
            stream.write(bytes([0, major, minor]))
        env = dict(os.environ)
        env.pop("SETUP_MACHINE", None)
        for argv in ([self.args.idbtool, "create", database, "--force"],
                     [self.args.idbtool, "put", database, VERSION_GID, "--from-file", record],
                     [self.args.idbtool, "put", database, VERSION_TEXT_GID, "--text", text,
                      "--type", "t"]):
            done = run(argv, env=env)
            expect(done.returncode == 0, "idbtool: %s" % done.stderr)

    def machine_file(self, name, app_path=None):
        folder = os.path.join(self.root, name)
        self.windows(os.path.join(folder, "drive_c", "WINDOWS"), app_path=app_path)
        self.client(os.path.join(folder, "drive_c", "HALVANA"))
        write(os.path.join(folder, "machine.ini"), "[drives]\nC = fixed, drive_c\n")
        return os.path.join(folder, "machine.ini"), os.path.join(folder, "drive_c", "HALVANA")

    def wine_prefix(self, name):
        prefix = os.path.join(self.root, name)
        os.makedirs(os.path.join(prefix, "dosdevices"))
        self.windows(os.path.join(prefix, "drive_c", "windows"), "win.ini", "system.ini")
        self.client(os.path.join(prefix, "drive_c", "halvana"))
        os.symlink("../drive_c", os.path.join(prefix, "dosdevices", "c:"))
        os.symlink("/", os.path.join(prefix, "dosdevices", "z:"))
        write(os.path.join(prefix, "system.reg"), "WINE REGISTRY Version 2\n\n")
        return prefix, os.path.join(prefix, "drive_c", "halvana")

    def dosbox(self, name):
        folder = os.path.join(self.root, name)
        self.windows(os.path.join(folder, "c", "WINDOWS"))
        self.client(os.path.join(folder, "c", "HALVANA"))
        write(os.path.join(folder, "dosbox.conf"),
              "[dosbox]\nmemsize=16\n\n[autoexec]\nmount c c\nc:\nwin\n")
        return os.path.join(folder, "dosbox.conf"), os.path.join(folder, "c", "HALVANA")

    def version_of(self, machine, folder=None):
        env = dict(os.environ, SETUP_MACHINE=machine)
        argv = [self.args.idbtool, "client"] + (["--folder", folder] if folder else [])
        done = run(argv, env=env)
        match = re.search(r"^version (\S+) (\S+)$", done.stdout, re.M)
        return (int(match.group(1), 0), int(match.group(2), 0)) if match else None

    # --- packages -------------------------------------------------------------------------

    def package(self, damaged=False):
        folder = os.path.join(self.root, "package")
        readme = "".join("Line %d of the update's readme.\r\n" % i for i in range(200))
        write(os.path.join(folder, "readme.txt"), readme)
        write(os.path.join(folder, "update.man"),
              "[setup]\nVersionString = 2.6\nDbVersion = 0x266E\nAcceptedDbVersions = 0x6D\n\n"
              "[member]\nname = README.TXT\nsource = readme.txt\n")
        manifest = os.path.join(folder, "update.man")
        program = os.path.join(folder, "HALV26")
        done = run([self.args.mkpackage, manifest, "--attach", self.args.setup, "-o", program])
        expect(done.returncode == 0, "mkpackage: %s" % done.stderr)
        install = os.path.join(folder, "halv26.pkg")
        done = run([self.args.mkpackage, manifest, "-o", install])
        expect(done.returncode == 0, "mkpackage: %s" % done.stderr)
        if damaged:
            listing = run([self.args.mkpackage, "--list", install]).stdout
            match = re.search(r'"README.TXT" offset (\d+) stored (\d+)', listing)
            expect(match is not None, "no member in the listing:\n" + listing)
            at = int(match.group(1)) + int(match.group(2)) // 2
            with open(install, "r+b") as stream:
                stream.seek(at)
                byte = stream.read(1)
                stream.seek(at)
                stream.write(bytes([byte[0] ^ 0xFF]))
        return program, install

    # --- ansible --------------------------------------------------------------------------

    def playbook(self, playbook, extra, check=False):
        env = dict(os.environ)
        env["ANSIBLE_LIBRARY"] = os.path.join(self.args.contrib, "library")
        env["ANSIBLE_LOCAL_TEMP"] = os.path.join(self.root, "ansible-tmp")
        env["ANSIBLE_REMOTE_TEMP"] = os.path.join(self.root, "ansible-remote-tmp")
        env["ANSIBLE_NOCOLOR"] = "1"
        env["ANSIBLE_RETRY_FILES_ENABLED"] = "0"
        env["ANSIBLE_PYTHON_INTERPRETER"] = "auto_silent"
        for variable in list(env):
            if variable.startswith("SETUP_"):
                del env[variable]
        extra = dict(extra, tools_dir=os.path.dirname(self.args.mkpackage))
        argv = ["ansible-playbook", "-i", "localhost,", "-c", "local", playbook,
                "-e", json.dumps(extra)] + (["--check"] if check else [])
        return run(argv, env=env, cwd=self.root)

    def one(self, check=False, **options):
        out = os.path.join(self.root, "outcome.json")
        if os.path.exists(out):
            os.remove(out)
        done = self.playbook(os.path.join(HERE, "one.yml"), dict(options, out=out), check)
        expect(done.returncode == 0 and os.path.exists(out),
               "ansible-playbook: %s%s" % (done.stdout, done.stderr))
        with open(out) as stream:
            return json.load(stream)


def tree(folder):
    """Every path under folder with its kind, size, time and content."""
    state = {}
    for base, dirs, files in os.walk(folder):
        for name in dirs + files:
            path = os.path.join(base, name)
            info = os.lstat(path)
            digest = ""
            if os.path.isfile(path) and not os.path.islink(path):
                with open(path, "rb") as stream:
                    digest = hashlib.sha256(stream.read()).hexdigest()
            state[os.path.relpath(path, folder)] = (info.st_mode, info.st_size, info.st_mtime_ns,
                                                    digest)
    return state


def recap_changed(output):
    match = re.search(r"localhost\s*:\s*ok=\d+\s+changed=(\d+)\s+unreachable=0\s+failed=(\d+)",
                      output)
    expect(match is not None, "no recap in:\n" + output)
    return int(match.group(1)), int(match.group(2))


def missing_features(fx):
    missing = []
    if "--check" not in run([fx.args.mkpackage, "--help"]).stdout:
        missing.append("mkpackage --check")
    # A setup without a package ends at once; its transcript's last event tells.
    machine, _ = fx.machine_file("probe")
    transcript = os.path.join(fx.root, "probe.jsonl")
    env = dict(os.environ, SETUP_MACHINE=machine, SETUP_UI="script", SETUP_TRANSCRIPT=transcript)
    env.pop("SETUP_ANSWERS", None)
    run([fx.args.setup], env=env)
    last = {}
    if os.path.exists(transcript):
        with open(transcript) as stream:
            lines = [line for line in stream if line.strip()]
        last = json.loads(lines[-1]) if lines else {}
    if last.get("event") != "end":
        missing.append("the transcript's end event and the summary line")
    return missing


def case_install(fx):
    done = run(["ansible-doc", "-M", os.path.join(fx.args.contrib, "library"), "halvana_setup"])
    expect(done.returncode == 0 and "OPTIONS" in done.stdout,
           "the module's documentation does not parse: " + done.stderr)
    program, _ = fx.package()
    machines = [fx.machine_file("plain", app_path="C:\\HALVANA"), fx.wine_prefix("wine"),
                fx.dosbox("dosbox")]
    example = os.path.join(fx.args.contrib, "install-update.yml")

    done = fx.playbook(example, dict(machines=[m for m, _ in machines], package=program))
    expect(done.returncode == 0, "first run failed:\n" + done.stdout + done.stderr)
    expect(recap_changed(done.stdout) == (1, 0), "first run not changed:\n" + done.stdout)
    times = {}
    for machine, client in machines:
        readme = os.path.join(client, "README.TXT")
        expect(os.path.exists(readme), "nothing installed into " + client)
        expect(fx.version_of(machine) == (0x6E, 0x26),
               "version not stamped in " + machine)
        times[readme] = os.stat(readme).st_mtime_ns

    done = fx.playbook(example, dict(machines=[m for m, _ in machines], package=program))
    expect(done.returncode == 0, "second run failed:\n" + done.stdout + done.stderr)
    expect(recap_changed(done.stdout) == (0, 0), "second run changed:\n" + done.stdout)
    for readme, mtime in times.items():
        expect(os.stat(readme).st_mtime_ns == mtime, "second run wrote " + readme)

    # One run in detail: a fresh machine, the destination given.
    machine, client = fx.machine_file("detail")
    first = fx.one(machine=machine, package=program, dest="C:\\HALVANA")
    expect(not first.get("failed") and first["changed"], "first run: %s" % first)
    expect(first["status"] == 0 and first["dest"] == "C:\\HALVANA", "first run: %s" % first)
    expect("C:\\HALVANA\\README.TXT" in first["installed"], "installed: %s" % first["installed"])
    expect("Installing files" in first.get("log", []), "log: %s" % first.get("log"))
    expect(first["client_version"]["major"] == 0x6D, "client before: %s" % first)
    second = fx.one(machine=machine, package=program, dest="C:\\HALVANA")
    expect(not second.get("failed") and not second["changed"], "second run: %s" % second)
    expect("already carries" in second["msg"] and "status" not in second, "second: %s" % second)


def case_failure(fx):
    _, install = fx.package(damaged=True)
    machine, client = fx.machine_file("damaged", app_path="C:\\HALVANA")
    outcome = fx.one(machine=machine, package=install, setup=fx.args.setup)
    expect(outcome.get("failed"), "a damaged package did not fail: %s" % outcome)
    expect(outcome["status"] == 1 and outcome["code"] != 0, "status: %s" % outcome)
    summary = [line for line in outcome["stderr"].splitlines() if line.strip()][-1]
    expect(outcome["msg"] == summary == outcome["summary"], "msg: %r, stderr: %r"
           % (outcome["msg"], outcome["stderr"]))
    expect(fx.version_of(machine) == (0x6D, 0x26), "the version was stamped")


def case_check(fx):
    program, install = fx.package()
    machine, client = fx.machine_file("checked", app_path="C:\\HALVANA")
    folder = os.path.dirname(machine)
    before = tree(folder)
    outcome = fx.one(check=True, machine=machine, package=program)
    expect(not outcome.get("failed") and outcome["changed"], "check mode: %s" % outcome)
    expect(tree(folder) == before, "check mode wrote into the machine")
    expect(not os.path.exists(os.path.join(client, "README.TXT")), "check mode installed")

    _, damaged = Fixture(fx.args, os.path.join(fx.root, "bad")).package(damaged=True)
    outcome = fx.one(check=True, machine=machine, package=damaged, setup=fx.args.setup)
    expect(outcome.get("failed") and outcome["msg"], "a damaged package passed: %s" % outcome)
    expect(tree(folder) == before, "check mode wrote into the machine")


CASES = {"install": (case_install, []), "failure": (case_failure, ["the transcript's end event "
                                                                   "and the summary line"]),
         "check": (case_check, ["mkpackage --check"])}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("case", choices=sorted(CASES))
    for option in ("--setup", "--mkpackage", "--idbtool", "--contrib"):
        parser.add_argument(option, required=True)
    args = parser.parse_args()
    for option in ("setup", "mkpackage", "idbtool", "contrib"):
        setattr(args, option, os.path.abspath(getattr(args, option)))
    if shutil.which("ansible-playbook") is None:
        print("ansible-playbook is missing: scripts/install-deps installs ansible-core")
        return 1
    root = tempfile.mkdtemp(prefix="nuvansible-")
    try:
        fx = Fixture(args, root)
        function, needs = CASES[args.case]
        absent = [feature for feature in missing_features(fx) if feature in needs]
        if absent:
            print("SKIPPED: waits for %s" % ", ".join(absent))
            return SKIPPED
        function(fx)
    except Failure as failure:
        print("FAILED: %s" % failure)
        return 1
    finally:
        if not os.environ.get("NUV_KEEP_TEST_DIRS"):
            shutil.rmtree(root, ignore_errors=True)
    print("passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
