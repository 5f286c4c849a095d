#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Makes a copy of a driver image that faults at one place, or whose record points astray,
for the tests of how collate reports a fault in the image and checks a record.

usage: faulty_image.py COLLATE IMAGE OUT PLACE KIND
  COLLATE  the collate that finds the record: `collate start` names where it lies
  PLACE  entry, a member of the record (StriColl MetaiMatch StrLwr StrUpr FatToStr StrToFat)
         or SupportedLanguages
  KIND   ud2 (an invalid instruction: udf on AArch64), store (a write to address 0), or
         astray: a member pointed at the language string, which is not code, or
         SupportedLanguages pointed past the end of the image

The record is the EFI 1.10 one, found where `collate start` says the loaded image holds it."""
import re
import struct
import subprocess
import sys

MEMBERS = ["StriColl", "MetaiMatch", "StrLwr", "StrUpr", "FatToStr", "StrToFat"]


def fail(message):
    print(f"faulty_image.py: {message}", file=sys.stderr)
    sys.exit(2)


def main():
    kinds = {"entry": ("ud2", "store"), "SupportedLanguages": ("astray",)}
    kinds.update({m: ("ud2", "store", "astray") for m in MEMBERS})
    if len(sys.argv) != 6 or sys.argv[5] not in kinds.get(sys.argv[4], ()):
        fail(__doc__.split("\n\n")[1])
    collate, source, out, place, kind = sys.argv[1:]
    data = bytearray(open(source, "rb").read())
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    if data[pe:pe + 4] != b"PE\0\0":
        fail(f"{source} is not a PE image")
    machine, sections = struct.unpack_from("<HH", data, pe + 4)
    optional_size = struct.unpack_from("<H", data, pe + 20)[0]
    optional = pe + 24
    magic, = struct.unpack_from("<H", data, optional)
    entry, = struct.unpack_from("<I", data, optional + 16)
    if magic == 0x20B:
        base, = struct.unpack_from("<Q", data, optional + 24)
        width, pointer = 8, "<Q"
    else:
        base, = struct.unpack_from("<I", data, optional + 28)
        width, pointer = 4, "<I"
    table = []
    for i in range(sections):
        at = optional + optional_size + 40 * i
        size, rva, raw_size, raw = struct.unpack_from("<IIII", data, at + 8)
        table.append((rva, max(size, raw_size), raw, raw_size))

    def offset(rva):
        for start, size, raw, raw_size in table:
            if start <= rva < start + min(size, raw_size):
                return raw + rva - start
        fail(f"RVA 0x{rva:X} has no bytes in the file")

    size_of_image, = struct.unpack_from("<I", data, optional + 56)
    started = subprocess.run([collate, "--image", source, "start"], capture_output=True,
                             text=True, check=False)
    found = re.search(r"^installed 1D85CD7F-F43D-11D2-9A0C-0090273FC14D: .* at image offset "
                      r"0x([0-9A-Fa-f]+)", started.stdout, re.MULTILINE)
    if not found:
        fail(f"collate start names no EFI 1.10 record in {source}: {started.stderr.strip()}")
    record = offset(int(found.group(1), 16))
    language = struct.unpack_from(pointer, data, record + 6 * width)[0] - base
    if kind == "astray":
        # The loader relocates the pointer like any other, so it stays astray once loaded.
        field = 6 if place == "SupportedLanguages" else MEMBERS.index(place)
        to = size_of_image + 0x1000 if place == "SupportedLanguages" else language
        struct.pack_into(pointer, data, record + field * width, base + to)
    else:
        if place == "entry":
            target = entry
        else:
            member, = struct.unpack_from(pointer, data, record + MEMBERS.index(place) * width)
            target = member - base
        if machine == 0xAA64:
            # udf #0; mov x0, #0 and strb w0, [x0]
            code = {"ud2": struct.pack("<I", 0),
                    "store": struct.pack("<II", 0xD2800000, 0x39000000)}
        else:
            code = {"ud2": b"\x0F\x0B",
                    "store": b"\xC6\x04\x25\0\0\0\0\0" if machine == 0x8664
                    else b"\xC6\x05\0\0\0\0\0"}
        at = offset(target)
        data[at:at + len(code[kind])] = code[kind]
    open(out, "wb").write(data)


main()
