"""The installer finds a running client by names the client defines: its
single-copy mutex (in the session, or in its private namespace) and its
windows' classes; and it gives the data folder the client's own access list.
A rename or a change on either side would let the installer replace a
running client unnoticed, or leave the two disagreeing about the folder."""

import re
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
SCRIPT = "".join((REPO / "installer" / name).read_text(encoding="utf-8")
                 for name in ("landu.nsi", "folders.nsh"))


def nsis_define(name):
    return re.search(rf'^!define {name} "([^"]*)"', SCRIPT, re.M).group(1)


@pytest.mark.parametrize("define, source, pattern", [
    ("CLIENT_MUTEX", "win32/adapters/adapters.h", r'kClientMutexName\[\] = L"([^"]*)"'),
    ("LOGIN_WINDOW_CLASS", "win32/ui/form1_window.h", r'kClassName\[\] = L"([^"]*)"'),
    ("STATUS_WINDOW_CLASS", "win32/ui/form2_window.h", r'kClassName\[\] = L"([^"]*)"'),
    ("CLIENT_NAMESPACE", "win32/adapters/adapters.h", r'kClientNamespace\[\] = L"([^"]*)"'),
    ("CLIENT_BOUNDARY", "win32/adapters/adapters.h", r'kClientBoundary\[\] = L"([^"]*)"'),
    ("CLIENT_MUTEX_NAME", "win32/adapters/adapters.h", r'kClientMutexName\[\] = L"Local\\\\([^"]*)"'),
    ("DATA_FOLDER_SECURITY", "win32/adapters/data_folder.h", r'kDataFolderSecurity\[\] =\s*L"([^"]*)"'),
])
def test_the_installer_looks_for_the_names_the_client_uses(define, source, pattern):
    in_client = re.search(pattern, (REPO / source).read_text()).group(1).replace("\\\\", "\\")
    assert nsis_define(define) == in_client
