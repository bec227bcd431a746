"""Failures and refusals: each one ReaderError with the library's code, its
text and the status word, naming where it happened."""

import os
import subprocess
import sys

import pytest

import corvane

CARD_B = {"cards": [{"name": "transport", "technology": "iso14443b", "calypso": {}}]}


def test_a_port_that_is_not_there_names_the_port_and_the_folder(corvane_sim):
    sim = corvane_sim()
    with pytest.raises(corvane.ReaderError) as caught:
        corvane.Reader("SER2", devices=sim.devices)
    error = caught.value
    assert error.function == "CV_Init_Library"
    assert error.code == -100
    assert error.text == corvane.error_text(-100) == "opening the port failed"
    # The library's own line says why: the folder has no such entry, and what it has.
    assert error.diagnostic == f"SER2: no entry SER2 in {sim.devices} (from CORVANE_DEVICES; it has SER1)"
    assert error.diagnostic == corvane.port_diagnostic()
    assert str(error).splitlines() == [f"CV_Init_Library on SER2 in {sim.devices}: opening the port failed (-100)",
                                       error.diagnostic]
    # Nothing is left open by the failure.
    with corvane.Reader(sim.port, devices=sim.devices):
        pass


def test_a_tty_path_that_is_not_there_is_named_as_it_is():
    with pytest.raises(corvane.ReaderError) as caught:
        corvane.Reader("/dev/pts/corvane-none")
    assert caught.value.code == -100
    assert caught.value.diagnostic == "/dev/pts/corvane-none: No such file or directory"
    assert str(caught.value).splitlines() == ["CV_Init_Library on /dev/pts/corvane-none: opening the port failed (-100)",
                                              "/dev/pts/corvane-none: No such file or directory"]


def test_a_device_path_the_library_refuses():
    with pytest.raises(corvane.ReaderError) as caught:
        corvane.Reader("/" + "d" * 5000)
    assert caught.value.function == "CV_Set_PortDevice"
    assert caught.value.code == -117


def test_failures_after_the_open_carry_no_diagnostic(corvane_sim):
    sim = corvane_sim({"cards": []})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.open_calypso(budget=10.5)
    assert caught.value.diagnostic == ""
    assert "\n" not in str(caught.value)


def test_no_card_within_the_budget(corvane_sim):
    sim = corvane_sim({"cards": []})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.open_calypso(budget=0.1)
    assert caught.value.code == -6
    assert caught.value.text == "time budget used up without an accepted card"


def test_a_budget_the_library_refuses(corvane_sim):
    sim = corvane_sim(CARD_B)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.open_calypso(budget=10.5)
    assert caught.value.code == -7


def test_damaged_answers_are_the_exchange_s_error(corvane_sim):
    sim = corvane_sim(CARD_B)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        sim.control("fault bad_check code=75 count=0 repeats")
        with pytest.raises(corvane.ReaderError) as caught:
            reader.discover()
        assert caught.value.function == "CV_SCARD_Discover"
        assert caught.value.code == -103
        assert caught.value.text == "answer check byte mismatch"
        sim.control("fault clear")
        assert reader.discover().technology == "iso14443b", "the link stays in step after the failures"


def test_a_wrong_mifare_key_is_the_card_s_refusal(corvane_sim):
    sim = corvane_sim({"reader": {"mifare_keys": {"3": "00 11 22 33 44 55"}},
                       "cards": [{"technology": "iso14443a", "mifare_classic": {}}]})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.mifare_read_sector(0, key_slot=3)
    assert caught.value.function == "CV_MIFARE_OpenSector"
    assert caught.value.code == 0
    assert caught.value.status == 0x00C2
    # The status word by the library's one table: its name, text and hint.
    assert caught.value.text == "status word 0x00C2 (SW_MIFARE_AUTHENTICATION: authentication refused: " \
                                "the key is not the sector's)"
    assert "load-key" in caught.value.hint
    assert caught.value.hint == corvane.status_hint(0x00C2)


def test_status_words_are_named_by_the_library_s_table():
    assert corvane.status_name(0x9000) == "CV_SW_OK"
    assert corvane.status_text(0x9000) == "Calypso and ISO 7816 success"
    assert corvane.status_name(0x6A82) == "SW_FILE_NOT_FOUND"
    assert corvane.status_name(0x6F12) == "SW_TAG_ERROR"
    assert corvane.status_name(0x1234) == corvane.status_text(0x1234) == corvane.status_hint(0x1234) == ""


def test_a_felica_service_that_needs_a_key(corvane_sim):
    sim = corvane_sim({"cards": [{"technology": "felica", "services": [{"code": "1048"}]}]})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.felica_read(0x1048, [0])
    assert "status flags FF A5" in caught.value.text


def test_no_felica_card_in_the_field(corvane_sim):
    sim = corvane_sim(CARD_B)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        with pytest.raises(corvane.ReaderError) as caught:
            reader.felica_system_codes()
    assert caught.value.no_card


def test_a_bad_scenario_stops_the_fixture_with_the_simulator_s_words(corvane_sim):
    with pytest.raises(corvane.SimulatorError, match=r"cards\[0\]\.uid: a type A UID has 4, 7 or 10 bytes"):
        corvane_sim({"cards": [{"technology": "iso14443a", "uid": "01 02"}]})


def test_a_library_that_is_not_there_is_named():
    env = dict(os.environ, CORVANE_LIBRARY="/nonexistent/libWCE_Corvane.so.0")
    run = subprocess.run([sys.executable, "-c", "import corvane; corvane.version()"], env=env,
                         capture_output=True, text=True)
    assert run.returncode != 0
    assert "/nonexistent/libWCE_Corvane.so.0 (CORVANE_LIBRARY)" in run.stderr
