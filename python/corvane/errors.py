"""The one exception of the module."""

import ctypes

from . import _library

# The reader's general status words (the header's CV_SW_*).
SW_NO_CARD = 0x6400
SW_CARD_MUTE = 0x6581
SW_NO_REPEAT = 0x0103

# The general status words, and the MIFARE Classic commands' refusals that a
# refusal here can carry.
STATUS_TEXTS = {
    SW_NO_CARD: "no card answered in the field",
    SW_CARD_MUTE: "the card stopped answering",
    SW_NO_REPEAT: "the reader cannot send its last answer again",
    0x00C1: "no card selected or no sector authenticated",
    0x00C2: "authentication refused: the key is not the sector's",
    0x00C3: "the key slot is empty",
    0x00C4: "the block is outside the authenticated sector",
    0x00C5: "the access conditions forbid this for the key used",
}

NO_CARD_STATUSES = (SW_NO_CARD, SW_CARD_MUTE)


def error_text(code):
    """CV_Get_ErrorText for a library result code."""
    return _library.library().CV_Get_ErrorText(code).decode("ascii", "replace")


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
              refusal means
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
                meaning = STATUS_TEXTS.get(status)
                text = f"status word 0x{status:04X}" + (f" ({meaning})" if meaning else "")
            else:
                text = f"unexpected result {code}"
        self.text = text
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
