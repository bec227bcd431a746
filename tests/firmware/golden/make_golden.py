#!/usr/bin/env python3
"""Writes the golden firmware files of the image reader tests and the images
and binary firmware files expected from them. The expected bytes are worked
out here independently of the library: address folding, 0xFF fill, the tool
CRC-16 and the binary file's 8-byte header. Run it from this folder; the
files it writes are committed."""


def intel(count_addr_type_data):
    raw = bytes(count_addr_type_data)
    return ":" + raw.hex().upper() + "%02X" % ((-sum(raw)) & 0xFF)


def intel_data(address, data, lower=False):
    line = intel([len(data), address >> 8, address & 0xFF, 0] + list(data))
    return line.lower() if lower else line


def srec(kind, address, data, lower=False):
    width = {"0": 2, "1": 2, "2": 3, "3": 4, "5": 2, "7": 4, "9": 2}[kind]
    body = [len(data) + width + 1] + list(address.to_bytes(width, "big")) + list(data)
    text = "S" + kind + bytes(body).hex().upper() + "%02X" % (~sum(body) & 0xFF)
    return ("s" + text[1:]) if lower else text


def fold(address):
    if address >= 0x38000:
        return address - 0x20000
    if address >= 0x28000:
        return address - 0x18000
    if address >= 0x18000:
        return address - 0x10000
    return address


def image(records):
    size = max(fold(a) + len(d) for a, d in records)
    out = bytearray([0xFF]) * size
    for a, d in records:
        out[fold(a):fold(a) + len(d)] = d
    return bytes(out)


def crc16(data):
    crc = 0xCAFE
    for b in data:
        crc ^= b
        for _ in range(8):
            crc = (crc >> 1) ^ 0x8408 if crc & 1 else crc >> 1
    return crc


def binary_file(img, offset, value):
    part = img[offset:]
    length = (len(part) - 576) & 0xFFFF
    return value.to_bytes(4, "big") + length.to_bytes(2, "big") + crc16(part[:length]).to_bytes(2, "big") + part


def write(name, lines):
    with open(name, "w", newline="") as f:
        f.write("".join(line + "\r\n" for line in lines))


def main():
    pattern = bytes((i * 7 + 3) & 0xFF for i in range(16))

    # Intel HEX: data before and after a segment record of 0x1000, skipped
    # types 03 and 04, lower-case digits in one record.
    write("segments.hex", [
        intel_data(0x0010, pattern, lower=True),
        intel([2, 0, 0, 2, 0x10, 0x00]),
        intel_data(0x0000, b"\xDE\xAD\xBE\xEF"),
        intel([4, 0, 0, 3, 0, 0, 0x10, 0]),
        intel([2, 0, 0, 4, 0, 1]),
        intel([0, 0, 0, 1]),
    ])
    open("segments.bin", "wb").write(image([(0x0010, pattern), (0x10000, b"\xDE\xAD\xBE\xEF")]))

    # S2 records in the folded windows, a title token, a long S0 header, a
    # lower-case record, an S5 count.
    s2 = [(0x18000, pattern[:8]), (0x28000, b"\x01\x02\x03\x04"), (0x38010, b"\xCA\xFE\xBA\xBE")]
    write("folding.s28", [
        "corvane-test-image",
        srec("0", 0, b"http://example.invalid/a/firmware/header/that/is/long"),
        srec("2", *s2[0]),
        srec("2", *s2[1], lower=True),
        srec("2", *s2[2]),
        srec("5", 3, b""),
        srec("9", 0, b""),
    ])
    open("folding.bin", "wb").write(image(s2))

    # S1 records with a gap between them, and S9.
    s1 = [(0x0000, b"\x11\x22\x33\x44"), (0x0010, b"\x55\x66\x77\x88")]
    write("gaps.s19", [srec("1", *r) for r in s1] + [srec("9", 0, b"")])
    open("gaps.bin", "wb").write(image(s1))

    # Upper-case .A04: no load header, the records start at byte 0.
    write("records.A04", [srec("1", *r) for r in s1] + [srec("9", 0, b"")])

    # A real .a04 file: 120 raw header bytes, then the records.
    header = b"V 02.04.17  15/03/2011 corvane test firmware\n".ljust(120, b".")
    assert len(header) == 120
    with open("loadable.a04", "wb") as f:
        f.write(header)
        f.write(("\r\n".join([srec("1", *r) for r in s1] + [srec("9", 0, b"")]) + "\r\n").encode())
    open("loadable.header", "wb").write(header)

    # S3 records ending in S7, no S9: the file never ends.
    s3 = [(0x00001000, pattern)]
    write("s7_end.s37", [srec("3", *s3[0]), srec("7", 0, b"")])
    write("s3.s37", [srec("3", *s3[0]), srec("9", 0, b"")])
    open("s3.bin", "wb").write(image(s3))

    # A binary firmware file: 0x300 bytes, part from offset 0x10.
    data = bytes((i * 13 + 5) & 0xFF for i in range(0x300))
    write("convert.hex", [intel_data(a, data[a:a + 16]) for a in range(0, 0x300, 16)] + [intel([0, 0, 0, 1])])
    open("convert.fw", "wb").write(binary_file(data, 0x10, 0x12345678))


if __name__ == "__main__":
    main()
