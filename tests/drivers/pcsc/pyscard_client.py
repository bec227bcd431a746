"""A PC/SC client as programs write them, with pyscard: it connects to the
reader through pcscd, checks the answer to reset and makes its exchanges,
each checked. Prints one line per exchange; a mismatch ends it with status 1
and a line on standard error saying what came instead.

  pyscard_client.py calypso READER ATR RECORD UID
  pyscard_client.py mifare READER ATR KEY BLOCK4
"""
import sys

from smartcard.System import readers
from smartcard.util import toBytes, toHexString


def fail(what):
    print(f"pyscard client: {what}", file=sys.stderr)
    sys.exit(1)


def connect(name, atr):
    found = [r for r in readers() if str(r) == name]
    if not found:
        fail(f"no reader {name!r} among {[str(r) for r in readers()]}")
    connection = found[0].createConnection()
    connection.connect()
    if toHexString(connection.getATR()) != atr:
        fail(f"ATR {toHexString(connection.getATR())}, expected {atr}")
    print(f"ATR {atr}")
    return connection


def exchange(connection, what, apdu, data=None, sw=(0x90, 0x00)):
    response, sw1, sw2 = connection.transmit(toBytes(apdu))
    print(f"{what}: {toHexString(response)} {sw1:02X} {sw2:02X}")
    if (sw1, sw2) != sw:
        fail(f"{what} ({apdu}) answered {sw1:02X} {sw2:02X}, expected {sw[0]:02X} {sw[1]:02X}")
    if data is not None and toHexString(response) != data:
        fail(f"{what} ({apdu}) gave {toHexString(response)}, expected {data}")
    return response


def calypso(reader, atr, record, uid):
    c = connect(reader, atr)
    fci = exchange(c, "SELECT 1TIC.ICA", "00 A4 04 00 08 31 54 49 43 2E 49 43 41 00")
    if fci[:2] != [0x6F, 0x22]:
        fail(f"the selection's FCI starts {toHexString(fci[:2])}, not 6F 22")
    exchange(c, "READ RECORD 1 of SFI 07", "00 B2 01 3C 00", record)
    exchange(c, "UID", "FF CA 00 00 00", uid)
    c.disconnect()


def mifare(reader, atr, key, block4):
    c = connect(reader, atr)
    exchange(c, "LOAD KEY into slot 3", "FF 82 00 03 06 " + key)
    exchange(c, "AUTHENTICATE block 4 with key A of slot 3", "FF 86 00 00 05 01 00 04 60 03")
    exchange(c, "READ BINARY block 4", "FF B0 00 04 10", block4)
    written = "50 43 2F 53 43 20 77 61 73 20 68 65 72 65 21 21"
    exchange(c, "UPDATE BINARY block 5", "FF D6 00 05 10 " + written)
    exchange(c, "READ BINARY block 5", "FF B0 00 05 10", written)
    c.disconnect()


if __name__ == "__main__":
    commands = {"calypso": (calypso, 4), "mifare": (mifare, 4)}
    if len(sys.argv) < 2 or sys.argv[1] not in commands or len(sys.argv) != 2 + commands[sys.argv[1]][1]:
        fail("usage: pyscard_client.py calypso READER ATR RECORD UID | mifare READER ATR KEY BLOCK4")
    function, _ = commands[sys.argv[1]]
    function(*sys.argv[2:])
    print("ok")
