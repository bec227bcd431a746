"""The reader session: Reader, and what its methods return."""

import contextlib
import ctypes
import os
from dataclasses import dataclass
from typing import Optional

from . import _library
from .errors import NO_CARD_STATUSES, ReaderError, port_diagnostic

# The header's constants that the module uses, each under the header's
# name without its CV_ (tests/test_bindings.py holds them to the header).
SW_OK = 0x9000
RF_OFF = 31  # switches the field off
MAX_DATA = 512
PRODUCT_TEXT_SIZE = 140
FIRMWARE_TEXT_SIZE = 78

# Card type codes of a discovery reply.
TECHNOLOGIES = {
    1: "iso14443a",
    2: "iso14443b",
    3: "iso14443bi",
    4: "ask_cts",
    5: "felica212",
    6: "felica424",
    7: "st_sri",
}
# The demo's poll order.
ALL_TYPES = (1, 2, 3, 6, 5, 4, 7)
FELICA_TYPES = (6, 5)
DISCOVER_TIME = 10  # units of 10 ms
DISCOVER_LIMIT = 64

CALYPSO_KIND_B = 1
CALYPSO_KIND_A = 2
CALYPSO_KIND_BI = 4
CALYPSO_KINDS = {CALYPSO_KIND_B: "B", CALYPSO_KIND_A: "A", CALYPSO_KIND_BI: "BI"}
CALYPSO_POLL_A = 0x00010000
CALYPSO_POLL_B = 0x00000100
CALYPSO_REPLY_SIZE = 255
CALYPSO_IDENTITY_SIZE = 25
CALYPSO_STARTUP_SIZE = 6

MIFARE_BLOCK = 16
MIFARE_READ_ENTRY_SIZE = 17
MIFARE_TRAILER_RECORD_SIZE = 17
FELICA_PLAIN = 15
NO_SAM = 15  # control byte's low bits: no security module
FELICA_PLAIN_READ_MAX = 195
FELICA_SYSTEM_CODES_MAX = 32
FELICA_MAX_BLOCKS = 12

# One session per process (the library keeps one): the Reader that has it.
_session_owner = None


@dataclass(frozen=True)
class Card:
    """A card that answered a discovery."""

    type_code: int
    technology: str
    identifier: bytes  # UID, PUPI, serial or IDm, as the reader sends it
    reply: bytes  # the whole discovery reply
    sak: Optional[int] = None  # type A
    pmm: Optional[bytes] = None  # FeliCa


@dataclass(frozen=True)
class CalypsoCard:
    """What the Calypso card opening found."""

    kind: str  # "A", "B" or "BI"
    identity: bytes
    discover_status: int
    select_status: Optional[int]  # None when no application was asked for
    select_reply: Optional[bytes]


@dataclass(frozen=True)
class CalypsoProperty:
    """The classification of a Calypso card."""

    serial_number: bytes
    buffer_size: Optional[int]  # bytes; None when unknown
    card_class: int  # 1, 2 or 3; 0 none
    class_row: int
    startup_key: bytes


@dataclass(frozen=True)
class MifareCard:
    """A MIFARE Classic card selected in the field."""

    uid: bytes
    sak: int

    @property
    def serial(self):
        """The UID and its check byte, as the anticollision answers them."""
        check = 0
        for byte in self.uid:
            check ^= byte
        return self.uid + bytes([check])

    @property
    def sectors(self):
        return 40 if self.sak == 0x18 else 16


@dataclass(frozen=True)
class MifareTrailer:
    """A sector trailer as the library decodes it."""

    key_a: bytes
    key_b: bytes
    gpb: int
    access: tuple  # access values of blocks 0, 1, 2 and the trailer


def port_number(port):
    """The library's port number for a name ("SER1", "COM3:", r"\\\\.\\COM10:", "USB") or a number.
    A tty path and a single USB device ("USB0") have none of their own:
    Reader opens them through a device entry on port 1."""
    if isinstance(port, int):
        if 0 <= port <= 109:
            return port
        raise ValueError(f"port {port}: the library's ports are 0 to 109")
    text = port.upper()
    if text.startswith("\\\\.\\"):
        text = text[4:]
    if text.endswith(":"):
        text = text[:-1]
    if text == "USB":
        return 0
    for prefix, low, high, base in (("SER", 1, 9, 100), ("COM", 1, 100, 0)):
        digits = text[len(prefix):]
        if text.startswith(prefix) and digits.isdigit() and not digits.startswith("0"):
            number = int(digits)
            if low <= number <= high:
                return base + number
    raise ValueError(f"unknown port {port!r} (SER1-SER9, COM1-COM100, USB, USB0-USB8, or a tty path)")


# The port on which a tty path or a single USB device opens, as corvane --port does.
DEVICE_PORT = 1


def _port_choice(port):
    """(port number for CV_Init_Library, device for CV_Set_PortDevice or None)."""
    if isinstance(port, str):
        if "/" in port:
            return DEVICE_PORT, port
        text = port.upper().removesuffix(":")
        if len(text) == 4 and text.startswith("USB") and "0" <= text[3] <= "8":
            return DEVICE_PORT, text
    return port_number(port), None


@contextlib.contextmanager
def _devices_for_open(devices):
    """CORVANE_DEVICES is the given folder (when one is) for the time of the open."""
    saved = os.environ.get("CORVANE_DEVICES")
    if devices is not None:
        os.environ["CORVANE_DEVICES"] = os.fspath(devices)
    try:
        yield
    finally:
        if devices is not None:
            if saved is None:
                os.environ.pop("CORVANE_DEVICES", None)
            else:
                os.environ["CORVANE_DEVICES"] = saved


def _buffer(data):
    return (ctypes.c_uint8 * max(len(data), 1)).from_buffer_copy(bytes(data) or b"\0")


def calypso_property(identity=None, select_reply=None):
    """Classifies a Calypso card from its identity and selection reply; talks to no reader."""
    lib = _library.library()
    identity_buffer = _buffer(bytes(identity).ljust(CALYPSO_IDENTITY_SIZE, b"\0")) if identity is not None else None
    reply_buffer = _buffer(bytes(select_reply).ljust(CALYPSO_REPLY_SIZE, b"\0")) if select_reply is not None else None
    key = (ctypes.c_uint8 * CALYPSO_STARTUP_SIZE)()
    record = _library.CardProperty()
    result = lib.CVSL_CALYPSO_GetCardProperty(identity_buffer, reply_buffer, key, ctypes.byref(record))
    if result != 0:
        raise ReaderError("CVSL_CALYPSO_GetCardProperty", result)
    return CalypsoProperty(
        serial_number=bytes(record.serial_number),
        buffer_size=None if record.buffer_size < 0 else record.buffer_size,
        card_class=record.card_class,
        class_row=record.class_row,
        startup_key=bytes(key),
    )


class Reader:
    """The library's session on one port, closed by close() or at the end of a with block.

    port     "SER1".."SER9", "COM1".."COM100" (also "COM3:" or r"\\\\.\\COM10:"),
             "USB", one USB device "USB0".."USB8", a library port number, a
             tty path ("/dev/ttyUSB0", opened as it is, without a device folder),
             or a reader on the network: "rfc2217://HOST:PORT" (ser2net's
             telnet(rfc2217) accepter) or "tcp://HOST:PORT"
    devices  the device folder to find the port in (CORVANE_DEVICES for the
             time of the open); None: the environment's, else
             /etc/corvane/devices

    The library keeps one session per process: one Reader at a time, used
    by one thread at a time. A call made while another thread's exchange is
    under way raises ReaderError with code -118 (CV_E_BUSY) at once and sends
    nothing.
    """

    def __init__(self, port="SER1", *, devices=None):
        global _session_owner
        if _session_owner is not None:
            raise RuntimeError(f"a Reader on {_session_owner.port} is open in this process; close it first")
        self.port = port if isinstance(port, str) else f"port {port}"
        self._lib = _library.library()
        self._open = False
        self._mifare_started = False
        self._felica = None
        number, device = _port_choice(port)
        where = self.port if devices is None or device is not None else f"{self.port} in {os.fspath(devices)}"
        if number != 0:
            # Always set: a path given to an earlier Reader no longer counts.
            mapped = self._lib.CV_Set_PortDevice(number, device.encode() if device is not None else None)
            if mapped != 0:
                raise ReaderError("CV_Set_PortDevice", mapped, where=where)
        with _devices_for_open(devices):
            result = self._lib.CV_Init_Library(number, 0)
        if result != 0:
            text = f"the reader's serial number answer had {result} bytes instead of 4" if result > 0 else None
            raise ReaderError("CV_Init_Library", result, where=where, text=text, diagnostic=port_diagnostic())
        self._open = True
        _session_owner = self

    # -- the session ------------------------------------------------------

    def close(self):
        """Switches the field off and closes the session; a second call does nothing."""
        global _session_owner
        if not self._open:
            return
        status = ctypes.c_uint16()
        if self._mifare_started:
            self._lib.CV_MFCRYPTO_Exit(ctypes.byref(status))
        self._lib.CV_Set_RFDriver(RF_OFF, ctypes.byref(status))
        self._lib.CV_Exit_Library()
        self._open = False
        if _session_owner is self:
            _session_owner = None

    @property
    def is_open(self):
        return self._open

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def __del__(self):
        try:
            self.close()
        except Exception:  # the interpreter is shutting down
            pass

    def _check(self, function, result, status=None, accept=(0,)):
        """Raises for a negative result, or for a status word not accepted."""
        if result < 0:
            raise ReaderError(function, result, status, where=self.port)
        if status is not None and status not in accept:
            raise ReaderError(function, result, status, where=self.port)
        return result

    def field_off(self):
        """Switches the RF field off (every card in it is reset)."""
        status = ctypes.c_uint16()
        self._check("CV_Set_RFDriver", self._lib.CV_Set_RFDriver(RF_OFF, ctypes.byref(status)))
        self._felica = None

    def product(self):
        """The reader's product text, one line per field."""
        text = ctypes.create_string_buffer(PRODUCT_TEXT_SIZE)
        self._check("CV_TOOL_GetProductStr", self._lib.CV_TOOL_GetProductStr(text))
        return text.value.decode("latin-1").replace("\r\n", "\n")

    def firmware(self):
        """The reader's firmware text, one line per field."""
        text = ctypes.create_string_buffer(FIRMWARE_TEXT_SIZE)
        self._check("CV_TOOL_GetFirmwareStr", self._lib.CV_TOOL_GetFirmwareStr(text))
        return text.value.decode("latin-1").replace("\r\n", "\n")

    # -- discovery --------------------------------------------------------

    def discover(self, types=ALL_TYPES, time=DISCOVER_TIME):
        """One discovery for the card type codes given (default: all, in the
        demo's order); the Card that answered, or None when no card did."""
        poll = bytes([0x50, 0x50, 0x00]) + bytes(code for code in types for _ in (0, 1)) + b"\0"
        reply = (ctypes.c_uint8 * DISCOVER_LIMIT)()
        status = ctypes.c_uint16()
        result = self._lib.CV_SCARD_Discover(0, 0, len(poll), _buffer(poll), time, DISCOVER_LIMIT, reply,
                                             ctypes.byref(status))
        self._check("CV_SCARD_Discover", result)
        if result == 0:
            if status.value in NO_CARD_STATUSES:
                return None
            raise ReaderError("CV_SCARD_Discover", result, status.value, where=self.port)
        card = _decode_card(bytes(reply[:result]))
        if card.type_code in FELICA_TYPES and card.pmm is not None:
            self._felica = card
        return card

    # -- Calypso ----------------------------------------------------------

    def open_calypso(self, aid=b"1TIC.ICA", *, type_a=True, type_b=True, type_bi=True, budget=1.0, pause=0.01):
        """Opens a Calypso card with the library's card opening: polls for
        the types asked for within budget seconds (at most 10), pausing pause
        seconds after each empty discovery, and selects the application aid
        (bytes or text; None: discover only). A budget used up raises
        ReaderError with code CV_E_TIME_BUDGET."""
        lib = self._lib
        units = round(budget * 100)
        pause_ms = round(pause * 1000)
        if not (0 <= units <= 0xFFFFFFFF and 0 <= pause_ms <= 0xFFFFFFFF):
            raise ValueError("budget and pause are seconds, not negative")
        if isinstance(aid, str):
            aid = aid.encode("latin-1")
        if aid is not None and not 1 <= len(aid) <= 255:
            raise ValueError("an application name has 1 to 255 bytes")
        technologies = (CALYPSO_POLL_A if type_a else 0) | (CALYPSO_POLL_B if type_b else 0)
        kind = ctypes.c_uint32()
        select_status = ctypes.c_uint16()
        select_reply = (ctypes.c_uint8 * CALYPSO_REPLY_SIZE)()
        select_length = ctypes.c_uint8()
        discover_status = ctypes.c_uint16()
        identity = (ctypes.c_uint8 * CALYPSO_IDENTITY_SIZE)()
        identity_length = ctypes.c_uint8()
        result = lib.CVSL_CALYPSO_OpenCard(
            technologies, 1 if type_bi else 0, units, pause_ms, _buffer(aid) if aid is not None else None,
            len(aid) if aid is not None else 0, ctypes.byref(kind), ctypes.byref(select_status), select_reply,
            ctypes.byref(select_length), ctypes.byref(discover_status), identity, ctypes.byref(identity_length))
        self._check("CVSL_CALYPSO_OpenCard", result)
        return CalypsoCard(
            kind=CALYPSO_KINDS.get(kind.value, str(kind.value)),
            identity=bytes(identity[:identity_length.value]),
            discover_status=discover_status.value,
            select_status=select_status.value if aid is not None else None,
            select_reply=bytes(select_reply[:select_length.value]) if aid is not None else None,
        )

    def classify(self, card):
        """The classification of a CalypsoCard (serial number, buffer size, class)."""
        return calypso_property(card.identity, card.select_reply)

    def read_records(self, sfi, records=(1,), size=29):
        """Reads records of the file sfi of the selected Calypso application,
        each cut or padded to size bytes; a list of bytes."""
        data = bytes([size]) + bytes(records)
        reply = (ctypes.c_uint8 * MAX_DATA)()
        status = ctypes.c_uint16()
        result = self._lib.CV_CALYPSO_ReadRecords(NO_SAM, sfi, len(data), _buffer(data), MAX_DATA, reply,
                                                  ctypes.byref(status))
        self._check("CV_CALYPSO_ReadRecords", result, status.value, accept=(SW_OK,))
        got = bytes(reply[:result])
        return [got[k:k + size] for k in range(0, len(got), size)] if size else []

    # -- MIFARE Classic ---------------------------------------------------

    def _mifare_start(self):
        if not self._mifare_started:
            status = ctypes.c_uint16()
            self._check("CV_MFCRYPTO_Init", self._lib.CV_MFCRYPTO_Init(ctypes.byref(status)), status.value)
            self._mifare_started = True

    def mifare_load_key(self, slot, key):
        """Loads a 6-byte key into one of the reader's key slots (0-31)."""
        key = bytes(key)
        if len(key) != 6:
            raise ValueError("a MIFARE key has 6 bytes")
        self._mifare_start()
        status = ctypes.c_uint16()
        result = self._lib.CV_MFCRYPTO_LoadKey(slot, 6, _buffer(key), ctypes.byref(status))
        self._check("CV_MFCRYPTO_LoadKey", result, status.value)

    def mifare_select(self):
        """Selects the MIFARE Classic card in the field; a MifareCard, or None when no card answers."""
        self._mifare_start()
        lib = self._lib
        status = ctypes.c_uint16()
        atqa = (ctypes.c_uint8 * 2)()
        result = lib.CV_ISO14443A_Request(0x52, atqa, ctypes.byref(status))
        self._check("CV_ISO14443A_Request", result)
        if result != 2:
            return None
        serial = (ctypes.c_uint8 * 5)()
        result = lib.CV_ISO14443A_Anticollision(0x93, serial, ctypes.byref(status))
        self._check("CV_ISO14443A_Anticollision", result)
        if result != 5:
            return None
        sak = (ctypes.c_uint8 * 1)()
        result = lib.CV_MFCRYPTO_Select(serial, sak, ctypes.byref(status))
        self._check("CV_MFCRYPTO_Select", result, status.value)
        return MifareCard(uid=bytes(serial[:4]), sak=sak[0])

    def _mifare_open(self, card, sector, key_slot, key):
        if card is None:
            card = self.mifare_select()
            if card is None:
                raise ReaderError("CV_ISO14443A_Request", 0, 0x6400, where=self.port)
        if not 0 <= sector < card.sectors:
            raise ValueError(f"sector {sector} is not on this card (sectors 0-{card.sectors - 1})")
        if key not in ("A", "B") or not 0 <= key_slot <= 31:
            raise ValueError("key is 'A' or 'B', key_slot 0 to 31")
        selection = ((0x80 if key == "B" else 0x00) | key_slot) << 8
        status = ctypes.c_uint16()
        result = self._lib.CV_MIFARE_OpenSector(0, selection | sector, _buffer(card.serial), ctypes.byref(status))
        # A sector that opened leaves the card's SAK >> 3.
        self._check("CV_MIFARE_OpenSector", result, status.value, accept=(card.sak >> 3,))
        return card

    def mifare_read_sector(self, sector, *, key_slot=0, key="A", card=None):
        """The data blocks of a sector (3, or 15 in sectors 32-39), each 16
        bytes, opened with key A or B of a reader key slot."""
        card = self._mifare_open(card, sector, key_slot, key)
        blocks = 3 if sector < 32 else 15
        entries = (ctypes.c_uint8 * (MIFARE_READ_ENTRY_SIZE * blocks))()
        status = ctypes.c_uint16()
        result = self._lib.CV_MIFARE_ReadData(blocks - 1, len(entries), entries, ctypes.byref(status))
        self._check("CV_MIFARE_ReadData", result, status.value)
        raw = bytes(entries[:result])
        return [raw[k + 1:k + MIFARE_READ_ENTRY_SIZE] for k in range(0, len(raw), MIFARE_READ_ENTRY_SIZE)]

    def mifare_trailer(self, sector, *, key_slot=0, key="A", card=None):
        """A sector's trailer: keys (as the card shows them), general purpose byte, access values."""
        self._mifare_open(card, sector, key_slot, key)
        record = (ctypes.c_uint8 * MIFARE_TRAILER_RECORD_SIZE)()
        status = ctypes.c_uint16()
        result = self._lib.CV_MIFARE_GetTrailer(record, ctypes.byref(status))
        self._check("CV_MIFARE_GetTrailer", result, status.value)
        raw = bytes(record)
        return MifareTrailer(key_a=raw[11:17], key_b=raw[0:6], gpb=raw[6], access=tuple(raw[7:11]))

    # -- FeliCa -----------------------------------------------------------

    def _felica_card(self):
        if self._felica is None:
            card = self.discover(FELICA_TYPES)
            if card is None or card.type_code not in FELICA_TYPES:
                raise ReaderError("CV_SCARD_Discover", 0, 0x6400, where=self.port,
                                  text="no FeliCa card answered in the field")
        return self._felica

    def felica_system_codes(self):
        """The FeliCa card's system codes (discovered first when needed)."""
        self._felica_card()
        codes = (ctypes.c_uint8 * FELICA_SYSTEM_CODES_MAX)()
        status = ctypes.c_uint16()
        result = self._lib.CV_FELICA_RequestSystemCode(codes, ctypes.byref(status))
        self._check("CV_FELICA_RequestSystemCode", result, status.value)
        raw = bytes(codes[:result])
        return [raw[k] << 8 | raw[k + 1] for k in range(0, len(raw), 2)]

    def felica_read(self, service, blocks):
        """Reads blocks (numbers) of a service without encryption; a list of 16-byte blocks."""
        blocks = list(blocks)
        if not 1 <= len(blocks) <= FELICA_MAX_BLOCKS:
            raise ValueError(f"read 1 to {FELICA_MAX_BLOCKS} blocks at a time")
        self._felica_card()
        request = bytearray([1, service & 0xFF, service >> 8 & 0xFF, len(blocks)])
        for number in blocks:
            # The 2-byte element reaches blocks 0-255, the 3-byte one the rest.
            request += bytes([0x80, number]) if number <= 0xFF else bytes([0x00, number & 0xFF, number >> 8])
        output = (ctypes.c_uint8 * FELICA_PLAIN_READ_MAX)()
        status = ctypes.c_uint16()
        result = self._lib.CV_FELICA_ReadBlock(FELICA_PLAIN, len(request), _buffer(request), output,
                                               ctypes.byref(status))
        self._check("CV_FELICA_ReadBlock", result, status.value)
        raw = bytes(output[:result])
        if len(raw) < 2 or raw[0] or raw[1]:
            flags = " ".join(f"{b:02X}" for b in raw[:2])
            raise ReaderError("CV_FELICA_ReadBlock", result, status.value, where=self.port,
                              text=f"the card refused the blocks (status flags {flags})")
        count = raw[2]
        return [raw[3 + 16 * k:3 + 16 * (k + 1)] for k in range(count)]


def _decode_card(reply):
    code = reply[0]
    technology = TECHNOLOGIES.get(code, f"type {code}")
    if code == 1 and len(reply) >= 2:
        length = reply[1]
        uid = reply[2:2 + length]
        sak = reply[2 + length] if len(reply) > 2 + length else None
        return Card(code, technology, uid, reply, sak=sak)
    if code in FELICA_TYPES:
        return Card(code, technology, reply[1:9], reply, pmm=reply[9:17] if len(reply) >= 17 else None)
    if code == 7:
        return Card(code, technology, reply[1:9], reply)
    return Card(code, technology, reply[1:5], reply)
