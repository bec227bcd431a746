"""The module's hand-written bindings against the public header: each
constant the module shares with the header has the header's value, and each
prototype (argtypes, restype) and record has the header's widths,
signedness and pointers. Needs neither the library nor the simulator."""

import ast
import ctypes
import re
from pathlib import Path

import pytest

import corvane
from corvane import _library, errors, reader, simulator

HEADER = Path(__file__).resolve().parents[2] / "include" / "wce_corvane.h"
MODULE_DIR = Path(corvane.__file__).resolve().parent
MODULES = (corvane, _library, errors, reader, simulator)


# -- the header, read by a parser of our own -------------------------------
#
# The header's style is regular: object-like #defines of one number, typedefs
# of records, of pointers and of function pointers, and declarations
# "CV_API type name(type name, ...);" over one or more lines.

# What a C type is, as the two sides are compared: ("int", bits, signed),
# ("char",), ("void",), ("pointer", pointee), ("struct", name, fields) with
# fields ((name, type, count), ...), ("function",).
INTEGERS = {f"{sign}int{bits}_t": ("int", bits, sign == "") for sign in ("", "u") for bits in (8, 16, 32, 64)}
INTEGERS.update({
    "intptr_t": ("int", 8 * ctypes.sizeof(ctypes.c_void_p), True),
    "uintptr_t": ("int", 8 * ctypes.sizeof(ctypes.c_void_p), False),
})


def strip_comments(text):
    return re.sub(r"//[^\n]*", "", re.sub(r"/\*.*?\*/", " ", text, flags=re.S))


class Header:
    """The defines, records, typedefs and declarations of one header text."""

    def __init__(self, text):
        code = strip_comments(text)
        self.defines = {}
        for name, value in re.findall(r"^[ \t]*#[ \t]*define[ \t]+(\w+)[ \t]+(.+?)[ \t]*$", code, flags=re.M):
            number = self._number(value)
            if number is not None:
                self.defines[name] = number
        # Everything but the preprocessor lines, blanks collapsed.
        body = " ".join(re.sub(r"^[ \t]*#.*$", "", code, flags=re.M).split())
        self.records = {}
        for tag, fields, name in re.findall(r"typedef struct (\w+) \{(.*?)\} (\w+);", body):
            self.records[name] = ("struct", name, tuple(self._field(f) for f in fields.split(";") if f.strip()))
            self.records[f"struct {tag}"] = self.records[name]
        self.typedefs = {}
        for target, name in re.findall(r"typedef ((?:struct )?\w+ ?\*+) ?(\w+);", body):
            self.typedefs[name] = target
        for name in re.findall(r"typedef [\w ]+\*? ?\( ?\* ?(\w+) ?\)", body):
            self.typedefs[name] = "function"
        self.declarations = {}
        for result, name, parameters in re.findall(r"\bCV_API ([\w ]+?\**) ?(\w+) ?\(([^)]*)\);", body):
            arguments = [] if parameters.strip() in ("", "void") else [p.strip() for p in parameters.split(",")]
            self.declarations[name] = (self.type(result), [self.type(self._drop_name(a)) for a in arguments])

    @staticmethod
    def _number(value):
        text = value.strip()
        while text.startswith("(") and text.endswith(")"):
            text = text[1:-1].strip()
        match = re.fullmatch(r"(-?)\s*(0[xX][0-9A-Fa-f]+|\d+)[uUlL]*", text)
        if match is None:
            return None
        return int(match.group(1) + match.group(2), 0)

    @staticmethod
    def _drop_name(argument):
        """'const uint8_t* data' -> 'const uint8_t*'."""
        match = re.fullmatch(r"(.*?[\w*])\s*\b(\w+)", argument)
        if match is None or match.group(1) in ("const", "struct"):
            raise ValueError(f"cannot read the argument {argument!r}")
        return match.group(1)

    def _field(self, field):
        match = re.fullmatch(r"\s*(.+?)\s*\b(\w+)\s*(?:\[(\d+)\])?\s*", field)
        if match is None:
            raise ValueError(f"cannot read the record field {field!r}")
        return match.group(2), self.type(match.group(1)), int(match.group(3) or 1)

    def type(self, text):
        """The kind of a C type as written ("const uint8_t*", "CV_WINDOW")."""
        text = " ".join(text.replace("*", " * ").split())
        words = [w for w in text.split() if w != "const"]
        stars = words.count("*")
        base = " ".join(w for w in words if w != "*")
        if base in INTEGERS:
            kind = INTEGERS[base]
        elif base == "char":
            kind = ("char",)
        elif base == "void":
            kind = ("void",)
        elif base in self.records:
            kind = self.records[base]
        elif base.startswith("struct "):
            kind = ("struct", base, None)  # a record the header only names
        elif base in self.typedefs:
            target = self.typedefs[base]
            kind = ("function",) if target == "function" else self.type(target)
        else:
            raise ValueError(f"the header's type {text!r} is not one this test knows")
        for _ in range(stars):
            kind = ("pointer", kind)
        return kind


@pytest.fixture(scope="module")
def header():
    return Header(HEADER.read_text())


# -- the module's side --------------------------------------------------------

def ctypes_kind(kind):
    """The same description of a ctypes type (None: void)."""
    if kind is None:
        return ("void",)
    if kind is ctypes.c_char_p:
        return ("pointer", ("char",))
    if kind is ctypes.c_void_p:
        return ("pointer", ("void",))
    if isinstance(kind, type) and issubclass(kind, ctypes._Pointer):
        return ("pointer", ctypes_kind(kind._type_))
    if isinstance(kind, type) and issubclass(kind, ctypes.Structure):
        fields = []
        for name, field_type, *_ in kind._fields_:
            count = 1
            while isinstance(field_type, type) and issubclass(field_type, ctypes.Array):
                count *= field_type._length_
                field_type = field_type._type_
            fields.append((name, ctypes_kind(field_type), count))
        return ("struct", kind.__name__, tuple(fields))
    if isinstance(kind, type) and issubclass(kind, ctypes._CFuncPtr):
        return ("function",)
    if kind is ctypes.c_char:
        return ("char",)
    if isinstance(kind, type) and issubclass(kind, ctypes._SimpleCData) and kind._type_ in "bBhHiIlLqQ":
        return ("int", 8 * ctypes.sizeof(kind), kind(-1).value == -1)
    raise ValueError(f"the module's type {kind!r} is not one this test knows")


def same(header_kind, module_kind):
    """Whether the two sides describe one C type: records field by field
    (name, type and count), whatever each side calls the record; the rest
    exactly."""
    if header_kind[0] != module_kind[0]:
        return False
    if header_kind[0] == "pointer":
        return same(header_kind[1], module_kind[1])
    if header_kind[0] == "struct":
        if header_kind[2] is None or len(header_kind[2]) != len(module_kind[2]):
            return False
        return all(h[0] == m[0] and h[2] == m[2] and same(h[1], m[1])
                   for h, m in zip(header_kind[2], module_kind[2]))
    return header_kind == module_kind


def spelled(kind):
    """A kind as a reader of a failure wants to see it."""
    if kind[0] == "int":
        return f"{'' if kind[2] else 'u'}int{kind[1]}_t"
    if kind[0] == "pointer":
        return spelled(kind[1]) + "*"
    if kind[0] == "struct":
        return kind[1]
    return kind[0]


def module_constants():
    """(module, name, value) of each module-level integer constant, by the
    upper-case names the modules give them."""
    found = []
    for module in MODULES:
        for name, value in vars(module).items():
            if re.fullmatch(r"[A-Z][A-Z0-9_]*", name) and type(value) is int:
                found.append((module.__name__, name, value))
    return found


# -- the checks ---------------------------------------------------------------

def test_the_parser_reads_the_header_it_is_meant_for(header):
    # A parser that quietly read nothing would let every check below pass.
    assert header.defines["CV_MAX_DATA"] == 512
    assert header.defines["CV_E_PORT_OPEN"] == -100
    assert header.defines["CV_CALYPSO_POLL_A"] == 0x00010000
    assert header.declarations["CVTL_Transceive"] == (
        ("int", 32, True),
        [("int", 8, False), ("int", 8, False), ("int", 16, False), ("int", 32, False), ("pointer", ("int", 8, False)),
         ("int", 16, False), ("int", 16, False), ("pointer", ("int", 8, False)), ("pointer", ("int", 16, False))])
    assert header.declarations["CV_Get_ErrorText"] == (("pointer", ("char",)), [("int", 32, True)])
    assert header.declarations["CV_Exit_Library"] == (("int", 32, True), [])
    window = header.declarations["CV_TOOL_LoadFirmware"][1][1]
    assert window == ("pointer", ("pointer", ("struct", "struct HWND__", None)))
    declared = len(re.findall(r"^CV_API ", HEADER.read_text(), flags=re.M))
    assert len(header.declarations) == declared, "a declaration the parser did not read"


def shared_constants():
    """The module constants that the header defines too: NAME for CV_NAME."""
    defines = Header(HEADER.read_text()).defines
    return [pytest.param(module, name, value, id=name)
            for module, name, value in module_constants() if "CV_" + name in defines]


def test_the_module_shares_constants_with_the_header():
    # A search that found none would let the check below pass unseen.
    assert {case.values[1] for case in shared_constants()} >= {"MAX_DATA", "SW_OK", "RF_OFF", "CALYPSO_POLL_A"}


@pytest.mark.parametrize("module,name,value", shared_constants())
def test_a_constant_the_header_defines_too_has_its_value(header, module, name, value):
    define = "CV_" + name
    assert value == header.defines[define], \
        f"{module}.{name} = {value} ({value:#x}), the header's {define} is {header.defines[define]}"


@pytest.mark.parametrize("name", sorted(_library.PROTOTYPES))
def test_a_prototype_is_the_header_s_declaration(header, name):
    assert name in header.declarations, f"{name} is not declared in {HEADER.name}"
    result, arguments = _library.PROTOTYPES[name]
    header_result, header_arguments = header.declarations[name]
    assert same(header_result, ctypes_kind(result)), \
        f"{name} returns {spelled(header_result)}, the module says {spelled(ctypes_kind(result))}"
    assert len(arguments) == len(header_arguments), \
        f"{name} takes {len(header_arguments)} arguments, the module declares {len(arguments)}"
    for position, (declared, bound) in enumerate(zip(header_arguments, arguments), start=1):
        assert same(declared, ctypes_kind(bound)), \
            f"{name} argument {position} is {spelled(declared)}, the module declares {spelled(ctypes_kind(bound))}"


def test_the_record_is_the_header_s(header):
    record = header.records["CV_CALYPSO_CardProperty"]
    assert same(record, ctypes_kind(_library.CardProperty)), f"{record} against {ctypes_kind(_library.CardProperty)}"
    assert ctypes.sizeof(_library.CardProperty) == 16


def test_every_export_the_module_calls_has_a_prototype(header):
    # A call without one would pass each argument as a C int and read the
    # result as one.
    called = set()
    for path in MODULE_DIR.glob("*.py"):
        for node in ast.walk(ast.parse(path.read_text(), str(path))):
            if isinstance(node, ast.Call) and isinstance(node.func, ast.Attribute) and node.func.attr in \
                    header.declarations:
                called.add((path.name, node.func.attr))
    assert called, "no call of the library found: the search is broken"
    missing = sorted(f"{file}: {name}" for file, name in called if name not in _library.PROTOTYPES)
    assert not missing, "called without a prototype: " + ", ".join(missing)


# -- the checks against known faults ------------------------------------------

@pytest.mark.parametrize("case,result,arguments", [
    ("a_narrower_argument", ctypes.c_int32, [ctypes.c_uint8, ctypes.c_uint8, ctypes.POINTER(ctypes.c_uint16)]),
    ("a_signed_argument", ctypes.c_int32, [ctypes.c_uint16, ctypes.c_int16, ctypes.POINTER(ctypes.c_uint16)]),
    ("a_value_for_a_pointer", ctypes.c_int32, [ctypes.c_uint16, ctypes.c_uint16, ctypes.c_uint16]),
    ("a_pointer_to_another_width", ctypes.c_int32,
     [ctypes.c_uint16, ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint32)]),
    ("one_argument_too_few", ctypes.c_int32, [ctypes.c_uint16, ctypes.c_uint16]),
    ("an_unsigned_result", ctypes.c_uint32, [ctypes.c_uint16, ctypes.c_uint16, ctypes.POINTER(ctypes.c_uint16)]),
    ("text_for_bytes", ctypes.c_int32, [ctypes.c_uint16, ctypes.c_uint16, ctypes.c_char_p]),
])
def test_a_prototype_that_drifted_is_told_apart(case, result, arguments):
    # uint16_t, uint16_t, uint16_t* as a declaration would read.
    header = Header("CV_API int32_t CV_X(uint16_t parameter, uint16_t limit, uint16_t* status);")
    header_result, header_arguments = header.declarations["CV_X"]
    fits = same(header_result, ctypes_kind(result)) and len(arguments) == len(header_arguments) and all(
        same(h, ctypes_kind(a)) for h, a in zip(header_arguments, arguments))
    assert not fits, case


def test_a_record_that_drifted_is_told_apart():
    header = Header("typedef struct R { uint8_t serial[8]; int32_t size; } R;")

    class Shorter(ctypes.Structure):
        _fields_ = [("serial", ctypes.c_uint8 * 4), ("size", ctypes.c_int32)]

    class Unsigned(ctypes.Structure):
        _fields_ = [("serial", ctypes.c_uint8 * 8), ("size", ctypes.c_uint32)]

    class Same(ctypes.Structure):
        _fields_ = [("serial", ctypes.c_uint8 * 8), ("size", ctypes.c_int32)]

    assert not same(header.records["R"], ctypes_kind(Shorter))
    assert not same(header.records["R"], ctypes_kind(Unsigned))
    assert same(header.records["R"], ctypes_kind(Same))
