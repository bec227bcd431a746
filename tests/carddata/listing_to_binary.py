#!/usr/bin/env python3
"""Makes a binary file from a hex listing: lines "OFFSET: HH HH ...", '#'
comment lines. Each line's offset must be where its bytes land.

  listing_to_binary.py LISTING OUTPUT
"""
import sys


def main(listing, output):
    data = bytearray()
    with open(listing) as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            offset, _, text = line.partition(":")
            if int(offset, 16) != len(data):
                sys.exit(f"{listing}: line {number}: offset {offset} where {len(data):04X} was due")
            data += bytes.fromhex(text)
    with open(output, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
