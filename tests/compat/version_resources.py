#!/usr/bin/env python3
"""Reads the version resource (VS_VERSIONINFO) of a 32-bit PE file: the
fixed file and product versions and the strings of each language, as
Explorer's Details tab and the Add/Remove Programs list show them.

    python3 tests/compat/version_resources.py build/package/landu-setup-*.exe
"""
from __future__ import annotations

import struct
import sys
from dataclasses import dataclass
from pathlib import Path

from pe_file import PeFile

RT_VERSION = 16
FIXED_SIGNATURE = 0xFEEF04BD


@dataclass
class VersionInfo:
    file_version: tuple[int, int, int, int]
    product_version: tuple[int, int, int, int]
    strings: dict[str, dict[str, str]]   # language and code page ("080404b0") -> name -> value
    translations: list[tuple[int, int]]  # (language, code page) from VarFileInfo


def _resource_data(path: Path, type_id: int) -> list[bytes]:
    """The data of every resource of `type_id`, whatever its name and language."""
    pe = PeFile(path)
    data, offset = pe.data, pe.offset
    resource_rva = pe.directory(2)
    if not resource_rva:
        return []

    root = offset(resource_rva)

    def entries(directory: int):
        named, numbered = struct.unpack_from("<HH", data, directory + 12)
        for i in range(named + numbered):
            name, target = struct.unpack_from("<II", data, directory + 16 + 8 * i)
            yield name, target

    found = []

    def leaves(target: int):
        if target & 0x80000000:
            for _, below in entries(root + (target & 0x7FFFFFFF)):
                leaves(below)
        else:
            rva, size = struct.unpack_from("<II", data, root + target)
            found.append(data[offset(rva):offset(rva) + size])

    for name, target in entries(root):
        if name == type_id:
            leaves(target)
    return found


def _align(at: int) -> int:
    return (at + 3) & ~3


def _block(data: bytes, at: int):
    """One node of the version tree: (key, value bytes, is text, children, end)."""
    length, value_length, kind = struct.unpack_from("<HHH", data, at)
    end = at + length
    key_end = at + 6
    while data[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = data[at + 6:key_end].decode("utf-16-le")
    value_at = _align(key_end + 2)
    value_size = value_length * 2 if kind == 1 else value_length
    value = data[value_at:value_at + value_size]
    children = []
    child = _align(value_at + value_size)
    while child < end:
        node = _block(data, child)
        children.append(node)
        child = _align(node[4])
    return key, value, kind == 1, children, end


def read_version_info(path: str | Path) -> VersionInfo:
    path = Path(path)
    resources = _resource_data(path, RT_VERSION)
    if len(resources) != 1:
        raise ValueError(f"{path}: {len(resources)} version resources, one expected")
    key, value, _, children, _ = _block(resources[0], 0)
    if key != "VS_VERSION_INFO":
        raise ValueError(f"{path}: version resource named {key!r}")
    signature, _, file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<6I", value)
    if signature != FIXED_SIGNATURE:
        raise ValueError(f"{path}: no fixed file information")
    strings, translations = {}, []
    for name, _, _, blocks, _ in children:
        if name == "StringFileInfo":
            for table, _, _, entries, _ in blocks:
                strings[table] = {entry: text.decode("utf-16-le").rstrip("\0")
                                  for entry, text, _, _, _ in entries}
        elif name == "VarFileInfo":
            for var, data, _, _, _ in blocks:
                if var == "Translation":
                    translations += [struct.unpack_from("<HH", data, i) for i in range(0, len(data), 4)]

    def four(ms: int, ls: int):
        return ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF

    return VersionInfo(four(file_ms, file_ls), four(product_ms, product_ls), strings, translations)


def main(argv: list[str]) -> int:
    for name in argv:
        info = read_version_info(name)
        print(f"{name}: file {'.'.join(map(str, info.file_version))}, "
              f"product {'.'.join(map(str, info.product_version))}")
        for table, values in info.strings.items():
            for key, value in values.items():
                print(f"  [{table}] {key}: {value}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
