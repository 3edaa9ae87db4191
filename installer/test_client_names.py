"""The installer finds a running client by names the client defines: its
single-copy mutex and its windows' classes. A rename on either side would
let the installer replace a running client unnoticed."""

import re
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
SCRIPT = (REPO / "installer" / "landu.nsi").read_text(encoding="utf-8")


def nsis_define(name):
    return re.search(rf'^!define {name} "([^"]*)"', SCRIPT, re.M).group(1)


@pytest.mark.parametrize("define, source, pattern", [
    ("CLIENT_MUTEX", "win32/adapters/adapters.h", r'kClientMutexName\[\] = L"([^"]*)"'),
    ("LOGIN_WINDOW_CLASS", "win32/ui/form1_window.h", r'kClassName\[\] = L"([^"]*)"'),
    ("STATUS_WINDOW_CLASS", "win32/ui/form2_window.h", r'kClassName\[\] = L"([^"]*)"'),
])
def test_the_installer_looks_for_the_names_the_client_uses(define, source, pattern):
    in_client = re.search(pattern, (REPO / source).read_text()).group(1).replace("\\\\", "\\")
    assert nsis_define(define) == in_client
