#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Prints the version resource of a Windows executable, one line a value:

    FileVersion(fixed) 1.2.0.0
    ProductVersion(fixed) 1.2.0.0
    ProductName xpirset
    ...

read from the resource tree as Windows reads it (type 16, RT_VERSION). Exits
1 with a reason when the file has no version resource.

    python3 pe_version.py xpirset.exe
"""
import struct
import sys

RT_VERSION = 16


def fail(reason):
    sys.exit(f"pe_version: {sys.argv[1]}: {reason}")


def u16(data, at):
    return struct.unpack_from("<H", data, at)[0]


def u32(data, at):
    return struct.unpack_from("<I", data, at)[0]


def resource_section(data):
    """The bytes of the resource section and the address it is loaded at."""
    pe = u32(data, 0x3C)
    if data[pe:pe + 4] != b"PE\0\0":
        fail("no PE header")
    sections = u16(data, pe + 6)
    optional_size = u16(data, pe + 20)
    optional = pe + 24
    magic = u16(data, optional)
    directories = optional + (112 if magic == 0x20B else 96)
    rsrc_rva, rsrc_size = struct.unpack_from("<II", data, directories + 2 * 8)
    if rsrc_size == 0:
        fail("no resource directory")
    table = optional + optional_size
    for i in range(sections):
        entry = table + 40 * i
        size, rva, raw_size, raw_at = struct.unpack_from("<IIII", data, entry + 8)
        if rva <= rsrc_rva < rva + max(size, raw_size):
            start = raw_at + (rsrc_rva - rva)
            return data[start:raw_at + raw_size], rsrc_rva
    fail("no section holds the resource directory")


def entries(rsrc, at):
    named, numbered = u16(rsrc, at + 12), u16(rsrc, at + 14)
    for i in range(named + numbered):
        name, target = struct.unpack_from("<II", rsrc, at + 16 + 8 * i)
        yield name, target


def version_blob(data):
    rsrc, base = resource_section(data)
    for type_id, target in entries(rsrc, 0):
        if type_id != RT_VERSION or not target & 0x80000000:
            continue
        _, names = next(entries(rsrc, target & 0x7FFFFFFF))
        _, language = next(entries(rsrc, names & 0x7FFFFFFF))
        rva, size = struct.unpack_from("<II", rsrc, language)
        return rsrc[rva - base:rva - base + size]
    fail("no version resource")


def node(blob, at):
    """One version node: its key, value bytes, type and children."""
    length, value_length, kind = struct.unpack_from("<HHH", blob, at)
    end = at + length
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = (key_end + 2 + 3) & ~3
    value_size = value_length * 2 if kind == 1 else value_length
    value = blob[value_at:value_at + value_size]
    children = []
    child = (value_at + value_size + 3) & ~3
    while child < end:
        children.append(node(blob, child))
        child = (child + u16(blob, child) + 3) & ~3
    return key, value, kind, children


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main():
    with open(sys.argv[1], "rb") as exe:
        data = exe.read()
    key, fixed, _, children = node(version_blob(data), 0)
    if key != "VS_VERSION_INFO" or u32(fixed, 0) != 0xFEEF04BD:
        fail("the version resource has no fixed file information")
    print("FileVersion(fixed)", version(u32(fixed, 8), u32(fixed, 12)))
    print("ProductVersion(fixed)", version(u32(fixed, 16), u32(fixed, 20)))
    for key, _, _, tables in children:
        if key != "StringFileInfo":
            continue
        for _, _, _, strings in tables:
            for name, value, _, _ in strings:
                print(name, value.decode("utf-16-le").rstrip("\0"))


if __name__ == "__main__":
    main()
