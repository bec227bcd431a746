"""The one exception of the module."""

import ctypes

from . import _library

# The reader's general status words (the header's CV_SW_*).
SW_NO_CARD = 0x6400
SW_CARD_MUTE = 0x6581
SW_NO_REPEAT = 0x0103

# The parts of a status word that CV_Get_StatusText tells.
STATUS_NAME = 0
STATUS_TEXT = 1
STATUS_HINT = 2

NO_CARD_STATUSES = (SW_NO_CARD, SW_CARD_MUTE)


def error_text(code):
    """CV_Get_ErrorText for a library result code."""
    return _library.library().CV_Get_ErrorText(code).decode("ascii", "replace")


def _status_part(status, part):
    return _library.library().CV_Get_StatusText(status & 0xFFFF, part).decode("utf-8", "replace")


def status_name(status):
    """The status word's name from the library's one table ("CV_SW_OK",
    "SW_MIFARE_ACCESS_DENIED", "SW_FILE_NOT_FOUND"); "" for a word it does not
    know."""
    return _status_part(status, STATUS_NAME)


def status_text(status):
    """What the status word means; "" for a word the library does not know."""
    return _status_part(status, STATUS_TEXT)


def status_hint(status):
    """What to do about the status word, where something helps; else ""."""
    return _status_part(status, STATUS_HINT)


def port_diagnostic():
    """CV_Get_PortDiagnostic: the library's line about its last port open
    (the device, where its name led, why it did not open); "" before any."""
    lib = _library.library()
    size = 256
    while True:
        text = ctypes.create_string_buffer(size)
        length = lib.CV_Get_PortDiagnostic(text, size)
        if length < size:
            return text.value.decode("utf-8", "replace")
        size = length + 1


class ReaderError(Exception):
    """A reader command that failed or was refused.

    function  the library export that failed ("CV_Init_Library", ...)
    code      its result: a negative CV_E_* code, or zero or more when the
              reader or the card refused (see status)
    status    the status word it wrote, or None
    text      CV_Get_ErrorText(code) for a negative code; otherwise what the
              refusal means (the status word's name and text from
              CV_Get_StatusText)
    hint      for a refusal, what to do about it (CV_Get_StatusText), or ""
    where     the port, the path or the card it concerned, or ""
    diagnostic  for a port that did not open, the library's line about it
              (port_diagnostic()); otherwise ""; the message's second line
    """

    def __init__(self, function, code, status=None, where="", text=None, diagnostic=""):
        self.function = function
        self.code = code
        self.status = status
        self.where = where
        self.diagnostic = diagnostic
        if text is None:
            if code < 0:
                text = error_text(code)
            elif status is not None:
                name, meaning = status_name(status), status_text(status)
                text = f"status word 0x{status:04X}" + (f" ({name}: {meaning})" if name else "")
            else:
                text = f"unexpected result {code}"
        self.text = text
        self.hint = status_hint(status) if code >= 0 and status is not None else ""
        message = f"{function}"
        if where:
            message += f" on {where}"
        message += f": {text}"
        if code < 0:
            message += f" ({code})"
        elif status and not text.startswith("status word"):
            message += f" (status word 0x{status:04X})"
        if diagnostic:
            message += "\n" + diagnostic
        super().__init__(message)

    @property
    def no_card(self):
        """True when the failure means that no card was there to answer."""
        return self.status in NO_CARD_STATUSES and self.code >= 0
