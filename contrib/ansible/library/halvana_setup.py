#!/usr/bin/python
# -*- coding: utf-8 -*-
# Installs a Halvana update package into a Windows 3.1 machine kept in host folders, unattended.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
---
module: halvana_setup
short_description: Install a Halvana update package into a Windows 3.1 machine
description:
  - Runs the setup program of a Halvana update package unattended, with its script front end,
    against a Windows 3.1 machine kept in host folders, which is a machine file, a Wine prefix
    or a DOSBox configuration.
  - Changes nothing when the client's database already carries the package's version (the
    package's C(DbVersion) and C(VersionString), compared with the version record and version
    text of the client's C(IDB\MAIN.IDX)).
  - Reports C(changed) when the run installed files. Fails on every exit status of the setup
    but 0, with the setup's summary line as the message.
  - In check mode the package is checked with C(mkpackage --check) and nothing is written.
version_added: "1.0.0"
options:
  machine:
    description:
      - The machine, as C(SETUP_MACHINE) names it, on the host that runs the module.
      - A machine file, a Wine prefix (a folder with C(dosdevices/)) or a DOSBox configuration
        (a file with an C([autoexec]) section).
    type: path
    required: true
  package:
    description:
      - A setup program that carries its package.
      - With I(setup), an install file that I(setup) reads with its option C(-X).
    type: path
    required: true
  setup:
    description:
      - The setup program that installs I(package) as an install file.
    type: path
  dest:
    description:
      - The client's folder on the machine, a DOS path such as C(D:\HALVANA).
      - The setup then runs with C(-P) and neither searches for the client nor shows its
        welcome dialog. Without it the setup finds the client itself.
    type: str
  answers:
    description:
      - An answers file for the setup's script front end (C(SETUP_ANSWERS)). Without it every
        dialog takes its unattended default.
    type: path
  tools_dir:
    description:
      - The folder that holds C(mkpackage) and C(idbtool). Without it they are looked up on the
        search path.
    type: path
  timeout:
    description:
      - Seconds the setup may run before it is stopped and the task fails.
    type: int
    default: 600
notes:
  - The setup's command line is its arguments joined by blanks, so I(package) (with I(setup))
    and I(dest) cannot hold a blank.
  - Supports check mode.
author:
  - The nuvsetup developers
"""

EXAMPLES = r"""
- name: Install the update into the client that the setup finds on the machine
  halvana_setup:
    machine: /srv/win31/machine.ini
    package: /srv/updates/HALV26.EXE

- name: Install into a Wine prefix's client at a known folder
  halvana_setup:
    machine: /home/kim/.wine
    package: /srv/updates/halv26.pkg
    setup: /usr/local/bin/SETUP
    dest: 'D:\HALVANA'

- name: One package into several machines on one host
  halvana_setup:
    machine: "{{ item }}"
    package: /srv/updates/HALV26.EXE
  loop:
    - /srv/win31/machine.ini
    - /home/kim/.wine
    - /home/kim/dos/dosbox.conf
"""

RETURN = r"""
status:
  description: The setup's exit status (the transcript's end event); absent when it did not run.
  returned: when the setup ran
  type: int
  sample: 0
code:
  description: The fatal error code the run reported, 0 for none.
  returned: when the setup ran
  type: int
  sample: 0
reason:
  description: The end event's reason.
  returned: when the setup ran
  type: str
summary:
  description: The setup's summary line from its standard error.
  returned: when the setup ran
  type: str
installed:
  description: The files the copy dialog showed being installed, in order.
  returned: when the setup ran
  type: list
  elements: str
  sample: ['C:\HALVANA\README.TXT']
log:
  description: The lines of the update.log the run wrote.
  returned: when the setup ran and its log was found
  type: list
  elements: str
dest:
  description: The client's folder on the machine, when it is known.
  returned: when known
  type: str
  sample: 'C:\HALVANA'
version:
  description: The package's version, C(DbVersion) as major and minor and C(VersionString).
  returned: always
  type: dict
  sample: {"major": 110, "minor": 38, "text": "2.6"}
client_version:
  description: The client database's version record (major, minor) and text before the run.
  returned: when the client's database was read
  type: dict
check:
  description: What C(mkpackage --check) printed.
  returned: in check mode
  type: str
"""

import json
import os
import shutil
import subprocess
import tempfile
import time

from ansible.module_utils.basic import AnsibleModule


def run(argv, env=None, timeout=None):
    """Runs a program; returns (exit status, standard output, standard error)."""
    done = subprocess.run(
        argv,
        stdin=subprocess.DEVNULL,
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        env=env,
        timeout=timeout,
    )
    return (
        done.returncode,
        done.stdout.decode("utf-8", "replace"),
        done.stderr.decode("utf-8", "replace"),
    )


def last_line(text):
    lines = [line for line in text.splitlines() if line.strip()]
    return lines[-1] if lines else ""


def unquote(text):
    """A quoted text of mkpackage --list: \\n \\r \\t \\\\ \\" and \\xHH escapes."""
    text = text.strip()
    if len(text) < 2 or text[0] != '"' or text[-1] != '"':
        return text
    body, out, i = text[1:-1], [], 0
    simple = {"n": "\n", "r": "\r", "t": "\t", "\\": "\\", '"': '"'}
    while i < len(body):
        c = body[i]
        if c == "\\" and i + 1 < len(body):
            nxt = body[i + 1]
            if nxt in simple:
                out.append(simple[nxt])
                i += 2
                continue
            if nxt == "x" and i + 3 < len(body):
                out.append(chr(int(body[i + 2 : i + 4], 16)))
                i += 4
                continue
        out.append(c)
        i += 1
    return "".join(out)


def package_version(module, mkpackage, package):
    # A package with a damaged member still lists its setup-info block (exit 1): the setup
    # itself then reports what is wrong, and that report is the task's message.
    rc, out, err = run([mkpackage, "--list", package])
    if rc != 0 and not any(line.startswith("DbVersion ") for line in out.splitlines()):
        module.fail_json(msg="the package cannot be read: " + last_line(err or out))
    word, text = 0, ""
    for line in out.splitlines():
        if line.startswith("DbVersion "):
            word = int(line.split()[1], 0)
        elif line.startswith("VersionString "):
            text = unquote(line[len("VersionString ") :])
    return {"word": word, "major": word & 0xFF, "minor": word >> 8, "text": text}


def client_state(idbtool, env, folder):
    """What idbtool client reads of the client at folder (WIN.INI's AppPath when None)."""
    argv = [idbtool, "client"] + (["--folder", folder] if folder else [])
    rc, out, _ = run(argv, env=env)
    state = {}
    for line in out.splitlines():
        key, _, value = line.partition(" ")
        if key == "version" and value != "none":
            major, minor = value.split()
            state["major"], state["minor"] = int(major, 0), int(minor, 0)
        elif key in ("folder", "host", "text"):
            state[key] = value
    state["database"] = rc == 0
    return state


def carries(version, client):
    """The client's database already holds what the package would stamp into it."""
    if not client.get("database") or (version["word"] == 0 and not version["text"]):
        return False
    if version["word"] != 0 and (client.get("major"), client.get("minor")) != (
        version["major"],
        version["minor"],
    ):
        return False
    return not version["text"] or client.get("text") == version["text"]


def read_transcript(path):
    events = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as stream:
            for line in stream:
                if line.strip():
                    events.append(json.loads(line))
    return events


def find_log(host_folder, since):
    """update.log in a host folder (any case), when this run wrote it."""
    if not host_folder or not os.path.isdir(host_folder):
        return None
    for name in sorted(os.listdir(host_folder)):
        path = os.path.join(host_folder, name)
        if name.lower() == "update.log" and os.path.isfile(path) and os.path.getmtime(path) >= since:
            with open(path, "rb") as stream:
                return stream.read().decode("cp1252", "replace").splitlines()
    return None


def main():
    module = AnsibleModule(
        argument_spec=dict(
            machine=dict(type="path", required=True),
            package=dict(type="path", required=True),
            setup=dict(type="path"),
            dest=dict(type="str"),
            answers=dict(type="path"),
            tools_dir=dict(type="path"),
            timeout=dict(type="int", default=600),
        ),
        supports_check_mode=True,
    )
    p = module.params
    dirs = [p["tools_dir"]] if p["tools_dir"] else []
    mkpackage = module.get_bin_path("mkpackage", required=True, opt_dirs=dirs)
    idbtool = module.get_bin_path("idbtool", required=True, opt_dirs=dirs)
    for name in ("machine", "package", "setup", "answers"):
        if p[name] and not os.path.exists(p[name]):
            module.fail_json(msg="%s %s does not exist" % (name, p[name]))
    for name in ("dest",) + (("package",) if p["setup"] else ()):
        if p[name] and (" " in p[name] or "\t" in p[name]):
            module.fail_json(msg="%s cannot hold a blank on the setup's command line" % name)

    env = dict(os.environ)
    for variable in ("SETUP_ANSWERS", "SETUP_TRANSCRIPT", "SETUP_SNAPSHOTS", "SETUP_UI"):
        env.pop(variable, None)
    env["SETUP_MACHINE"] = p["machine"]

    version = package_version(module, mkpackage, p["package"])
    result = dict(changed=False, version=dict(major=version["major"], minor=version["minor"], text=version["text"]))
    client = client_state(idbtool, env, p["dest"])
    if client.get("folder"):
        result["dest"] = client["folder"]
    if client.get("database"):
        result["client_version"] = dict(
            major=client.get("major"), minor=client.get("minor"), text=client.get("text", "")
        )

    if module.check_mode:
        rc, out, err = run([mkpackage, "--check", p["package"]])
        result["check"] = out + err
        if rc != 0:
            faults = [line for line in (out + err).splitlines() if line.strip()]
            module.fail_json(msg="; ".join(faults) or "mkpackage --check failed", **result)
        result["changed"] = not carries(version, client)
        module.exit_json(**result)

    if carries(version, client):
        result["msg"] = "the client already carries the package's version"
        module.exit_json(**result)

    work = tempfile.mkdtemp(prefix="halvana-setup-")
    try:
        transcript = os.path.join(work, "run.jsonl")
        env["SETUP_UI"] = "script"
        env["SETUP_TRANSCRIPT"] = transcript
        if p["answers"]:
            env["SETUP_ANSWERS"] = p["answers"]
        argv = [p["setup"], "-X", p["package"]] if p["setup"] else [p["package"]]
        if p["dest"]:
            argv += ["-P", p["dest"]]
        started = time.time() - 2  # DOS times and some file systems keep whole seconds
        try:
            rc, out, err = run(argv, env=env, timeout=p["timeout"])
        except subprocess.TimeoutExpired:
            module.fail_json(msg="the setup did not end within %d seconds" % p["timeout"], **result)
        try:
            events = read_transcript(transcript)
        except ValueError as error:
            module.fail_json(msg="the setup's transcript cannot be read: %s" % error, **result)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    end = events[-1] if events and events[-1].get("event") == "end" else {}
    status = end.get("status", rc)
    result.update(
        status=status,
        code=end.get("code", 0),
        reason=end.get("reason", ""),
        summary=last_line(err),
        stderr=err,
    )
    installed = []
    for event in events:
        if event.get("event") == "text" and event.get("control") == 503 and event.get("id") in (200, 220):
            if event.get("text") not in installed:
                installed.append(event.get("text"))
    result["installed"] = installed

    after = client_state(idbtool, env, p["dest"])
    if after.get("folder"):
        result["dest"] = after["folder"]
    log = find_log(after.get("host"), started)
    if log is None:
        log = find_log(client_state(idbtool, env, "C:\\").get("host"), started)
    if log is not None:
        result["log"] = log
    result["changed"] = bool(installed) or "Installing files" in (log or [])

    if status != 0:
        module.fail_json(msg=result["summary"] or "the setup ended with %d" % status, **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
