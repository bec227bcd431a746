"""Finding and loading libWCE_Corvane.so, and the prototypes of its exports.

The library is the file named by the environment variable CORVANE_LIBRARY
when it is set (and then only that one); otherwise, for an installed module,
the library of the same install prefix, and for the module of a clone
(PYTHONPATH=python) the library of the clone's build folder (build/, or
$CORVANE_BUILD_DIR as run.sh takes it); then the system's library search
path (ldconfig, LD_LIBRARY_PATH).
"""

import ctypes
import os

try:
    from . import _install
except ImportError:  # the module from the source tree: not installed
    _install = None

ENV_LIBRARY = "CORVANE_LIBRARY"
ENV_BUILD_DIR = "CORVANE_BUILD_DIR"

# The prototypes used here: name -> (result type, argument types).
_u8, _u16, _u32, _i32 = ctypes.c_uint8, ctypes.c_uint16, ctypes.c_uint32, ctypes.c_int32
_p8, _p16, _p32 = ctypes.POINTER(_u8), ctypes.POINTER(_u16), ctypes.POINTER(_u32)


class CardProperty(ctypes.Structure):
    """CV_CALYPSO_CardProperty, 16 bytes."""

    _fields_ = [
        ("serial_number", _u8 * 8),
        ("buffer_size", _i32),
        ("card_class", _u8),
        ("class_row", _u8),
    ]


PROTOTYPES = {
    "CV_Get_ErrorText": (ctypes.c_char_p, [_i32]),
    "CV_Get_StatusText": (ctypes.c_char_p, [_u16, _u32]),
    "CV_Get_VersionText": (ctypes.c_char_p, []),
    "CV_Get_PortDiagnostic": (_i32, [ctypes.c_char_p, _u32]),
    "CV_Set_PortDevice": (_i32, [_i32, ctypes.c_char_p]),
    "CV_Init_Library": (_i32, [_i32, _i32]),
    "CV_Exit_Library": (_i32, []),
    "CV_Set_RFDriver": (_i32, [_u16, _p16]),
    "CV_SCARD_Discover": (_i32, [_u8, _u16, _u32, _p8, _u16, _u16, _p8, _p16]),
    "CV_TOOL_GetProductStr": (_i32, [ctypes.c_char_p]),
    "CV_TOOL_GetFirmwareStr": (_i32, [ctypes.c_char_p]),
    "CVSL_CALYPSO_OpenCard": (
        _i32,
        [_u32, _u8, _u32, _u32, _p8, _u8, _p32, _p16, _p8, _p8, _p16, _p8, _p8],
    ),
    "CVSL_CALYPSO_GetCardProperty": (_i32, [_p8, _p8, _p8, ctypes.POINTER(CardProperty)]),
    "CV_CALYPSO_ReadRecords": (_i32, [_u8, _u16, _u32, _p8, _u16, _p8, _p16]),
    "CV_ISO14443A_Request": (_i32, [_u16, _p8, _p16]),
    "CV_ISO14443A_Anticollision": (_i32, [_u16, _p8, _p16]),
    "CV_MFCRYPTO_Init": (_i32, [_p16]),
    "CV_MFCRYPTO_Exit": (_i32, [_p16]),
    "CV_MFCRYPTO_Select": (_i32, [_p8, _p8, _p16]),
    "CV_MFCRYPTO_LoadKey": (_i32, [_u16, _u32, _p8, _p16]),
    "CV_MIFARE_OpenSector": (_i32, [_u8, _u16, _p8, _p16]),
    "CV_MIFARE_ReadData": (_i32, [_u32, _i32, _p8, _p16]),
    "CV_MIFARE_GetTrailer": (_i32, [_p8, _p16]),
    "CV_FELICA_ReadBlock": (_i32, [_u8, _u32, _p8, _p8, _p16]),
    "CV_FELICA_RequestSystemCode": (_i32, [_p8, _p16]),
}


def clone_build_dir():
    """For the module of a clone (python/corvane beside the clone's top
    CMakeLists.txt): the clone's build folder, $CORVANE_BUILD_DIR (relative
    to the clone, or absolute) or else build/; None for an installed module."""
    if _install is not None:
        return None
    clone = os.path.dirname(os.path.dirname(os.path.dirname(os.path.realpath(__file__))))
    if not os.path.isfile(os.path.join(clone, "CMakeLists.txt")):
        return None
    return os.path.join(clone, os.environ.get(ENV_BUILD_DIR) or "build")


def candidates():
    """The places tried, in order, as (where it came from, path or name)."""
    found = []
    named = os.environ.get(ENV_LIBRARY)
    if named:
        return [(ENV_LIBRARY, named)]
    if _install is not None:
        here = os.path.dirname(os.path.abspath(__file__))
        found.append(("the install prefix", os.path.normpath(os.path.join(here, _install.LIBRARY_DIR, _install.SONAME))))
        found.append(("the system's library path", _install.SONAME))
        return found
    build = clone_build_dir()
    if build is not None:
        found.append(("the clone's build folder", os.path.normpath(os.path.join(build, "reader", "libWCE_Corvane.so"))))
    found.append(("the system's library path", "libWCE_Corvane.so"))
    return found


def load():
    """Loads the library and declares its prototypes; OSError names every place tried."""
    tried = []
    for where, path in candidates():
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            tried.append(f"{path} ({where}): {error}")
            continue
        for name, (result, arguments) in PROTOTYPES.items():
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        return library
    raise OSError("libWCE_Corvane.so not found; tried " + "; ".join(tried) +
                  f" (set {ENV_LIBRARY} to the library's path)")


def _cached():
    if _cached.library is None:
        _cached.library = load()
    return _cached.library


_cached.library = None


def library():
    """The loaded library, loaded on first use."""
    return _cached()
