"""scripts/package.sh configures the Release tree afresh for every installer:
one operator's build-time profile (LANDU_CMAKE_ARGS) never reaches the next
installer built on the same machine. And the README names the NSIS the
installer is built with, whose fixes decide what administrators must know."""

import os
import re
import subprocess
from pathlib import Path

REPO = Path(__file__).resolve().parents[1]
RELEASE = REPO / "build" / "release"
DEFAULTS = RELEASE / "core" / "generated" / "landu" / "profile_defaults.h"

# Operator A's values; distinctive enough to search the client's bytes for.
OPERATOR_A = {"LANDU_AUTH_HOST": "auth.operator-a.example", "LANDU_FALLBACK_PASSWORD": "Qa7#z"}


def package(tmp_path, cmake_args):
    env = dict(os.environ, LANDU_PACKAGE_DIR=str(tmp_path / "package"), LANDU_CMAKE_ARGS=cmake_args)
    run = subprocess.run(["bash", str(REPO / "scripts" / "package.sh")], env=env, capture_output=True,
                         text=True)
    assert run.returncode == 0, run.stdout + run.stderr
    assert list((tmp_path / "package").glob("landu-setup-*.exe"))
    return DEFAULTS.read_text(), (RELEASE / "win32" / "landu.exe").read_bytes()


def test_a_second_build_without_an_operators_values_has_the_defaults_back(tmp_path):
    header, exe = package(tmp_path, " ".join(f"-D{k}={v}" for k, v in OPERATOR_A.items()))
    for value in OPERATOR_A.values():
        assert f'"{value}"' in header
        assert value.encode() in exe

    header, exe = package(tmp_path, "")
    profile = (REPO / "cmake" / "Profile.cmake").read_text()
    for name, constant in (("LANDU_AUTH_HOST", "kAuthHost"), ("LANDU_FALLBACK_PASSWORD", "kFallbackPassword")):
        default = re.search(rf'set\({name}\s+"([^"]*)"', profile).group(1)
        assert f'{constant}[] = "{default}"' in header
    for value in OPERATOR_A.values():
        assert value not in header
        assert value.encode() not in exe, f"{value} is still in the client"


def test_the_readme_names_the_nsis_the_installer_is_built_with():
    version = subprocess.run(["makensis", "-VERSION"], capture_output=True, text=True,
                             check=True).stdout.strip()  # "v3.08-3+deb12u1"
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    section = readme.split("**Silent installs as SYSTEM.**", 1)[1].split("\n\n", 1)[0]
    upstream, _, debian = version.lstrip("v").partition("-")
    assert f"NSIS {upstream}" in section and f"`{upstream}-{debian}`" in section, (version, section)
