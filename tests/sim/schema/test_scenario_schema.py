"""sim/scenario.schema.json against the shipped scenarios and against the
simulator: a scenario the simulator refuses the schema refuses too, and a
scenario it takes the schema takes, so an editor checking with the schema
tells the truth."""

import copy
import json
import os
import subprocess
from pathlib import Path

import jsonschema
import pytest

SOURCE = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[3]))
SCHEMA_PATH = SOURCE / "sim" / "scenario.schema.json"
SCENARIOS = sorted((SOURCE / "sim" / "scenarios").glob("*.json"))
SIMULATOR = os.environ.get("CORVANE_SIM", "corvane-sim")
# Hand-written MIFARE Classic dumps of the card data tests.
DUMPS = SOURCE / "tests" / "carddata" / "fixtures"


@pytest.fixture(scope="module")
def validator():
    schema = json.loads(SCHEMA_PATH.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    return jsonschema.Draft202012Validator(schema)


def schema_errors(validator, scenario):
    return [f"{'/'.join(map(str, error.absolute_path))}: {error.message}" for error in validator.iter_errors(scenario)]


class Simulator:
    """corvane-sim's own verdict on a scenario: it starts and, with its
    control input at its end, stops again (0), or refuses the file (2)."""

    def __init__(self, folder):
        self.folder = folder
        self.runs = 0

    def verdict(self, scenario):
        self.runs += 1
        path = self.folder / f"scenario{self.runs}.json"
        path.write_text(json.dumps(scenario))
        run = subprocess.run([SIMULATOR, "--scenario", str(path), "--devices", str(self.folder / f"devices{self.runs}"),
                              "--control", "-"], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE, text=True, timeout=60)
        return run.returncode, run.stderr


@pytest.fixture
def simulator(tmp_path):
    return Simulator(tmp_path)


def test_the_shipped_scenarios_are_there():
    assert len(SCENARIOS) >= 10
    assert SOURCE / "sim" / "scenarios" / "default.json" in SCENARIOS


@pytest.mark.parametrize("path", SCENARIOS, ids=[p.name for p in SCENARIOS])
def test_every_shipped_scenario_is_valid(validator, path):
    assert schema_errors(validator, json.loads(path.read_text())) == []


def test_the_built_in_scenario_is_valid(validator):
    text = subprocess.run([SIMULATOR, "--print-scenario"], capture_output=True, text=True, check=True).stdout
    assert schema_errors(validator, json.loads(text)) == []


def objects(node, path=()):
    """Every object in a document with its path."""
    if isinstance(node, dict):
        yield path, node
        for key, value in node.items():
            yield from objects(value, path + (key,))
    elif isinstance(node, list):
        for index, value in enumerate(node):
            yield from objects(value, path + (index,))


def at(document, path):
    for step in path:
        document = document[step]
    return document


def shape(path):
    """A path with its list indexes and numbered keys left out: one simulator
    run per shape is enough."""
    return tuple("#" if isinstance(step, int) or step.isdigit() else step for step in path)


# The field shapes the simulator has judged already, over all the files.
SIMULATED_SHAPES = set()


@pytest.mark.parametrize("path", SCENARIOS, ids=[p.name for p in SCENARIOS])
def test_a_misspelt_field_is_refused_wherever_it_stands(validator, simulator, path):
    # Each key of each object gets a letter more ("uid" -> "uidx"). Device
    # names are free (the simulator only notes a device it does not serve);
    # every other key is a field or a number, and then both refuse it.
    document = json.loads(path.read_text())
    wrong = []
    for object_path, node in objects(document):
        free_names = object_path == ("devices",)
        for key in list(node):
            mutated = copy.deepcopy(document)
            target = at(mutated, object_path)
            target[key + "x"] = target.pop(key)
            where = "/".join(map(str, object_path + (key + "x",)))
            if bool(schema_errors(validator, mutated)) == free_names:
                wrong.append(f"{where}: the schema {'refuses' if free_names else 'takes'} it")
            if shape(object_path + (key,)) in SIMULATED_SHAPES:
                continue
            SIMULATED_SHAPES.add(shape(object_path + (key,)))
            status, errors = simulator.verdict(mutated)
            expected = 0 if free_names else 2
            if status != expected:
                wrong.append(f"{where}: the simulator exits {status}, not {expected}: {errors.strip()}")
    assert wrong == []


# Fields the simulator refuses, one fault each.


def card(**fields):
    return {"cards": [dict({"technology": "iso14443a"}, **fields)]}


REFUSED = {
    "unknown top-level field": {"cardz": []},
    "unknown technology": {"cards": [{"technology": "iso14443c"}]},
    "card without technology": {"cards": [{"name": "a"}]},
    "field of another technology": card(pupi="01020304"),
    "type A UID of 5 bytes": card(uid="01 02 03 04 05"),
    "hex with a separator inside a byte": card(uid="0 4A2 3B 91"),
    "hex that is not hex": card(atqa="04 0G"),
    "byte above 255": card(sak=256),
    "byte as two hex bytes": card(sak="08 00"),
    "card name of two words": card(name="two words"),
    "negative enter time": card(enter_ms=-1),
    "boolean as a number": card(present=1),
    "unknown reader model": {"reader": {"model": "kv-999"}},
    "model together with product_id": {"reader": {"model": "tg-9", "product_id": "50"}},
    "two forms of the firmware answer": {"reader": {"firmware": {}, "selector128": "00"}},
    "firmware version out of range": {"reader": {"firmware": {"version": "2.256.1"}}},
    "firmware date before 2000": {"reader": {"firmware": {"date": "1999-12-31"}}},
    "security module slot 15": {"reader": {"sam_slots": [15]}},
    "polling time of 51 ms": {"reader": {"poll_entry_ms": 51}},
    "MIFARE key slot 32": {"reader": {"mifare_keys": {"32": "FF FF FF FF FF FF"}}},
    "MIFARE key of 5 bytes": {"reader": {"mifare_keys": {"0": "FF FF FF FF FF"}}},
    "unknown fault kind": {"faults": [{"kind": "noise"}]},
    "fault on request 0": {"faults": [{"kind": "silence", "request": 0}]},
    "fault without a kind": {"faults": [{"count": 1}]},
    "file 31": card(technology="iso14443b", calypso={"files": [{"sfi": 31}]}),
    "file without sfi": card(technology="iso14443b", calypso={"files": [{"records": []}]}),
    "application name of 17 characters": card(technology="iso14443b", calypso={"name": "A" * 17}),
    "application name that is bad hex": card(technology="iso14443b", calypso={"name": "hex:1T"}),
    "atr and startup together": card(technology="iso14443bi", atr="00" * 19, startup="00" * 6),
    "FeliCa rate 100": card(technology="felica", rates=[100]),
    "FeliCa without a rate": card(technology="felica", rates=[]),
    "FeliCa area without end": card(technology="felica", areas=[{"code": "0000"}]),
    "FeliCa blocks and block_count": card(technology="felica", services=[{"code": "090F", "blocks": [],
                                                                          "block_count": 1}]),
    "FeliCa read fault with flag2 and status": card(technology="felica", services=[
        {"code": "090F", "read_fault": {"block": 0, "flag2": "70", "status": "6581"}}]),
    "FeliCa read fault without a block": card(technology="felica", services=[
        {"code": "090F", "read_fault": {"flag2": "70"}}]),
    "ISO 15693 block_size 0": card(technology="iso15693", block_size=0),
    "ISO 15693 blocks and block_count": card(technology="iso15693", blocks=[], block_count=1),
    "MIFARE size 2k": card(mifare_classic={"size": "2k"}),
    "MIFARE access value 8": card(mifare_classic={"sectors": {"1": {"access": [0, 0, 0, 8]}}}),
    "MIFARE three access values": card(mifare_classic={"sectors": {"1": {"access": [0, 0, 0]}}}),
    "MIFARE sector 40": card(mifare_classic={"size": "4k", "sectors": {"40": {}}}),
    "MIFARE value block 0": card(mifare_classic={"values": {"0": 1}}),
    "MIFARE value out of 32 bits": card(mifare_classic={"values": {"4": 2147483648}}),
    "MIFARE dump with a uid of its own": card(dump=str(DUMPS / "card-1k.eml"), uid="01 02 03 04"),
    "MIFARE dump and mifare_classic": card(dump=str(DUMPS / "card-1k.eml"), mifare_classic={}),
    "MIFARE dump of no name": card(dump=""),
    "devices entry with an unknown field": {"devices": {"USB1": {"serail": "00 00 00 00"}}},
    "fixed answer without response": card(technology="iso14443b", apdus=[{"request": "00 B2 01 0C 00"}]),
    "fixed answer without status word": card(apdus=[{"request": "00", "response": "90"}]),
    "status fault without status": card(technology="iso14443bi", status_faults=[{"ins": "B2"}]),
    "card commands of a FeliCa card": card(technology="felica", get_response=True),
    "file named as the master file": card(technology="iso14443b", calypso={"files": [{"fid": "3F 00"}]}),
    "file of records and binary": card(technology="iso14443b", calypso={"files": [{"sfi": 1, "records": [],
                                                                                    "binary": ""}]}),
    "module answer to reset of 16 bytes": {"reader": {"sam": {"atr": "3B" + " 00" * 15}}},
    "loopback as a number": {"reader": {"loopback": 1}},
}

# Forms the simulator takes that a too strict schema would refuse.
ACCEPTED = {
    "hex with colons, dashes and 0x": card(uid="0x04:A2-3B 91", atqa="0400"),
    "bytes and status words as numbers": card(technology="iso14443b", mbli_cid=0,
                                              calypso={"select_status": 25218, "buffer_size_indicator": 6}),
    "status word as 0x text": card(technology="iso14443b", calypso={"select_status": "0x6A82"}),
    "application name as hex": card(technology="iso14443b", calypso={"name": "hex:31 54 49 43"}),
    "file number as hex text and as a number": card(technology="iso14443b",
                                                   calypso={"files": [{"sfi": "1E"}, {"sfi": 7, "answer": ""}]}),
    "empty lists and objects": {"reader": {}, "cards": [], "faults": [], "devices": {}},
    "a 10-byte type A UID": card(uid="01 02 03 04 05 06 07 08 09 0A"),
    "no polling time, and the longest": {"reader": {"poll_entry_ms": 0}, "devices": {"USB1": {"poll_entry_ms": 50}}},
    "leading zeros in a key slot": {"reader": {"mifare_keys": {"07": "A0 A1 A2 A3 A4 A5"}}},
    "device entries": {"devices": {"USB1": {"serial": "DE AD BE EF"}, "SER2": {}}},
    "every fault field": {"faults": [{"kind": "truncate_header", "code": "4B", "count": 0, "repeats": True,
                                      "delay_ms": 10, "bytes": 2, "length": 3, "device": "SER1"}]},
    "one FeliCa rate": card(technology="felica", rates=[212]),
    "FeliCa read faults": card(technology="felica", services=[
        {"code": "090F", "block_count": 3, "read_fault": {"block": 2, "flag2": 112}},
        {"code": "1009", "read_fault": {"block": 0, "status": "0x6581"}}]),
    "firmware date without leading zeros": {"reader": {"firmware": {"date": "2011-3-5", "version": "2.4.17"}}},
    "negative MIFARE value": card(mifare_classic={"values": {"4": -2147483648}}),
    "MIFARE cards from dumps": {"cards": [{"technology": "iso14443a", "name": "a", "dump": str(DUMPS / "card-4k.json")},
                                          {"technology": "iso14443a", "name": "b", "dump": str(DUMPS / "card-1k.eml"),
                                           "ats": "05 78 80 70 02", "present": False}]},
    "MIFARE 4K sector 39": card(mifare_classic={"size": "4k", "sectors": {"39": {"gpb": 105}}}, sak="18"),
    "a file named by its identifier alone": card(technology="iso14443b",
                                                calypso={"files": [{"fid": 12048, "binary": "00 01"}]}),
    "card commands with numbers": card(sak=32, status_faults=[{"status": 25985, "ins": 178, "count": 0}],
                                       apdus=[{"request": "0x00CA9F7F00", "response": "9000"}], get_response=False),
    "a security module in loopback": {"reader": {"loopback": True, "sam": {"atr": "3B 00", "get_response": True,
                                                                            "application": {"name": "SAM"}}}},
}


@pytest.mark.parametrize("scenario", REFUSED.values(), ids=REFUSED.keys())
def test_what_the_simulator_refuses_the_schema_refuses(validator, simulator, scenario):
    assert schema_errors(validator, scenario) != [], "the schema takes it"
    status, errors = simulator.verdict(scenario)
    assert status == 2, f"the simulator exits {status}: {errors}"


@pytest.mark.parametrize("scenario", ACCEPTED.values(), ids=ACCEPTED.keys())
def test_what_the_simulator_takes_the_schema_takes(validator, simulator, scenario):
    assert schema_errors(validator, scenario) == []
    status, errors = simulator.verdict(scenario)
    assert status == 0, f"the simulator exits {status}: {errors}"
