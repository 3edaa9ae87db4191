"""The version resources of the Release landu.exe and of the installer, read
back from the built files (scripts/package.sh): every value comes from the
project's version (CMakeLists.txt) and cmake/Product.cmake, the same names the
installer writes into its Add/Remove Programs entry
(tests/e2e/test_installer.py compares them with the entry itself)."""
import re
from pathlib import Path

import pytest

from version_resources import read_version_info

REPO = Path(__file__).resolve().parents[2]
CHINESE_UNICODE = "080404b0"  # Simplified Chinese, UTF-16: the block Windows shows


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(landu VERSION (\d+)\.(\d+)\.(\d+)", text).groups()


def product():
    text = (REPO / "cmake" / "Product.cmake").read_text(encoding="utf-8")
    return dict(re.findall(r'set\((LANDU_\w+) "([^"]*)"\)', text))


def built(name):
    path = REPO / "build" / name
    if not path.exists():
        pytest.fail(f"{path} not built (scripts/package.sh)")
    return path


VERSION = ".".join(project_version())
CASES = [
    # (built file, its description, its original file name)
    ("release/win32/landu.exe", "LANDU_CLIENT_DESCRIPTION", "landu.exe"),
    (f"package/landu-setup-{VERSION}.exe", "LANDU_SETUP_DESCRIPTION", f"landu-setup-{VERSION}.exe"),
]


@pytest.mark.parametrize("name,description,original", CASES, ids=["client", "installer"])
def test_the_version_resource_says_what_the_project_says(name, description, original):
    info = read_version_info(built(name))
    names = product()
    numbers = tuple(int(n) for n in project_version()) + (0,)
    assert (info.file_version, info.product_version) == (numbers, numbers)
    assert info.translations == [(0x804, 1200)]
    strings = info.strings[CHINESE_UNICODE]
    assert {key: strings.get(key) for key in
            ("FileVersion", "ProductVersion", "ProductName", "CompanyName", "LegalCopyright",
             "FileDescription", "OriginalFilename")} == {
        "FileVersion": VERSION,
        "ProductVersion": VERSION,
        "ProductName": names["LANDU_PRODUCT_NAME"],
        "CompanyName": names["LANDU_COMPANY"],
        "LegalCopyright": names["LANDU_COPYRIGHT"],
        "FileDescription": names[description],
        "OriginalFilename": original,
    }
    assert list(info.strings) == [CHINESE_UNICODE]


def test_no_version_is_written_by_hand():
    # The project's version appears only in CMakeLists.txt: the resource
    # script, the manifest and the installer take it from there.
    numbers = project_version()
    spellings = [".".join(numbers), ",".join(numbers), "".join(n.zfill(2) for n in numbers)]
    for source in ("win32/app/landu.rc", "win32/app/landu.manifest", "installer/landu.nsi",
                   "installer/product.nsh.in", "cmake/Product.cmake"):
        text = (REPO / source).read_text(encoding="utf-8")
        assert not [s for s in spellings if s in text], source
