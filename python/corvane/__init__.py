"""corvane: the contactless card reader library libWCE_Corvane.so from Python.

    import corvane
    with corvane.Reader("SER1") as reader:
        card = reader.discover()

Every failed or refused command raises ReaderError, which carries the
library's result code, its text (CV_Get_ErrorText) and the status word with
its name, meaning and hint (CV_Get_StatusText, also as status_name(),
status_text() and status_hint()); a port that did not open adds the
library's line about why (CV_Get_PortDiagnostic).
The library is found through $CORVANE_LIBRARY, the install prefix or the
system's library path (see corvane._library); the simulator for tests
through $CORVANE_SIM or PATH (corvane.simulator, corvane.pytest_plugin).
"""

from . import _library
from .errors import ReaderError, error_text, port_diagnostic, status_hint, status_name, status_text
from .reader import (ALL_TYPES, FELICA_TYPES, CalypsoCard, CalypsoProperty, Card, MifareCard, MifareTrailer, Reader,
                     calypso_property, port_number)
from .simulator import Simulator, SimulatorError


def version():
    """The version of the library that is loaded ("0.1.0"): CV_Get_VersionText."""
    return _library.library().CV_Get_VersionText().decode("ascii")


__all__ = [
    "ALL_TYPES", "FELICA_TYPES", "CalypsoCard", "CalypsoProperty", "Card", "MifareCard", "MifareTrailer", "Reader",
    "ReaderError", "Simulator", "SimulatorError", "calypso_property", "error_text", "port_diagnostic", "port_number",
    "status_hint", "status_name", "status_text", "version",
]
