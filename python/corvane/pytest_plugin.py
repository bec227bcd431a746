"""pytest fixtures for programs tested against corvane-sim.

In a conftest.py:
    pytest_plugins = ["corvane.pytest_plugin"]

then in a test:
    def test_reads_the_card(corvane_sim):
        sim = corvane_sim({"cards": [{"technology": "iso14443a", "uid": "04 A2 3B 91"}]})
        with corvane.Reader(sim.port, devices=sim.devices) as reader:
            assert reader.discover().identifier == bytes.fromhex("04A23B91")

corvane_sim(scenario=None, **options) starts a simulator (see Simulator) and
returns it; every simulator a test started is stopped when it ends.
"""

import pytest

from .simulator import Simulator


@pytest.fixture
def corvane_sim():
    started = []

    def start(scenario=None, **options):
        simulator = Simulator(scenario, **options).start()
        started.append(simulator)
        return simulator

    yield start
    for simulator in reversed(started):
        simulator.stop()
