"""The headers of a 32-bit PE file, read from the file itself: its optional
header's fields, its data directories and where an address lies in the file."""
from __future__ import annotations

import struct
from pathlib import Path


class PeFile:
    def __init__(self, path: Path):
        self.path = path
        self.data = data = path.read_bytes()
        if data[:2] != b"MZ":
            raise ValueError(f"{path}: not an executable")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError(f"{path}: no PE header")
        sections_count, optional_size = struct.unpack_from("<H12xH", data, pe + 6)
        self.optional = pe + 24
        if struct.unpack_from("<H", data, self.optional)[0] != 0x10B:
            raise ValueError(f"{path}: not a 32-bit (PE32) image")
        self.sections = []  # (address, size, offset in the file)
        for i in range(sections_count):
            at = self.optional + optional_size + 40 * i
            virtual_size, virtual_address, raw_size, raw_offset = struct.unpack_from(
                "<IIII", data, at + 8)
            self.sections.append((virtual_address, max(virtual_size, raw_size), raw_offset))

    def version_field(self, at: int) -> tuple[int, int]:
        """A (major, minor) pair of the optional header, `at` bytes into it."""
        return tuple(struct.unpack_from("<HH", self.data, self.optional + at))

    def directory(self, index: int) -> int:
        """The address of data directory `index` (0 when the file has none)."""
        return struct.unpack_from("<I", self.data, self.optional + 96 + 8 * index)[0]

    def offset(self, rva: int) -> int:
        """Where the image's address `rva` is in the file."""
        for address, size, raw in self.sections:
            if address <= rva < address + size:
                return rva - address + raw
        raise ValueError(f"{self.path}: address {rva:#x} is in no section")
