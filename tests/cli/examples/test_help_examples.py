"""Each example of every corvane help, run as written (by bash, in a
folder and a home of the test's own) against corvane-sim with the shipped
scenario of its subcommand: it must do what it says, exit status 0.

What the examples take for granted is made here: the readers SER1, SER2
and COM3 (in the device folder and in ~/corvane-devices), the files they
name (reader.hex, reader.a04, new-keys.txt, ~/cards, ~/sector15-a.key, the
key file keys.json and the dictionaries keys.dic and more.dic of the MIFARE
card, and card.mfd: its dump as it stands, made with corvane mifare dump).
The one path that names a device of the machine, /dev/ttyUSB0, stands for
the simulator's SER1, and the reader on the network (rfc2217://127.0.0.1:4000)
for the same served by ser2net, the test's own, on a free port. corvane poll
runs until Ctrl-C: it gets one once its first event is out."""

import json
import os
import pty
import re
import select
import signal
import subprocess
import time
from pathlib import Path

import pytest

from corvane.simulator import Simulator

SOURCE = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[3]))
SCENARIOS = SOURCE / "sim" / "scenarios"
CORVANE = Path(os.environ.get("CORVANE_CLI", "corvane"))
TIMEOUT = 60
DEVICES = ("SER1", "SER2", "COM3")

# The scenario each subcommand's examples run against.
SCENARIO_OF = {
    "mifare": str(SCENARIOS / "mifare_classic_1k.json"),
    "felica": str(SCENARIOS / "felica.json"),
    "fw": {"reader": {"model": "pd-82x"}},
}


def help_of(path):
    run = subprocess.run([str(CORVANE), *path, "--help"], capture_output=True, text=True, timeout=TIMEOUT,
                         env=dict(os.environ, COLUMNS="80"))
    assert run.returncode == 0, run.stderr
    return run.stdout


def subcommands(text):
    names, inside = [], False
    for line in text.splitlines():
        if line.startswith("Subcommands:"):
            inside = True
        elif inside and line.startswith("  ") and not line.startswith("   "):
            names.append(line.split()[0])
        elif inside and line and not line.startswith(" "):
            inside = False
    return names


def examples_in(text):
    """The commands under "Example:" or "Examples:": the lines indented by
    two, up to a blank line."""
    commands, inside = [], False
    for line in text.splitlines():
        if line in ("Example:", "Examples:"):
            inside = True
        elif not line:
            inside = False
        elif inside and line.startswith("  ") and not line.startswith("   "):
            commands.append(line.strip())
    return commands


def every_example():
    found = []
    for name in subcommands(help_of([])):
        text = help_of([name])
        found += [(name, command) for command in examples_in(text)]
        for sub in subcommands(text):
            found += [(name, command) for command in examples_in(help_of([name, sub]))]
    return found


SER2NET_PROGRAMS = ("/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net")
NETWORK_EXAMPLE = re.compile(r"\b(rfc2217|tcp)://127\.0\.0\.1:4000\b")


def listening_port(pid):
    """The TCP port the process listens on, from /proc; 0 while none."""
    inodes = set()
    folder = f"/proc/{pid}/fd"
    try:
        for fd in os.listdir(folder):
            target = os.readlink(os.path.join(folder, fd))
            if target.startswith("socket:["):
                inodes.add(target[8:-1])
    except OSError:
        return 0
    for table in ("/proc/net/tcp", "/proc/net/tcp6"):
        with open(table) as lines:
            next(lines)
            for line in lines:
                fields = line.split()
                if fields[3] == "0A" and fields[9] in inodes:  # 0A: listening
                    return int(fields[1].rsplit(":", 1)[1], 16)
    return 0


class Ser2net:
    """ser2net in the foreground, serving one tty with the RFC 2217
    accepter on a free loopback port, from a configuration of its own."""

    def __init__(self, tty, folder):
        program = next((p for p in SER2NET_PROGRAMS if os.access(p, os.X_OK)), None)
        if program is None:
            pytest.skip("ser2net is not installed (scripts/install-deps.sh installs it)")
        config = folder / "ser2net.yaml"
        config.write_text("%YAML 1.1\n---\nconnection: &reader\n  accepter: telnet(rfc2217),tcp,127.0.0.1,0\n"
                          f"  connector: serialdev,{tty},115200n81,local\n")
        self.log = folder / "ser2net.log"
        with open(self.log, "w") as log:
            self.process = subprocess.Popen([program, "-n", "-u", "-c", str(config)], stdin=subprocess.DEVNULL,
                                            stdout=log, stderr=log)
        deadline = time.monotonic() + 10
        self.port = 0
        while self.port == 0 and time.monotonic() < deadline and self.process.poll() is None:
            self.port = listening_port(self.process.pid)
            if self.port == 0:
                time.sleep(0.005)  # a look at /proc again: there is no event for it
        if self.port == 0:
            self.stop()
            pytest.fail(f"ser2net did not listen: {self.log.read_text()}")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def intel_hex(image):
    lines = []
    for at in range(0, len(image), 16):
        chunk = image[at:at + 16]
        record = bytes([len(chunk), (at >> 8) & 0xFF, at & 0xFF, 0]) + chunk
        lines.append(":" + record.hex().upper() + f"{(-sum(record)) & 0xFF:02X}")
    return "\n".join(lines + [":00000001FF"]) + "\n"


EXAMPLES = every_example()


def test_every_subcommand_has_examples():
    with_examples = {name for name, _ in EXAMPLES}
    assert with_examples == set(subcommands(help_of([]))), "a subcommand without an example"


@pytest.fixture(scope="module")
def simulators():
    running = {}

    def get(name):
        key = name if name in SCENARIO_OF else "default"
        if key not in running:
            running[key] = Simulator(SCENARIO_OF.get(key), devices=DEVICES).start()
        return running[key]

    yield get
    for sim in running.values():
        sim.stop()


@pytest.fixture(scope="module")
def network(simulators, tmp_path_factory):
    """The default simulator's SER1 served by ser2net, when an example asks."""
    served = []

    def get():
        if not served:
            sim = simulators("default")
            served.append(Ser2net(os.readlink(os.path.join(sim.devices, "SER1")), tmp_path_factory.mktemp("ser2net")))
        return served[0]

    yield get
    for daemon in served:
        daemon.stop()


@pytest.fixture
def sandbox(tmp_path):
    """A working folder and a home with what the examples name."""
    home = tmp_path / "home"
    work = tmp_path / "work"
    (home / "cards").mkdir(parents=True)
    work.mkdir()
    (home / "cards" / "ISOB-1A2B3C4D.txt").write_text("Monthly pass, zone 1-3\r\n")
    (home / "sector15-a.key").write_text("A0A1A2A3A4A5\n")
    # The transport keys again: the examples that follow still open sector 1.
    (work / "new-keys.txt").write_text("FFFFFFFFFFFF\nFFFFFFFFFFFF\n")
    image = bytes((k * 7 + 3) & 0xFF for k in range(0x1400 + 3000))
    # The MIFARE example card's keys: the transport key, sector 15's own.
    keys = {str(s): {"KeyA": "FFFFFFFFFFFF", "KeyB": "FFFFFFFFFFFF"} for s in range(16)}
    keys["15"] = {"KeyA": "A0A1A2A3A4A5", "KeyB": "B0B1B2B3B4B5"}
    (work / "keys.json").write_text(json.dumps({"FileType": "mfkeys", "Card": {"UID": "04A23B91"},
                                                "SectorKeys": keys}))
    (work / "keys.dic").write_text("# the usual defaults\nFFFFFFFFFFFF\nA0A1A2A3A4A5\nD3F7D3F7D3F7\n000000000000\n")
    (work / "more.dic").write_text("B0B1B2B3B4B5\n")
    (work / "reader.hex").write_text(intel_hex(image))
    (work / "reader.a04").write_text("V 03.01.09  24/12/2024 example firmware".ljust(120) + intel_hex(image))
    return home, work


def read_line(fd, deadline):
    """What fd gives up to its first line end, or up to the deadline."""
    text = b""
    while b"\n" not in text and time.monotonic() < deadline:
        ready, _, _ = select.select([fd], [], [], max(0.0, deadline - time.monotonic()))
        if not ready:
            break
        try:
            chunk = os.read(fd, 4096)
        except OSError:  # the terminal's other end has closed
            break
        if not chunk:
            break
        text += chunk
    return text


def run_until_stopped(command, env, work):
    """A command that runs until Ctrl-C, its output on a terminal of the
    test's (so that a program after a pipe writes each line as it comes):
    Ctrl-C once its first line is out."""
    master, slave = pty.openpty()
    with subprocess.Popen(["bash", "-c", command], cwd=work, env=env, stdin=subprocess.DEVNULL, stdout=slave,
                          stderr=subprocess.PIPE, start_new_session=True) as process:
        os.close(slave)
        out = read_line(master, time.monotonic() + TIMEOUT)
        os.killpg(process.pid, signal.SIGINT)
        _, err = process.communicate(timeout=TIMEOUT)
        out += read_line(master, time.monotonic() + 1)
    os.close(master)
    return process.returncode, out.decode(errors="replace").replace("\r", ""), err.decode(errors="replace")


def run_example(command, sim, home, work, network):
    (home / "corvane-devices").mkdir(exist_ok=True)
    for name in DEVICES:
        link = home / "corvane-devices" / name
        if not link.is_symlink():
            link.symlink_to(os.readlink(os.path.join(sim.devices, name)))
    command = command.replace("/dev/ttyUSB0", os.readlink(os.path.join(sim.devices, "SER1")))
    if NETWORK_EXAMPLE.search(command):
        command = NETWORK_EXAMPLE.sub(lambda m: f"{m.group(1)}://127.0.0.1:{network().port}", command)
    env = dict(os.environ, HOME=str(home), CORVANE_DEVICES=sim.devices,
               PATH=f"{CORVANE.parent}{os.pathsep}{os.environ.get('PATH', '')}")
    env.pop("COLUMNS", None)
    if command.startswith("corvane poll"):
        return run_until_stopped(command, env, work)
    if "card.mfd" in command and "--output card.mfd" not in command:
        made = subprocess.run([str(CORVANE), "mifare", "dump", "--keys", "keys.json", "--output", "card.mfd"], cwd=work,
                              env=env, capture_output=True, text=True, timeout=TIMEOUT)
        assert made.returncode == 0, made.stderr
    # A question (fw load without --yes) is answered yes.
    run = subprocess.run(["bash", "-c", command], cwd=work, env=env, input="y\n", capture_output=True, text=True,
                         timeout=TIMEOUT)
    return run.returncode, run.stdout, run.stderr


@pytest.mark.parametrize("name,command", EXAMPLES, ids=[command for _, command in EXAMPLES])
def test_an_example_runs_as_written(simulators, network, sandbox, name, command):
    home, work = sandbox
    status, out, err = run_example(command, simulators(name), home, work, network)
    if command.startswith("corvane poll") and "|" in command:
        # Ctrl-C ends the pipeline's other program too; the shell then exits
        # 130 or ends by the same signal, as it sees its children end.
        assert status in (0, 130, -signal.SIGINT), err
    else:
        assert status == 0, f"exit status {status}\n{err}"
    assert out.strip(), f"nothing on standard output\n{err}"
