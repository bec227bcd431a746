"""A session: opening on a port name or a tty path, closing, one at a time."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

import corvane

HEADER = Path(__file__).resolve().parents[2] / "include" / "wce_corvane.h"

READER = {"reader": {"serial": "DE AD BE EF",
                     "firmware": {"version": "3.1.4", "code_size": 4096, "crc16": "BEEF", "date": "2012-05-06"}}}


def test_the_library_reports_the_version_of_its_header():
    macros = dict(re.findall(r"#define CV_VERSION_(MAJOR|MINOR|PATCH) (\d+)", HEADER.read_text()))
    assert corvane.version() == f"{macros['MAJOR']}.{macros['MINOR']}.{macros['PATCH']}"


# What a user of a clone runs: the module from python/, nothing set but the
# build folder (build/ when CORVANE_BUILD_DIR is not set, as for run.sh).
CLONE_RUN = """
import corvane, corvane.simulator
print(corvane._library.candidates()[0][1])
print(corvane.simulator.find_program())
with corvane.Simulator() as sim, corvane.Reader(sim.port, devices=sim.devices) as reader:
    print(corvane.version(), reader.discover().technology)
"""


def run_from_clone(build_dir, program=CLONE_RUN):
    env = {k: v for k, v in os.environ.items() if k not in ("CORVANE_LIBRARY", "CORVANE_SIM", "CORVANE_BUILD_DIR")}
    env["PYTHONPATH"] = str(HEADER.parents[1] / "python")
    if build_dir is not None:
        env["CORVANE_BUILD_DIR"] = build_dir
    return subprocess.run([sys.executable, "-c", program], env=env, capture_output=True, text=True, timeout=60)


def test_the_module_of_a_clone_finds_the_clone_s_build_by_itself():
    build = Path(os.environ["CORVANE_LIBRARY"]).resolve().parents[1]
    run = run_from_clone(str(build))
    assert run.returncode == 0, run.stderr
    library, simulator, session = run.stdout.splitlines()
    assert library == str(build / "reader" / "libWCE_Corvane.so")
    assert simulator == str(build / "sim" / "corvane-sim")
    assert session == corvane.version() + " iso14443b"


def test_a_clone_without_its_build_names_the_folder_it_looked_in(tmp_path):
    run = run_from_clone(str(tmp_path / "no-build"), "import corvane; corvane.version()")
    if run.returncode == 0:
        pytest.skip("the system's library path has a libWCE_Corvane.so of its own")
    assert f"{tmp_path}/no-build/reader/libWCE_Corvane.so (the clone's build folder)" in run.stderr
    run = run_from_clone(str(tmp_path / "no-build"), "import corvane.simulator; corvane.simulator.find_program()")
    if run.returncode == 0:
        pytest.skip("corvane-sim is on PATH")
    assert f"not at {tmp_path}/no-build/sim/corvane-sim" in run.stderr


def test_a_session_talks_to_the_reader_and_closes_at_the_end_of_the_block(corvane_sim):
    sim = corvane_sim(READER)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        assert reader.is_open
        firmware = reader.firmware().splitlines()
        assert "Version: 3.1.4" in firmware
        assert "Date: 06/05/2012" in firmware
        assert reader.product().startswith("Product name: ")
    assert not reader.is_open
    # The port was given back: a new session opens on it at once.
    with corvane.Reader(sim.port, devices=sim.devices) as again:
        assert "Version: 3.1.4" in again.firmware()


def test_a_closed_reader_is_the_library_s_closed_session(corvane_sim):
    sim = corvane_sim()
    reader = corvane.Reader(sim.port, devices=sim.devices)
    reader.close()
    reader.close()  # twice is harmless
    with pytest.raises(corvane.ReaderError) as caught:
        reader.discover()
    assert caught.value.code == -115
    assert caught.value.text == corvane.error_text(-115) == "no session is open: call CV_Init_Library first"


def test_one_session_at_a_time(corvane_sim):
    sim = corvane_sim()
    with corvane.Reader(sim.port, devices=sim.devices):
        with pytest.raises(RuntimeError, match="close it first"):
            corvane.Reader(sim.port, devices=sim.devices)
    with corvane.Reader(sim.port, devices=sim.devices):
        pass


def test_a_tty_path_opens_without_a_device_folder(corvane_sim, monkeypatch):
    sim = corvane_sim(READER)
    tty = os.readlink(os.path.join(sim.devices, "SER1"))
    monkeypatch.delenv("CORVANE_DEVICES", raising=False)
    with corvane.Reader(tty) as reader:
        assert "Version: 3.1.4" in reader.firmware()
    assert "CORVANE_DEVICES" not in os.environ, "the folder given for the open is not left behind"


def test_a_tty_path_opened_once_leaves_the_port_numbers_as_they_were(corvane_sim):
    # The path goes on port 1 (COM1) for its open; a later COM1 is the folder's entry again.
    first = corvane_sim(READER)
    second = corvane_sim(devices=("COM1",))
    with corvane.Reader(os.readlink(os.path.join(first.devices, "SER1"))) as reader:
        assert "Version: 3.1.4" in reader.firmware()
    with corvane.Reader("COM1", devices=second.devices) as reader:
        assert "Version: 3.1.4" not in reader.firmware()
    entry = os.path.join(second.devices, "COM1")
    assert corvane.port_diagnostic() == f"COM1: {entry} → {os.readlink(entry)}: opened"


def test_one_usb_device_of_several(corvane_sim):
    sim = corvane_sim(READER, devices=(), usb=2)
    with corvane.Reader("usb1:", devices=sim.devices) as reader:
        assert "Version: 3.1.4" in reader.firmware()
    assert corvane.port_diagnostic().startswith(f"USB1: {sim.devices}/USB1 → ")


def test_the_device_folder_given_is_only_for_the_open(corvane_sim, monkeypatch):
    sim = corvane_sim()
    monkeypatch.setenv("CORVANE_DEVICES", "/nonexistent/devices")
    with corvane.Reader(sim.port, devices=sim.devices):
        assert os.environ["CORVANE_DEVICES"] == "/nonexistent/devices"


PORTS = [
    ("SER1", 101), ("ser9:", 109), ("COM1", 1), ("COM100:", 100), ("\\\\.\\COM10:", 10), ("USB", 0), ("usb:", 0),
    (0, 0), (109, 109),
]
BAD_PORTS = ["SER0", "SER10", "COM0", "COM101", "COM01", "SER", "USB1", "", "LPT1", 110, -1]


@pytest.mark.parametrize("name,number", PORTS, ids=[str(p[0]) for p in PORTS])
def test_port_names(name, number):
    assert corvane.port_number(name) == number


@pytest.mark.parametrize("name", BAD_PORTS, ids=[repr(p) for p in BAD_PORTS])
def test_port_names_that_are_no_port(name):
    with pytest.raises(ValueError):
        corvane.port_number(name)
