#!/usr/bin/env python3
"""Every command of README.md, run as a reader of it runs it after ./run.sh.

The commands are taken from the page itself: each line of a code block
without a language or marked ``sh``, the ``$`` lines of a ``console`` block,
the ``c``, ``cmake`` and ``python`` snippets, and each inline code span that
starts with a program (corvane, cmake, tshark, ./run.sh, build/..., ...).
``text`` blocks are output and are not run. Every command runs in a folder
of the test's own that stands for the clone (its entries link to the
source tree, build/ to the build folder), with a home and /tmp of its own,
the built programs on PATH and a simulator serving SER1 in the device folder.

By default a command must end with status 0. CHECKS below says where a
command is checked otherwise: started in the background, stopped with
Ctrl-C, run in place of a command that names a placeholder, or left out with
the reason why. A command with a placeholder (FILE, PREFIX, SUBCOMMAND, ...)
of corvane or corvane-sim is a form: its program's help must exist and list
the options it names. Each path build/... that the page names must be made
by the target `programs` that ./run.sh builds, unless BUILT_BY names the
target that makes it. An entry of CHECKS or BUILT_BY that no longer matches
the page fails the test, so that the list stays the page's.

  readme_test.py --source DIR --build DIR [--python-env "A=B C=D"] [--cc CC]
                 [--example-flags FLAGS]
"""

import argparse
import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field

# Programs whose inline code spans are commands.
PROGRAMS = {"./run.sh", "./test.sh", "corvane", "corvane-sim", "Tapora", "tshark", "capinfos", "cmake", "ctest",
            "python3", "man", "cc", "srec_cat", "echo", "printf", "socat", "jq", "source", "sudo"}
PROGRAM_FOLDERS = ("build/", "scripts/", "bench/", "fuzz/", "examples/")
PLACEHOLDER = re.compile(r"^\[?[A-Z]{1,12}(\.\.\.)?\]?$|…")


@dataclass
class Check:
    kind: str = "run"          # run, form, skip, background, interrupt, window, dry, instead, runsh
    status: int = 0            # the exit status a run ends with
    output: str = None         # what standard output holds (stripped), when told
    contains: str = None       # a text standard output must hold
    command: str = None        # instead: the command run in its place
    ready: str = None          # background, interrupt: the text its output shows once ready
    reason: str = ""           # skip: why
    setup: str = None          # a command run first (for files the command reads)
    needs: str = None          # a program without which the check is skipped


SKIP_SUITE = "the test suite itself, of which this test is one"
SKIP_PRESET = "a preset's build and tests: ./test.sh and CI build and run them"

CHECKS = {
    "./run.sh": Check("runsh"),
    "DISPLAY= WAYLAND_DISPLAY= ./run.sh --iso15693": Check("runsh"),
    "./run.sh --iso15693": Check("runsh"),
    "./test.sh": Check("skip", reason=SKIP_SUITE),
    "./test.sh --user-pass": Check("skip", reason=SKIP_SUITE),
    "./test.sh --tsan": Check("skip", reason=SKIP_SUITE),
    "CORVANE_TSAN=1 ./test.sh": Check("skip", reason=SKIP_SUITE),
    "scripts/failed-tests.sh BUILD": Check("instead", command="scripts/failed-tests.sh {BUILD}"),
    "cmake --preset default && cmake --build --preset default && ctest --preset default": Check("skip", reason=SKIP_PRESET),
    "cmake --preset asan && cmake --build --preset asan && ctest --preset asan": Check("skip", reason=SKIP_PRESET),
    "cmake --preset tsan && cmake --build --preset tsan && ctest --preset tsan": Check("skip", reason=SKIP_PRESET),
    "cmake --preset fuzz && cmake --build --preset fuzz && ctest --preset fuzz": Check("skip", reason=SKIP_PRESET),
    "cmake --preset deb && cmake --build --preset deb": Check(
        "skip", reason="the tests deb.* make the same packages in a build folder of their own"),
    "sudo apt install ./build-deb/packages/*.deb": Check(
        "skip", reason="installs into the system; the test deb.run runs the unpacked packages instead"),
    "sudo ldconfig": Check("skip", reason="changes the system's loader cache"),
    "ctest -L fuzz": Check("skip", reason=SKIP_SUITE),
    "ctest --preset fuzz": Check("skip", reason=SKIP_PRESET),
    "ctest -L reliability": Check("skip", reason=SKIP_SUITE),
    "ctest -R Readme": Check("skip", reason="this test"),
    "ctest -R '^deb\\.'": Check("skip", reason=SKIP_SUITE),
    "fuzz/run.sh --list": Check("run", contains="fuzz_"),
    "cmake -S . -B out -DCMAKE_BUILD_TYPE=Release": Check(
        "instead", command="cmake -S {SOURCE} -B {W}/out -DCMAKE_BUILD_TYPE=Release"),
    "cmake --install": Check("skip", reason="the command's name; its whole form is run where the page gives it"),
    "cmake --install build --prefix /usr": Check("instead", command="DESTDIR={W}/destdir cmake --install build --prefix /usr"),
    "cmake --build build --target Tapora": Check("dry"),
    "cmake --build build --target programs": Check("dry"),
    "cmake --build build --target tapora_screenshots": Check("dry"),
    "CORVANE_DEVICES=~/corvane-devices build/app/Tapora": Check("window"),
    "build/app/Tapora --port /dev/ttyUSB0": Check("window"),
    "echo list | socat - UNIX-CONNECT:…/sim.sock": Check(
        "instead", command="echo list | socat - UNIX-CONNECT:{SIM_SOCK}", contains="transport"),
    "printf press | socat - UNIX-SENDTO:…/trigger.sock": Check("window", command="printf press | socat - UNIX-SENDTO:{TRIGGER_SOCK}"),
    "corvane-sim --trace": Check("form"),
    "corvane --port": Check("instead", command="corvane scan --help", contains="--port NAME"),
    "cmake --install build --prefix PREFIX": Check("run"),
    "corvane-sim --trace reader.pcapng": Check("background", ready="export CORVANE_DEVICES="),
    "build/sim/corvane-sim --devices /tmp/devices --device SER1 --control /tmp/sim.sock --trace -": Check(
        "background", ready="serving "),
    "corvane poll": Check("interrupt", ready="placed "),
    "tshark -G fields -X lua_script:build/tools/wireshark/corvane.lua | grep corvane": Check(
        "run", contains="corvane.cmd", needs="tshark"),
    "tshark -G folders": Check("run", contains="Personal Lua Plugins", needs="tshark"),
    "tshark -X lua_script:build/tools/wireshark/corvane.lua -r frames.pcapng -Y 'corvane.cmd == \"CV_CALYPSO_ReadRecords\"'":
        Check("run", contains="CV_CALYPSO_ReadRecords", needs="tshark"),
    "corvane scan --json | jq -r .identifier": Check("run", output="1A2B3C4D"),
    "corvane scan --iso15693 --json | jq '.blocks | length'": Check("run", output="28"),
    "corvane raw 1 --param 4": Check("run", contains="9000"),
    "corvane mifare --port SER1 dump": Check("run", status=1),  # no MIFARE card there; 64 if --port were refused
    "corvane mifare load-key --key-slot 3 --key-file my.key": Check("run", setup="printf 'FFFFFFFFFFFF\\n' >my.key"),
    "corvane mifare dump": Check("run", status=3),  # sector 15 has keys of its own
    "corvane mifare keys --dict keys.dic --output keys.json": Check(
        "run", setup="printf 'FFFFFFFFFFFF\\nA0A1A2A3A4A5\\n' >keys.dic", contains="found"),
    "srec_cat IN -o OUT -motorola -obs=16 -execution-start-address=0": Check(
        "instead", command="srec_cat -generate 0 0x100 -repeat-string corvane -o in.hex -intel -obs=16 && "
                           "srec_cat in.hex -intel -o out.s19 -motorola -obs=16 -execution-start-address=0 && "
                           "corvane fw check out.s19"),
    "LD_LIBRARY_PATH=PREFIX/lib ./prog": Check("run"),
    "corvane scan --port SER3": Check("instead", command="CORVANE_DEVICES=~/corvane-devices corvane scan --port SER3"),
    "ssh -N -L 4000:127.0.0.1:4000 gate3.example &": Check(
        "skip", reason="a tunnel to the reader's host over SSH, which is not here; the command after it reaches the "
                       "same ser2net on 127.0.0.1"),
    # The PC/SC section works on the system's pcscd, which a test never
    # touches: the tests PcscdTest.* and Cards/PyscardTest.* run the same
    # steps (the installed reader.conf.d file, pcsc_scan, a removal through
    # the control socket) against a pcscd of their own in a private folder.
    "sudo cp /usr/local/share/corvane/reader.conf.d/corvane /etc/reader.conf.d/corvane": Check(
        "skip", reason="changes the system's pcscd configuration; package.pcsc loads the installed file in a pcscd of its own"),
    "sudo systemctl restart pcscd": Check("skip", reason="restarts the system's pcscd; PcscdTest.* start their own"),
    "pcsc_scan": Check("skip", reason="asks the system's pcscd; PcscdTest.* run pcsc_scan against their own"),
    "sudo systemctl stop pcscd.socket pcscd.service": Check("skip", reason="stops the system's pcscd"),
    "sudo pcscd -f -d": Check("skip", reason="runs a second pcscd beside the system's; PcscdTest.* run `pcscd -f -d` privately"),
    "sudo CORVANE_TRACE=/tmp/frames.txt pcscd -f -d": Check(
        "skip", reason="runs a second pcscd beside the system's; PcscdTest.* run `pcscd -f -d` privately"),
    "source build/tools/bash-completion/corvane": Check(
        "instead", command="source build/tools/bash-completion/corvane && complete -p corvane corvane-sim Tapora"),
}

# Paths build/... that another target than `programs` makes.
BUILT_BY = {
    "build/docs/": "tapora_screenshots",
    "build/bench/exchange_bench": "exchange_bench",
    "build/bench/sim_exchange_bench": "sim_exchange_bench",
    "build/bench/network_scan_bench": "network_scan_bench",
    "build/bench/pcsc_bench": "pcsc_bench",
}


def listening_port(pid):
    """The TCP port that the process pid listens on, or 0."""
    inodes = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            link = os.readlink(f"/proc/{pid}/fd/{fd}")
            if link.startswith("socket:["):
                inodes.add(link[8:-1])
    except OSError:
        return 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as rows:
            next(rows)
            for row in rows:
                fields = row.split()
                if fields[3] == "0A" and fields[9] in inodes:
                    return int(fields[1].rsplit(":", 1)[1], 16)
    return 0


def start(command, cwd, env, **pipes):
    """A command in a session of its own, so that a signal reaches all of it."""
    return subprocess.Popen(["bash", "-c", command], cwd=cwd, env=env, start_new_session=True, **pipes)


def stop(process, sig=signal.SIGTERM):
    if process.poll() is None:
        try:
            os.killpg(process.pid, sig)
        except ProcessLookupError:
            pass
        try:
            process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()


@dataclass
class Item:
    line: int
    kind: str                   # command, snippet
    text: str
    language: str = ""          # of a snippet
    block: int = -1             # the code block it is in; -1 inline
    inline: bool = False


def strip_comment(line):
    """The line without a trailing shell comment (a # after a blank, outside quotes)."""
    quote = None
    for at, c in enumerate(line):
        if quote:
            if c == quote:
                quote = None
        elif c in "'\"":
            quote = c
        elif c == "#" and (at == 0 or line[at - 1] in " \t"):
            return line[:at].rstrip()
    return line.rstrip()


def normal(command):
    return " ".join(command.split())


def first_program(command):
    words = command.split()
    while words and re.match(r"^[A-Za-z_][A-Za-z0-9_]*=", words[0]):
        words.pop(0)
    return words[0] if words else ""


def is_command(span):
    if " " not in span.strip():
        return False
    program = first_program(span)
    return program in PROGRAMS or program.startswith(PROGRAM_FOLDERS)


def items_of(text):
    items = []
    lines = text.split("\n")
    prose = []  # (line number, text) of the prose between blocks
    block = 0
    i = 0

    def flush():
        joined = "\n".join(t for _, t in prose)
        base = prose[0][0] if prose else 0
        for m in re.finditer(r"`([^`]+)`", joined):
            span = m.group(1).replace("\n", " ")
            if is_command(span):
                items.append(Item(base + joined.count("\n", 0, m.start()), "command", normal(span), inline=True))
        prose.clear()

    while i < len(lines):
        fence = re.match(r"^```(\w*)\s*$", lines[i])
        if not fence:
            prose.append((i + 1, lines[i]))
            i += 1
            continue
        flush()
        language = fence.group(1)
        start = i + 2
        body = []
        i += 1
        while i < len(lines) and not lines[i].startswith("```"):
            body.append(lines[i])
            i += 1
        i += 1
        block += 1
        if language in ("c", "cmake", "python"):
            items.append(Item(start, "snippet", "\n".join(body), language=language, block=block))
        elif language in ("", "sh", "console"):
            for k, line in enumerate(body):
                if language == "console":
                    if not line.startswith("$ "):
                        continue
                    line = line[2:]
                command = strip_comment(line)
                if command and not command.startswith("#"):
                    items.append(Item(start + k, "command", normal(command), block=block))
        elif language != "text":
            items.append(Item(start, "snippet", "\n".join(body), language=language, block=block))
    flush()
    return items


class Sandbox:
    """The folder that stands for the clone, its simulator and what runs there."""

    def __init__(self, args):
        self.args = args
        self.source = os.path.realpath(args.source)
        self.build = os.path.realpath(args.build)
        self.w = tempfile.mkdtemp(prefix="corvane-readme.")
        for name in os.listdir(self.source):
            if name in ("build",) or name.startswith("build-") or name.startswith("."):
                continue
            os.symlink(os.path.join(self.source, name), os.path.join(self.w, name))
        os.symlink(self.build, os.path.join(self.w, "build"))
        for sub in ("home", "tmp", "bin"):
            os.makedirs(os.path.join(self.w, sub))
        programs = {"corvane": "cli/corvane", "corvane-sim": "sim/corvane-sim", "Tapora": "app/Tapora"}
        for name, path in programs.items():
            if os.path.exists(os.path.join(self.build, path)):
                os.symlink(os.path.join(self.build, path), os.path.join(self.w, "bin", name))
        # cc with the flags this build's library needs (a sanitizer's).
        compiler = shutil.which(args.cc) or args.cc
        with open(os.path.join(self.w, "bin", "cc"), "w") as cc:
            cc.write(f"#!/bin/sh\nexec {shlex.quote(compiler)} {args.example_flags} \"$@\"\n")
        os.chmod(os.path.join(self.w, "bin", "cc"), 0o755)
        self.sim_sock = os.path.join(self.w, "sim.sock")
        self.trigger_sock = os.path.join(self.w, "trigger.sock")
        self.env = {k: v for k, v in os.environ.items()
                    if k not in ("DISPLAY", "WAYLAND_DISPLAY", "CORVANE_TRACE", "CORVANE_LIBRARY", "CORVANE_SIM")}
        self.env.update(HOME=os.path.join(self.w, "home"), TMPDIR=os.path.join(self.w, "tmp"),
                        PATH=os.path.join(self.w, "bin") + ":" + os.environ["PATH"],
                        CORVANE_DEVICES=os.path.join(self.w, "devices"), QT_QPA_PLATFORM="offscreen",
                        CORVANE_BUILD_DIR=self.build, XDG_RUNTIME_DIR=os.path.join(self.w, "tmp"),
                        PYTHONDONTWRITEBYTECODE="1", MANPAGER="cat", PAGER="cat")
        self.python_env = dict(p.split("=", 1) for p in shlex.split(args.python_env or ""))
        self.sim = self.ser2net = self.net_sim = None
        self.network_address = None
        self.ser2net_config = ""
        self.ser2net_config_of = ""
        self.log = open(os.path.join(self.w, "sim.log"), "w")
        self.sim = subprocess.Popen([os.path.join(self.build, "sim", "corvane-sim"), "--devices",
                                     self.env["CORVANE_DEVICES"], "--control", self.sim_sock],
                                    stdout=self.log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=self.env)
        self.wait_for(lambda: os.path.islink(os.path.join(self.env["CORVANE_DEVICES"], "SER1")), "the simulator's SER1")

    def wait_for(self, condition, what, seconds=30):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            time.sleep(0.02)
        raise RuntimeError(f"{what} did not come within {seconds} s")

    def network(self):
        """A reader on the network: a simulator of its own behind ser2net, set up
        by the page's own ser2net configuration (its device and port made this
        test's). The address that stands for it on the page."""
        if self.network_address is not None:
            return self.network_address
        program = next((p for p in ("/usr/sbin/ser2net", "/usr/bin/ser2net") if os.access(p, os.X_OK)), None)
        if program is None:
            raise RuntimeError("ser2net is not installed (scripts/install-deps.sh installs it)")
        devices = os.path.join(self.w, "net-devices")
        self.net_log = open(os.path.join(self.w, "net-sim.log"), "w")
        self.net_sim = subprocess.Popen([os.path.join(self.build, "sim", "corvane-sim"), "--devices", devices],
                                        stdout=self.net_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                        env=self.env)
        self.wait_for(lambda: os.path.islink(os.path.join(devices, "SER1")), "the network reader's simulator")
        config = self.ser2net_config.replace("/dev/ttyUSB0", os.readlink(os.path.join(devices, "SER1")))
        config = re.sub(r"127\.0\.0\.1,4000\b", "127.0.0.1,0", config)
        with open(os.path.join(self.w, "ser2net.yaml"), "w") as out:
            out.write(config)
        self.ser2net = subprocess.Popen([program, "-n", "-u", "-c", os.path.join(self.w, "ser2net.yaml")],
                                        stdout=self.net_log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        port = []

        def listening():
            port[:] = [p for p in [listening_port(self.ser2net.pid)] if p] or []
            return bool(port) or self.ser2net.poll() is not None

        self.wait_for(listening, "ser2net's listening port")
        if not port:
            raise RuntimeError("ser2net ended before it listened")
        self.network_address = f"127.0.0.1:{port[0]}"
        return self.network_address

    def close(self):
        for process in (self.ser2net, self.net_sim):
            if process is not None:
                process.terminate()
                process.wait()
        if self.sim is not None:
            self.sim.terminate()
            self.sim.wait()
        self.log.close()
        shutil.rmtree(self.w, ignore_errors=True)

    def concrete(self, command):
        """The command with the page's places made the sandbox's."""
        command = command.replace("/tmp/", self.w + "/tmp/").replace("…/sim.sock", self.sim_sock)
        for address in ("gate3.example:4000", "127.0.0.1:4000"):
            if address in command:
                command = command.replace(address, self.network())
        command = re.sub(r"(?<![A-Za-z_/])PREFIX(?![A-Za-z_])", self.w + "/prefix", command)
        for key, value in (("W", self.w), ("BUILD", self.build), ("SOURCE", self.source),
                           ("SIM_SOCK", self.sim_sock), ("TRIGGER_SOCK", self.trigger_sock)):
            command = command.replace("{" + key + "}", value)
        return command

    def environment(self, block_env, command):
        env = dict(block_env)
        if first_program(command) == "python3":
            env.update(self.python_env)
        return env

    def run(self, command, env, timeout=120, cwd=None):
        return subprocess.run(["bash", "-c", command], cwd=cwd or self.w, env=env, capture_output=True, text=True,
                              timeout=timeout, stdin=subprocess.DEVNULL)


class Runner:
    def __init__(self, args):
        self.args = args
        self.box = Sandbox(args)
        self.failures = []
        self.done = set()
        self.background = []
        self.notes = []

    def fail(self, item, what, result=None):
        text = f"README.md:{item.line}: `{item.text.splitlines()[0] if item.text else ''}`: {what}"
        if result is not None:
            text += f"\n--- standard output:\n{result.stdout[-3000:]}--- standard error:\n{result.stderr[-3000:]}"
        self.failures.append(text)
        print("FAIL " + text, file=sys.stderr)

    def passed(self, item, how):
        print(f"ok   README.md:{item.line}: {item.text.splitlines()[0]}  ({how})")

    def stop_background(self):
        for process in self.background:
            stop(process)
        self.background = []

    def expect(self, item, check, result):
        if result.returncode != check.status:
            self.fail(item, f"exit status {result.returncode}, not {check.status}", result)
        elif check.output is not None and result.stdout.strip() != check.output:
            self.fail(item, f"printed {result.stdout.strip()!r}, not {check.output!r}", result)
        elif check.contains is not None and check.contains not in result.stdout:
            self.fail(item, f"printed nothing with {check.contains!r}", result)
        else:
            self.passed(item, f"status {result.returncode}")

    # The kinds of check.
    def form(self, item):
        words = item.text.split()
        program, path = words[0], []
        for word in words[1:]:
            if word.startswith("-") or PLACEHOLDER.search(word):
                break
            path.append(word)
        if program not in ("corvane", "corvane-sim", "Tapora"):
            self.fail(item, "a command with a placeholder and no check in CHECKS: say how to run it")
            return
        result = self.box.run(shlex.join([program, *path, "--help"]), self.box.env)
        if result.returncode != 0:
            self.fail(item, f"{program} {' '.join(path)} --help exited with {result.returncode}", result)
            return
        missing = [w for w in words if w.startswith("--") and w.split("=")[0] not in result.stdout]
        if missing:
            self.fail(item, f"the help of {program} {' '.join(path)} does not list {', '.join(missing)}", result)
        else:
            self.passed(item, "its help lists it")

    def runsh(self, item, env):
        # Without a display run.sh scans in the terminal; it builds the
        # target `programs` in this build folder (up to date: nothing to do).
        words = item.text.split()
        arguments = words[words.index("./run.sh") + 1:]
        run_env = dict(env, CORVANE_BUILD_DIR=self.box.build, DISPLAY="", WAYLAND_DISPLAY="")
        run_env.pop("QT_QPA_PLATFORM", None)
        result = subprocess.run([os.path.join(self.box.source, "run.sh"), *arguments], env=run_env,
                                capture_output=True, text=True, timeout=600, stdin=subprocess.DEVNULL)
        wanted = "ISO 15693" if "--iso15693" in arguments else "ISO/IEC 14443 Type B"
        if result.returncode != 0 or wanted not in result.stdout:
            self.fail(item, f"run.sh without a display: status {result.returncode}, no {wanted!r} scanned", result)
        else:
            self.passed(item, "without a display: corvane scan read the card")

    def window(self, item, check, env):
        # Tapora on the offscreen platform: it has started once its trigger
        # library's socket is there; then it is ended.
        command = self.box.concrete(item.text)
        launch = command if check.command is None else "build/app/Tapora"
        window_env = dict(env, CORVANE_TRIGGER_SOCKET=self.box.trigger_sock)
        if os.path.exists(self.box.trigger_sock):
            os.unlink(self.box.trigger_sock)
        log = open(os.path.join(self.box.w, f"window-{item.line}.log"), "w+")
        process = start(launch, self.box.w, window_env, stdout=log, stderr=subprocess.STDOUT,
                        stdin=subprocess.DEVNULL)
        try:
            self.box.wait_for(lambda: os.path.exists(self.box.trigger_sock) or process.poll() is not None,
                              "Tapora's trigger socket")
            if process.poll() is not None:
                log.seek(0)
                self.fail(item, f"Tapora ended at once with status {process.returncode}: {log.read()}")
                return
            if check.command is not None:
                result = self.box.run(self.box.concrete(check.command), env)
                if result.returncode != 0:
                    self.fail(item, f"status {result.returncode}", result)
                    return
            self.passed(item, "Tapora started (offscreen) and took its trigger")
        finally:
            stop(process)
            log.close()

    def background_start(self, item, check, env):
        command = self.box.concrete(item.text.rstrip("& ").rstrip())
        out = open(os.path.join(self.box.w, f"background-{item.line}.log"), "w+")
        process = start(command, self.box.w, env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.background.append(process)
        devices = re.search(r"--devices (\S+)", command)

        def ready():
            if process.poll() is not None:
                return True
            if check.ready is not None:
                out.seek(0)
                return check.ready in out.read()
            return devices is not None and any(os.path.islink(os.path.join(devices.group(1), n))
                                               for n in ("SER1", "USB0"))

        self.box.wait_for(ready, "the background command")
        if process.poll() is not None:
            out.seek(0)
            self.fail(item, f"ended at once with status {process.returncode}: {out.read()}")
        else:
            self.passed(item, "running in the background")

    def interrupt(self, item, check, env):
        process = start(self.box.concrete(item.text), self.box.w, env, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                        stdin=subprocess.DEVNULL, text=True)
        line = process.stdout.readline()
        os.killpg(process.pid, signal.SIGINT)
        out, err = process.communicate(timeout=30)
        if check.ready not in line:
            self.fail(item, f"printed {line!r} first, not a line with {check.ready!r}: {err}")
        elif process.returncode != check.status:
            self.fail(item, f"ended with status {process.returncode} on Ctrl-C, not {check.status}: {err}")
        else:
            self.passed(item, f"ended by Ctrl-C with {process.returncode}")

    def dry(self, item):
        target = item.text.split()[-1]
        result = self.box.run(f"ninja -C {shlex.quote(self.box.build)} -n {shlex.quote(target)}", self.box.env)
        if result.returncode != 0:
            self.fail(item, f"the build folder has no target {target}", result)
        else:
            self.passed(item, f"the target {target} exists (not rebuilt)")

    def snippet(self, item, env):
        w = self.box.w
        if item.language == "c":
            head = [line for line in item.text.splitlines() if line.startswith("#")]
            body = [line for line in item.text.splitlines() if not line.startswith("#")]
            with open(os.path.join(w, "prog.c"), "w") as prog:
                prog.write("\n".join(head) + "\n\nint main(void) {\n" + "\n".join("  " + b for b in body) +
                           "\n  return 0;\n}\n")
            command = (f"cc -std=c99 -Wall -Wextra -Werror -I {self.box.source}/include prog.c -o snippet "
                       f"-L {self.box.build}/reader -lWCE_Corvane -Wl,-rpath,{self.box.build}/reader && ./snippet")
            result = self.box.run(command, env)
            if result.returncode != 0 or result.stderr:
                self.fail(item, f"the C snippet in a main() ended with {result.returncode}", result)
            else:
                self.passed(item, "built and run against the simulator")
        elif item.language == "cmake":
            project = os.path.join(w, "cmake-snippet")
            os.makedirs(project, exist_ok=True)
            with open(os.path.join(project, "CMakeLists.txt"), "w") as lists:
                lines = item.text.splitlines()
                lists.write("cmake_minimum_required(VERSION 3.16)\nproject(prog C)\n" + lines[0] + "\n"
                            "add_executable(prog ../prog.c)\n" + "\n".join(lines[1:]) + "\n")
            if not os.path.isdir(os.path.join(w, "prefix")):
                self.fail(item, "no prefix: the page's `cmake --install build --prefix PREFIX` did not run before")
                return
            command = (f"cmake -S cmake-snippet -B cmake-snippet/build -G Ninja -DCMAKE_PREFIX_PATH={w}/prefix "
                       f"-DCMAKE_C_COMPILER={w}/bin/cc >cmake.log && cmake --build cmake-snippet/build >>cmake.log "
                       f"&& cmake-snippet/build/prog || {{ cat cmake.log; exit 1; }}")
            result = self.box.run(command, env)
            if result.returncode != 0 or result.stderr:
                self.fail(item, f"the CMake lines in a project ended with {result.returncode}", result)
            else:
                self.passed(item, "a project with them built and ran against the prefix")
        elif item.language == "python":
            with open(os.path.join(w, "snippet.py"), "w") as snippet:
                snippet.write(item.text + "\n")
            run_env = dict(env, PYTHONPATH=os.path.join(self.box.source, "python"), **self.box.python_env)
            result = self.box.run("python3 snippet.py", run_env)
            if result.returncode != 0:
                self.fail(item, f"the Python snippet ended with {result.returncode}", result)
            else:
                self.passed(item, "run from the clone against the simulator")
        elif item.language == "yaml" and "ser2net" in self.box.ser2net_config_of:
            self.box.network()
            self.passed(item, "ser2net serves the network reader with it")
        else:
            self.fail(item, f"a ```{item.language} block: mark output ```text, commands ``` or ```sh")

    def command(self, item, env):
        check = CHECKS.get(item.text)
        if check is None:
            check = Check("form") if any(PLACEHOLDER.search(w) for w in item.text.split()) else Check()
            if item.inline and check.kind == "run" and self.only_names(item.text):
                check = Check("form")
        if check.needs and shutil.which(check.needs) is None:
            self.notes.append(f"README.md:{item.line}: not run: no {check.needs} here")
            return
        kind = check.kind
        if kind == "skip":
            print(f"skip README.md:{item.line}: {item.text} ({check.reason})")
            return
        if kind == "form":
            return self.form(item)
        if kind == "runsh":
            return self.runsh(item, env)
        if kind == "window":
            return self.window(item, check, env)
        if kind == "dry":
            return self.dry(item)
        if kind == "interrupt":
            return self.interrupt(item, check, env)
        if kind == "background" or item.text.endswith("&"):
            return self.background_start(item, check, env)
        if check.setup:
            self.box.run(check.setup, env)
        command = self.box.concrete(check.command if kind == "instead" else item.text)
        result = self.box.run(command, self.box.environment(env, item.text),
                              cwd=self.box.source if command.startswith("scripts/") else None)
        self.expect(item, check, result)

    def only_names(self, text):
        """Whether an inline command is a program with subcommand names alone."""
        words = text.split()
        return words[0] in ("corvane", "corvane-sim") and all(re.match(r"^[a-z][a-z0-9-]*$", w) for w in words[1:])

    def export(self, item, env):
        name, value = item.text[len("export "):].split("=", 1)
        result = self.box.run(f"printf %s {self.box.concrete(value)}", env)
        env[name] = result.stdout
        self.passed(item, f"{name} set for the block")

    def paths(self, text):
        with open(os.path.join(self.box.source, "run.sh"), encoding="utf-8") as script:
            if not re.search(r"^\s*cmake --build .*--target programs\b", script.read(), re.M):
                self.failures.append("run.sh does not build the target programs, which makes what README.md uses")
        names = sorted(set(re.findall(r"(?<![\w./-])build/[\w./-]*[\w/]", text)))
        commands = {}
        for path in names:
            target = next((t for p, t in BUILT_BY.items() if path.startswith(p)), "programs")
            if target not in commands:
                result = self.box.run(f"ninja -C {shlex.quote(self.box.build)} -t commands {target}", self.box.env)
                commands[target] = result.stdout if result.returncode == 0 else None
            made = commands[target]
            inside = path[len("build/"):].rstrip("/")
            if made is None:
                self.failures.append(f"README.md names {path}: the build has no target {target}")
            elif inside not in made:
                self.failures.append(f"README.md names {path}, which the target {target} does not make"
                                     + (" (./run.sh builds `programs`)" if target == "programs" else ""))
            else:
                print(f"ok   README.md names {path}: made by the target {target}")

    def main(self, text):
        items = items_of(text)
        # The page's ser2net configuration, for the network reader.
        for item in items:
            if item.kind == "snippet" and item.language == "yaml" and "connector: serialdev" in item.text:
                self.box.ser2net_config = item.text
                self.box.ser2net_config_of = "ser2net"
        seen = {i.text for i in items if i.kind == "command"}
        for key in CHECKS:
            if key not in seen:
                self.failures.append(f"CHECKS has {key!r}, which is no command of README.md any more")
        for key in BUILT_BY:
            if key not in text:
                self.failures.append(f"BUILT_BY has {key!r}, which README.md no longer names")
        block, env = None, None
        for item in items:
            if item.block != block:
                self.stop_background()
                block, env = item.block, dict(self.box.env)
            try:
                if item.kind == "snippet":
                    self.snippet(item, env)
                elif item.text.startswith("export "):
                    self.export(item, env)
                elif item.inline and item.text in self.done:
                    continue
                else:
                    self.done.add(item.text)
                    self.command(item, env)
            except (subprocess.TimeoutExpired, RuntimeError) as error:
                self.fail(item, f"{error}")
        self.stop_background()
        self.paths(text)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--source", required=True)
    parser.add_argument("--build", required=True)
    parser.add_argument("--python-env", default="")
    parser.add_argument("--cc", default="cc")
    parser.add_argument("--example-flags", default="")
    args = parser.parse_args()
    with open(os.path.join(args.source, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    runner = Runner(args)
    try:
        runner.main(text)
    finally:
        runner.stop_background()
        runner.box.close()
    for note in runner.notes:
        print("note " + note)
    if runner.failures:
        print(f"\n{len(runner.failures)} README command(s) or path(s) failed:", file=sys.stderr)
        for failure in runner.failures:
            print("  " + failure.splitlines()[0], file=sys.stderr)
        return 1
    print("every command of README.md works")
    return 0


if __name__ == "__main__":
    sys.exit(main())
