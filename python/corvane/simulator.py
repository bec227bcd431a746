"""corvane-sim as a child process, for tests: a scenario in, a device folder out."""

import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading

from ._library import clone_build_dir

try:
    from . import _install
except ImportError:
    _install = None

ENV_SIMULATOR = "CORVANE_SIM"
START_TIMEOUT = 20.0  # seconds for the devices to appear, however slow the machine
STOP_TIMEOUT = 20.0


class SimulatorError(Exception):
    """The simulator did not start, or refused a control command."""


def find_program():
    """corvane-sim: $CORVANE_SIM, else beside an installed module's prefix or
    in a clone's build folder, else on PATH."""
    named = os.environ.get(ENV_SIMULATOR)
    if named:
        return named
    candidate = None
    if _install is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        candidate = os.path.normpath(os.path.join(here, _install.PROGRAM_DIR, "corvane-sim"))
    elif clone_build_dir() is not None:
        candidate = os.path.normpath(os.path.join(clone_build_dir(), "sim", "corvane-sim"))
    if candidate is not None and os.access(candidate, os.X_OK):
        return candidate
    found = shutil.which("corvane-sim")
    if found:
        return found
    looked = f"not at {candidate}, " if candidate is not None else ""
    raise SimulatorError(f"corvane-sim not found ({looked}not on PATH): set {ENV_SIMULATOR} to its path or put it on PATH")


class Simulator:
    """One corvane-sim serving devices in a folder of its own.

    scenario  a dict (written out as JSON), JSON text, a path to a scenario
              file, or None for the built-in scenario
    devices   the serial devices to serve (names such as "SER1")
    usb       serve USB0 .. USB(usb-1) as well
    trace     a path for the simulator's frame trace, or None

    Use it as a context manager, or start() and stop(). While it runs,
    devices is the folder to give a Reader (or CORVANE_DEVICES), and
    control() talks to its control channel.
    """

    def __init__(self, scenario=None, *, devices=("SER1",), usb=0, trace=None, program=None):
        self.program = program or find_program()
        self.scenario = scenario
        self.device_names = list(devices) + [f"USB{k}" for k in range(usb)]
        self.trace = trace
        self.work = None
        self.devices = None
        self.process = None
        self.returncode = None
        self._stderr = []
        self._ready = threading.Event()
        self._reader = None

    @property
    def port(self):
        """The first device served, as a port name for Reader."""
        return "USB" if self.device_names[0].startswith("USB") else self.device_names[0]

    @property
    def env(self):
        """The environment a program needs to find the devices."""
        return {"CORVANE_DEVICES": self.devices}

    @property
    def stderr(self):
        """What the simulator has written to standard error so far."""
        return "".join(self._stderr)

    def _scenario_file(self):
        if self.scenario is None:
            return None
        if isinstance(self.scenario, dict):
            text = json.dumps(self.scenario)
        elif isinstance(self.scenario, os.PathLike) or (
                isinstance(self.scenario, str) and not self.scenario.lstrip().startswith("{")):
            return os.fspath(self.scenario)
        else:
            text = self.scenario
        path = os.path.join(self.work, "scenario.json")
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)
        return path

    def _linked(self):
        return all(os.path.islink(os.path.join(self.devices, name)) for name in self.device_names)

    def _drain(self, stream):
        # Every line is kept; the devices are ready once all are linked,
        # which the simulator reports on standard error when it is done.
        for line in iter(stream.readline, ""):
            self._stderr.append(line)
            if not self._ready.is_set() and self._linked():
                self._ready.set()
        stream.close()
        self._ready.set()  # it ended: start() looks at why

    def start(self):
        self.work = tempfile.mkdtemp(prefix="corvane-sim-py-")
        self.devices = os.path.join(self.work, "devices")
        self.control_path = os.path.join(self.work, "control.sock")
        command = [self.program, "--devices", self.devices, "--control", self.control_path]
        for name in self.device_names:
            if not name.startswith("USB"):
                command += ["--device", name]
        usb = sum(1 for name in self.device_names if name.startswith("USB"))
        if usb:
            command += ["--usb", str(usb)]
        scenario = self._scenario_file()
        if scenario is not None:
            command += ["--scenario", scenario]
        if self.trace is not None:
            command += ["--trace", os.fspath(self.trace)]
        self.process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, text=True, start_new_session=True)
        self._reader = threading.Thread(target=self._drain, args=(self.process.stderr,), daemon=True)
        self._reader.start()
        if not self._ready.wait(START_TIMEOUT) or not self._linked():
            self.stop()
            raise SimulatorError(f"corvane-sim did not serve {', '.join(self.device_names)} "
                                 f"(exit status {self.returncode}): {self.stderr.strip()}")
        return self

    def control(self, command):
        """Sends one control command; its reply lines. A reply "error ..." raises SimulatorError."""
        with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as channel:
            channel.settimeout(START_TIMEOUT)
            channel.connect(self.control_path)
            channel.sendall(command.encode() + b"\n")
            received = b""
            while True:
                chunk = channel.recv(4096)
                if not chunk:
                    break
                received += chunk
                lines = received.decode(errors="replace").splitlines()
                if received.endswith(b"\n") and lines and lines[-1].startswith(("ok", "error")):
                    break
        lines = received.decode(errors="replace").splitlines()
        if not lines or not lines[-1].startswith("ok"):
            raise SimulatorError(f"control command {command!r}: {' / '.join(lines) or 'no answer'}")
        return lines

    def place(self, card):
        return self.control(f"place {card}")

    def remove(self, card):
        return self.control(f"remove {card}")

    def stop(self):
        """Stops the simulator (it removes its links) and its folder; returns its exit status."""
        if self.process is not None and self.returncode is None:
            if self.process.poll() is None:
                self.process.send_signal(signal.SIGTERM)
            try:
                self.returncode = self.process.wait(STOP_TIMEOUT)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.returncode = self.process.wait()
            if self._reader is not None:
                self._reader.join(STOP_TIMEOUT)
        if self.work is not None:
            shutil.rmtree(self.work, ignore_errors=True)
            self.work = None
        return self.returncode

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
        return False
