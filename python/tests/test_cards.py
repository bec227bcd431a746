"""Cards through the library: discovery, the Calypso opening and
classification, MIFARE Classic sectors and FeliCa blocks."""

import pytest

import corvane

# One card in the field -> what the discovery makes of it.
DISCOVERED = [
    ({"technology": "iso14443a", "uid": "04 A2 3B 91", "sak": "08"}, "iso14443a", "04A23B91", {"sak": 0x08}),
    ({"technology": "iso14443a", "uid": "04 11 22 33 44 55 66", "sak": 32}, "iso14443a", "04112233445566",
     {"sak": 0x20}),
    ({"technology": "iso14443b", "pupi": "1A 2B 3C 4D"}, "iso14443b", "1A2B3C4D", {}),
    ({"technology": "iso14443bi", "serial": "0B 1C 2D 3E"}, "iso14443bi", "0B1C2D3E", {}),
    ({"technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33", "pmm": "03 32 42 82 82 47 AA FF", "rates": [424]},
     "felica424", "0127004A8C1E2233", {"pmm": bytes.fromhex("03 32 42 82 82 47 AA FF")}),
    ({"technology": "st_sri", "uid": "D0 02 1A 55 66 77 88 99"}, "st_sri", "D0021A5566778899", {}),
]


@pytest.mark.parametrize("card,technology,identifier,extra", DISCOVERED, ids=[c[1] + "-" + c[2] for c in DISCOVERED])
def test_discovery_names_the_card(corvane_sim, card, technology, identifier, extra):
    sim = corvane_sim({"cards": [card]})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        found = reader.discover()
    assert found is not None
    assert found.technology == technology
    assert found.identifier == bytes.fromhex(identifier)
    for name, value in extra.items():
        assert getattr(found, name) == value


def test_discovery_of_an_empty_field_and_of_a_card_placed_later(corvane_sim):
    sim = corvane_sim({"cards": [{"name": "late", "technology": "iso14443b", "pupi": "01020304", "present": False}]})
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        assert reader.discover() is None
        sim.place("late")
        assert reader.discover().identifier == bytes.fromhex("01020304")
        sim.remove("late")
        assert reader.discover() is None


CALYPSO = {
    "cards": [{
        "name": "transport", "technology": "iso14443b", "pupi": "1A 2B 3C 4D",
        "calypso": {
            "name": "1TIC.ICA", "serial": "00 00 00 00 1A 2B 3C 4D", "buffer_size_indicator": 6,
            "startup": "29 13 08 10 11 01",
            "files": [{"sfi": "07", "records": ["6C 4E 74 92 13", "01 02"]}],
        },
    }],
}


def test_calypso_opening_classification_and_records(corvane_sim):
    sim = corvane_sim(CALYPSO)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        card = reader.open_calypso("1TIC.ICA", budget=2.0)
        assert card.kind == "B"
        assert card.select_status == 0x9000
        assert card.select_reply[:2] == bytes([0x6F, 0x22])
        assert card.identity[1:5] == bytes.fromhex("1A2B3C4D")

        prop = reader.classify(card)
        assert prop.serial_number == bytes.fromhex("000000001A2B3C4D")
        assert prop.startup_key == bytes.fromhex("291308101101")
        assert prop.buffer_size == 215, "2^((6 + 25) / 4) rounded down"

        assert reader.read_records(0x07, records=(1, 2), size=5) == [bytes.fromhex("6C4E749213"),
                                                                   bytes.fromhex("0102000000")]


def test_classification_needs_no_reader():
    # A type BI card's identity: serial at 0-3, 80 5A at 10-11, the key at 12-17.
    identity = bytes.fromhex("0B1C2D3E" "0000" "3B6F0000" "805A" "0A0102200311") + bytes(7)
    prop = corvane.calypso_property(identity=identity)
    assert prop.serial_number == bytes.fromhex("000000000B1C2D3E")
    assert prop.startup_key == bytes.fromhex("0A0102200311")
    assert prop.buffer_size is None


MIFARE = {
    "reader": {"mifare_keys": {"0": "FF FF FF FF FF FF", "2": "B0 B1 B2 B3 B4 B5"}},
    "cards": [{
        "name": "classic", "technology": "iso14443a", "uid": "04 A2 3B 91",
        "mifare_classic": {
            "blocks": {"4": "43 6F 72 76 61 6E 65 20 4D 49 46 41 52 45 20 31", "6": "FF" * 16},
            "sectors": {"2": {"key_b": "B0 B1 B2 B3 B4 B5", "access": [3, 0, 0, 3]}},
        },
    }],
}


def test_mifare_sector_blocks_and_trailer(corvane_sim):
    sim = corvane_sim(MIFARE)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        card = reader.mifare_select()
        assert card.uid == bytes.fromhex("04A23B91")
        assert card.sak == 0x08 and card.sectors == 16
        assert reader.mifare_read_sector(1, card=card) == [b"Corvane MIFARE 1", bytes(16), b"\xff" * 16]
        trailer = reader.mifare_trailer(2, key_slot=2, key="B", card=card)
        assert trailer.access == (3, 0, 0, 3)
        assert trailer.key_a == bytes(6), "key A always reads as zeros"


def test_a_key_loaded_from_python_opens_its_sector(corvane_sim):
    sim = corvane_sim(MIFARE)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        reader.mifare_load_key(5, bytes.fromhex("B0B1B2B3B4B5"))
        assert reader.mifare_read_sector(2, key_slot=5, key="B") == [bytes(16)] * 3


FELICA = {
    "cards": [{
        "name": "transit", "technology": "felica", "idm": "01 27 00 4A 8C 1E 22 33",
        "system_codes": ["00 03", "FE 00"],
        "services": [
            {"code": "090F", "blocks": ["16 01 00 02 2A 5D 01 1E 02 3C 88 13 00 00 00 01",
                                        "16 01 00 02 2A 5C 02 11 01 3C F4 10 00 00 00 02"]},
            {"code": "1048", "blocks": ["00" * 16]},
        ],
    }],
}


def test_felica_system_codes_and_blocks(corvane_sim):
    sim = corvane_sim(FELICA)
    with corvane.Reader(sim.port, devices=sim.devices) as reader:
        assert reader.felica_system_codes() == [0x0003, 0xFE00]
        blocks = reader.felica_read(0x090F, [1, 0])
        assert blocks == [bytes.fromhex("16 01 00 02 2A 5C 02 11 01 3C F4 10 00 00 00 02"),
                          bytes.fromhex("16 01 00 02 2A 5D 01 1E 02 3C 88 13 00 00 00 01")]
