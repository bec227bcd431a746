"""Every verb of corvane with --json, against corvane-sim, held to the
schemas in docs/json/: standard output is one document (poll: one a line),
standard error nothing or one error object, never text beside them."""

import json
import os
import signal
import subprocess
import warnings
from pathlib import Path

import jsonschema
import pytest

from corvane.simulator import Simulator

SOURCE = Path(os.environ.get("CORVANE_SOURCE_DIR", Path(__file__).resolve().parents[3]))
SCHEMAS = SOURCE / "docs" / "json"
SCENARIOS = SOURCE / "sim" / "scenarios"
CORVANE = os.environ.get("CORVANE_CLI", "corvane")
TIMEOUT = 60

KEY = "A0A1A2A3A4A5"
BLOCK = "00112233445566778899AABBCCDDEEFF"


def validator(name):
    path = SCHEMAS / f"{name}.schema.json"
    schema = json.loads(path.read_text())
    jsonschema.Draft202012Validator.check_schema(schema)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        resolver = jsonschema.RefResolver(base_uri=path.as_uri(), referrer=schema)
    return jsonschema.Draft202012Validator(schema, resolver=resolver)


def held_to(name, document):
    errors = [f"{'/'.join(map(str, e.absolute_path))}: {e.message}" for e in validator(name).iter_errors(document)]
    assert not errors, f"{name}.schema.json: {errors}\n{json.dumps(document, indent=2)}"


def intel_hex(image):
    """An Intel HEX file of image from address 0, 16 bytes a record."""
    lines = []
    for at in range(0, len(image), 16):
        chunk = image[at:at + 16]
        record = bytes([len(chunk), (at >> 8) & 0xFF, at & 0xFF, 0]) + chunk
        lines.append(":" + record.hex().upper() + f"{(-sum(record)) & 0xFF:02X}")
    return "\n".join(lines + [":00000001FF"]) + "\n"


# (verb, scenario, arguments, schema, exit status). The verb is the
# subcommand's path, so that the test knows which it tried; FIRMWARE stands
# for a firmware file, BINARY for the file fw convert writes, DUMP for the
# file felica dump writes (held to the same schema).
CASES = [
    ("scan", None, "scan", "scan", 0),
    ("scan", None, "scan --iso15693", "scan", 0),
    ("scan", "mifare_classic_1k.json", "scan", "scan", 0),
    ("scan", "type_a_calypso.json", "scan", "scan", 0),
    ("scan", "each_technology.json", "scan", "scan", 0),
    ("calypso", None, "calypso --time 2", "calypso", 0),
    ("calypso", "type_bi_calypso.json", "calypso --types bi", "calypso", 0),
    ("calypso", "type_a_no_iso14443_4.json", "calypso", "calypso", 2),
    ("info", None, "info", "info", 0),
    ("raw", None, "raw 1 --param 4", "raw", 0),
    ("raw", None, "raw 0x4B", "raw", 0),
    ("list", None, "list --probe", "list", 0),
    # Sector 15 has keys of its own: the dump is incomplete (3), its document says why.
    ("mifare dump", "mifare_classic_1k.json", "mifare dump", "mifare", 3),
    ("mifare dump", "mifare_classic_1k.json", "mifare dump --keys KEYJSON", "mifare", 0),
    ("mifare dump", "mifare_classic_1k.json", "mifare dump --keys KEYJSON --output DUMPJSON", "mifare", 0),
    ("mifare dump", "mifare_classic_1k.json", "mifare dump --output DUMPBIN", "mifare", 3),
    ("mifare keys", "mifare_classic_1k.json", "mifare keys --dict DICTIONARY --output NEWKEYS", "mifare", 0),
    ("mifare keys", "mifare_classic_1k.json", "mifare keys --dict DICTIONARY --show-keys", "mifare", 0),
    ("mifare restore", "RESTORE", "mifare restore CARDEML --keys KEYJSON", "mifare", 0),
    ("mifare diff", "DIFF", "mifare diff CARDEML --keys KEYJSON", "mifare", 1),
    ("mifare diff", "DIFF", "mifare diff NOFILE", None, 2),
    ("mifare read", "mifare_classic_1k.json", "mifare read 1 0-2", "mifare", 0),
    ("mifare read", "mifare_classic_1k.json", "mifare read 15 0", None, 2),
    ("mifare write", "mifare_classic_1k.json", f"mifare write 3 0 {BLOCK}", "mifare", 0),
    ("mifare write", "mifare_classic_1k.json", "mifare write 2 0-1 " + "00" * 32, "mifare", 2),
    ("mifare value", "mifare_classic_1k.json", "mifare value get 2 0", "mifare", 0),
    ("mifare value", "mifare_classic_1k.json", "mifare value inc 2 0 5", None, 2),
    ("mifare trailer", "mifare_classic_1k.json", "mifare trailer get 1", "mifare", 0),
    ("mifare trailer", "mifare_classic_1k.json", "mifare trailer set 4 0,0,0,4 --yes --keys-env KEYS", "mifare", 0),
    ("mifare load-key", "mifare_classic_1k.json", "mifare load-key --key-slot 4 --key-env KEY", "mifare", 0),
    ("felica info", "felica.json", "felica info", "felica", 0),
    ("felica read", "felica.json", "felica read 090F 0-9", "felica", 0),
    ("felica read", "felica.json", "felica read 1048 0", "felica", 2),
    ("felica write", "felica.json", f"felica write 1009 0 {BLOCK}{BLOCK}", "felica", 0),
    ("felica dump", "felica.json", "felica dump", "felica_dump", 0),
    ("felica dump", "FELICA_FAULTS", "felica dump", "felica_dump", 3),
    ("felica dump", "FELICA_FAULTS", "felica dump --output DUMP", "felica_dump", 3),
    ("fw check", None, "fw check FIRMWARE", "fw", 0),
    ("fw convert", None, "fw convert FIRMWARE BINARY --offset 0x1400", "fw", 0),
    ("fw load", "PD82X", "fw load FIRMWARE --yes", "fw", 0),
    # Failures without a document: one error object on standard error.
    ("scan", "EMPTY", "scan --time 0", None, 1),
    ("info", "EMPTY", "info --port SER9", None, 2),
    ("scan", None, "scan --bogus", None, 64),
]


@pytest.fixture(scope="module")
def simulators(tmp_path_factory):
    """One simulator per scenario, started when first asked for."""
    running = {}
    folder = tmp_path_factory.mktemp("scenarios")

    def get(scenario):
        if scenario not in running:
            if scenario == "EMPTY":
                chosen = {"cards": []}
            elif scenario == "PD82X":
                chosen = {"reader": {"model": "pd-82x"}}
            elif scenario == "FELICA_FAULTS":
                # Services that cannot be read to their end: the card's
                # flags, the reader's status word.
                chosen = {"cards": [{"technology": "felica", "services": [
                    {"code": "1009", "block_count": 6, "read_fault": {"block": 5, "flag2": "70"}},
                    {"code": "1048"},
                    {"code": "110B", "block_count": 2, "read_fault": {"block": 0, "status": "6581"}}]}]}
            elif scenario in ("RESTORE", "DIFF"):
                chosen = str(SCENARIOS / "mifare_classic_1k.json")  # a card of their own
            elif scenario is None:
                chosen = None
            else:
                chosen = str(SCENARIOS / scenario)
            running[scenario] = Simulator(chosen).start()
        return running[scenario]

    yield get
    for sim in running.values():
        sim.stop()
    del folder


@pytest.fixture(scope="module")
def files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("files")
    firmware = folder / "reader.hex"
    firmware.write_text(intel_hex(bytes((k * 7 + 3) & 0xFF for k in range(0x1400 + 3000))))
    # The example card's keys, written by hand: the transport key, sector 15's own.
    keys = {str(s): {"KeyA": "FFFFFFFFFFFF", "KeyB": "FFFFFFFFFFFF"} for s in range(16)}
    keys["15"] = {"KeyA": "A0A1A2A3A4A5", "KeyB": "B0B1B2B3B4B5"}
    (folder / "keys.json").write_text(json.dumps({"FileType": "mfkeys", "Card": {"UID": "04A23B91"},
                                                  "SectorKeys": keys}))
    (folder / "keys.dic").write_text("# defaults\nFFFFFFFFFFFF\nA0A1A2A3A4A5\nB0B1B2B3B4B5\n")
    # An emulator text dump: zeros in the data blocks, transport trailers.
    trailer = "FFFFFFFFFFFFFF078069FFFFFFFFFFFF"
    (folder / "card.eml").write_text("".join((trailer if b % 4 == 3 else "0" * 32) + "\n" for b in range(64)))
    return {"FIRMWARE": str(firmware), "BINARY": str(folder / "reader.bin"), "DUMP": str(folder / "card.json"),
            "KEYJSON": str(folder / "keys.json"),
            "DICTIONARY": str(folder / "keys.dic"), "CARDEML": str(folder / "card.eml"),
            "DUMPJSON": str(folder / "dump.json"), "DUMPBIN": str(folder / "dump.mfd"),
            "NEWKEYS": str(folder / "found.json"), "NOFILE": str(folder / "absent.mfd")}


def corvane(args, sim, files):
    words = [files.get(word, word) for word in args.split()] + ["--json"]
    env = dict(os.environ, KEY=KEY, KEYS=("FF" * 6) * 2)
    if sim is not None:
        env["CORVANE_DEVICES"] = sim.devices
    return subprocess.run([CORVANE] + words, env=env, capture_output=True, text=True, timeout=TIMEOUT,
                          stdin=subprocess.DEVNULL)


@pytest.mark.parametrize("verb,scenario,args,schema,status", CASES, ids=[case[2] for case in CASES])
def test_a_verb_s_json_is_its_schema_s(simulators, files, verb, scenario, args, schema, status):
    sim = simulators(scenario)
    run = corvane(args, sim, files)
    assert run.returncode == status, run.stderr
    if schema is None:
        # No document: nothing on standard output, the error as one object.
        assert run.stdout == ""
        error = json.loads(run.stderr)
        held_to("error", error)
        assert error["error"]["exit_status"] == status
        if "--port SER9" in args:
            # A port that did not open: the library's result by its name.
            assert error["error"]["result"]["name"] == "CV_E_PORT_OPEN"
        return
    document = json.loads(run.stdout)
    held_to(schema, document)
    if "DUMP" in args.split():
        dump = Path(files["DUMP"])
        held_to(schema, json.loads(dump.read_text()))
        dump.unlink()
    if status == 0:
        assert run.stderr == ""
        assert "error" not in document
    else:
        # The error belongs to the document it cut short; standard error stays empty.
        assert run.stderr == ""
        assert document["error"]["exit_status"] == status


def test_poll_writes_one_document_a_line(simulators):
    sim = simulators(None)
    env = dict(os.environ, CORVANE_DEVICES=sim.devices)
    with subprocess.Popen([CORVANE, "poll", "--json", "--interval", "50"], env=env, stdout=subprocess.PIPE,
                          stderr=subprocess.PIPE, text=True) as poll:
        line = poll.stdout.readline()
        poll.send_signal(signal.SIGINT)
        rest, errors = poll.communicate(timeout=TIMEOUT)
    assert poll.returncode == 0, errors
    assert errors == ""
    for each in [line] + rest.splitlines():
        held_to("poll", json.loads(each))
    assert json.loads(line)["event"] == "placed"


def subcommands(path=()):
    """The subcommands of corvane PATH, as its help lists them."""
    help_text = subprocess.run([CORVANE, *path, "--help"], capture_output=True, text=True, timeout=TIMEOUT).stdout
    names, inside = [], False
    for line in help_text.splitlines():
        if line.startswith("Subcommands:"):
            inside = True
        elif inside and line.startswith("  ") and not line.startswith("   "):
            names.append(line.split()[0])
        elif inside and not line.startswith(" "):
            inside = False
    return names


def test_every_verb_is_tried():
    verbs = set()
    for name in subcommands():
        inner = subcommands((name,))
        verbs.update(f"{name} {sub}" for sub in inner) if inner else verbs.add(name)
    tried = {case[0] for case in CASES} | {"poll"}
    assert verbs == tried
