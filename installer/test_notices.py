"""The third-party notices come from what the link took (the map of
landu.exe): each library a part of which landu.exe holds brings its notice,
one only searched brings none, and one the table does not know stops the
build instead of shipping without its notice."""

import subprocess
from pathlib import Path

import pytest

import notices

HERE = Path(__file__).resolve().parent
GCC = "/usr/lib/gcc/i686-w64-mingw32/12-posix"
LIB = "/usr/lib/gcc/i686-w64-mingw32/12-posix/../../../../i686-w64-mingw32/lib/../lib"

# The parts of a GNU ld map the generator reads: the archive members taken
# (with the line that says why) and the files loaded.
OWN = "core/liblandu_core.a(form1_presenter.cpp.obj)\n                              main.cpp.obj (x)\n"
ROUTES = "core/liblandu_core.a(route_sets_data.cpp.obj)\n                              x.obj (y)\n"
PTHREAD = f"{LIB}/libpthread.a(libwinpthread_la-mutex.o)\n                              a.obj (pthread_mutex_lock)\n"
KERNEL32 = f"{LIB}/libkernel32.a(libkernel32s00123.o)\n                              a.obj (__imp_Sleep@4)\n"
STDCXX = f"{GCC}/libstdc++.a(string-inst.o)\n                              a.obj (x)\n"
LOADS = f"LOAD {LIB}/crt2u.o\nLOAD main.cpp.obj\nLOAD {LIB}/libwinspool.a\nLOAD {LIB}/libpthread.a\n"


def titles(map_text):
    return [title for title, _ in notices.components(notices.linked_inputs(map_text))]


@pytest.mark.parametrize("parts, expected", [
    # The client's own code and a runtime start-up object: the MinGW-w64 runtime's notice.
    ([OWN, LOADS], [notices.MINGW_RUNTIME[0]]),
    # The route sets bring the carriers' MIT notice; winpthreads its own.
    ([OWN, ROUTES, PTHREAD, LOADS], [notices.ROUTE_SETS[0], notices.WINPTHREADS[0], notices.MINGW_RUNTIME[0]]),
    ([KERNEL32, STDCXX], [notices.MINGW_RUNTIME[0], notices.GCC_RUNTIME[0]]),
    # An archive searched but never taken from (libwinspool.a above) brings nothing.
    ([OWN, f"LOAD {LIB}/libpthread.a\n"], []),
])
def test_each_library_the_link_took_brings_its_notice(parts, expected):
    assert titles("".join(parts)) == expected


def test_a_library_without_a_known_licence_stops_the_build():
    taken = f"{LIB}/libzstd.a(zstd_compress.o)\n                              a.obj (ZSTD_compress)\n"
    with pytest.raises(notices.NoticeError, match=r"libzstd\.a: linked into landu\.exe, but .* knows no licence"):
        titles(OWN + taken)


def test_the_notices_carry_the_licence_texts(tmp_path):
    link_map = tmp_path / "landu.exe.map"
    link_map.write_text(OWN + ROUTES + PTHREAD + KERNEL32 + STDCXX + LOADS)
    out = tmp_path / "THIRD-PARTY-NOTICES.txt"
    subprocess.run(["python3", str(HERE / "notices.py"), str(link_map), str(out)], check=True)
    data = out.read_bytes()
    assert data.startswith(b"\xef\xbb\xbf") and b"\r\n" in data and b"\n" not in data.replace(b"\r\n", b"")
    text = data.decode("utf-8-sig").replace("\r\n", "\n")
    # winpthreads: expat for the library, BSD-3-clause for Lockless Inc.'s parts.
    assert "Files: mingw-w64-libraries/winpthreads/*\nCopyright: 2011-2016 mingw-w64 project\nLicense: expat" in text
    assert "Neither the name of Lockless Inc." in text
    assert "Permission is hereby granted, free of charge" in text
    # The MinGW-w64 runtime's ZPL asks for its notice in binary distributions.
    assert "License: ZPL-2.1" in text and "Redistributions in binary form must reproduce" in text
    # The carriers' lists, as the repository keeps their licence.
    assert (HERE.parent / "data" / "carriers" / "LICENSE").read_text().strip() in text


def test_an_empty_map_is_refused(tmp_path):
    (tmp_path / "empty.map").write_text("Memory Configuration\n")
    run = subprocess.run(["python3", str(HERE / "notices.py"), str(tmp_path / "empty.map"), str(tmp_path / "out")],
                         capture_output=True, text=True)
    assert run.returncode == 1 and "lists no inputs" in run.stderr
    assert not (tmp_path / "out").exists()
