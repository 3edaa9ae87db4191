"""scripts/package.sh configures the Release tree afresh for every installer:
one operator's build-time profile (LANDU_CMAKE_ARGS) never reaches the next
installer built on the same machine; every value an operator gives, on the
cmake command line or in a profile file, is checked with the client's rules
before anything is built; a profile is built into landu.exe too and its
values in the clear stay out of what is published; a release is built from a
commit. And the README names the NSIS the installer is built with, whose
fixes decide what administrators must know."""

import os
import re
import shutil
import subprocess
from pathlib import Path

import pytest

REPO = Path(__file__).resolve().parents[1]
RELEASE = REPO / "build" / "release"
DEFAULTS = RELEASE / "core" / "generated" / "landu" / "profile_defaults.h"

# Operator A's values; distinctive enough to search the client's bytes for.
OPERATOR_A = {"LANDU_AUTH_HOST": "auth.operator-a.example", "LANDU_FALLBACK_PASSWORD": "Qa7#z"}


def defined(constant, value):
    """The line of profile_defaults.h that gives `constant` its value."""
    return f'{constant}[] = R"landu_profile({value})landu_profile"'


def run_package(out, repo=REPO, **env):
    # The tests build the tree as it is, committed or not.
    env = dict(os.environ, LANDU_PACKAGE_DIR=str(out), LANDU_ALLOW_MODIFIED="1", **env)
    for name in ("LANDU_PROFILE", "LANDU_CMAKE_ARGS", "LANDU_VERSION", "SOURCE_DATE_EPOCH"):
        if name not in env or env[name] is None:
            env.pop(name, None)
    return subprocess.run(["bash", str(repo / "scripts" / "package.sh")], env=env, capture_output=True,
                          text=True, stdin=subprocess.DEVNULL)


def package(tmp_path, cmake_args):
    run = run_package(tmp_path / "package", LANDU_CMAKE_ARGS=cmake_args)
    assert run.returncode == 0, run.stdout + run.stderr
    assert list((tmp_path / "package").glob("landu-setup-*.exe"))
    return DEFAULTS.read_text(), (RELEASE / "win32" / "landu.exe").read_bytes()


def test_a_second_build_without_an_operators_values_has_the_defaults_back(tmp_path):
    header, exe = package(tmp_path, " ".join(f"-D{k}={v}" for k, v in OPERATOR_A.items()))
    for value in OPERATOR_A.values():
        assert f'({value})' in header
        assert value.encode() in exe

    header, exe = package(tmp_path, "")
    profile = (REPO / "cmake" / "Profile.cmake").read_text()
    for name, constant in (("LANDU_AUTH_HOST", "kAuthHost"), ("LANDU_FALLBACK_PASSWORD", "kFallbackPassword")):
        default = re.search(rf'set\({name}\s+"([^"]*)"', profile).group(1)
        assert defined(constant, default) in header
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


def one_line(text):
    return " ".join(text.split())


def test_a_plain_configure_refuses_a_value_the_client_cannot_use(tmp_path):
    """The build's defaults pass the profile checker's rules at configure
    time, however the build is made; CMake's message names the value and the rule."""
    run = subprocess.run(["cmake", "-S", str(REPO), "-B", str(tmp_path / "tree"), "-G", "Ninja", "-DLANDU_TESTS=OFF",
                          "-DLANDU_AUTH_HOST=https://auth.acme.example/", "-DLANDU_FALLBACK_PASSWORD=s3cret!"],
                         capture_output=True, text=True, stdin=subprocess.DEVNULL)
    assert run.returncode != 0
    message = one_line(run.stderr)
    assert ("-DLANDU_AUTH_HOST='https://auth.acme.example/' (AuthHost) is not a host name or dotted IPv4 "
            "address") in message, run.stderr
    assert "-DLANDU_FALLBACK_PASSWORD=(hidden) (FallbackPassword) must be exactly 5 characters" in message
    assert "s3cret" not in run.stdout + run.stderr
    assert not (tmp_path / "tree" / "core" / "generated").exists()


def test_the_package_refuses_an_operators_bad_value_before_building(tmp_path):
    out = tmp_path / "package"
    run = run_package(out, LANDU_CMAKE_ARGS="-DLANDU_WEB_HOST=www.acme.example -DLANDU_PASSWORD_PREFIX=ab")
    assert run.returncode == 1
    assert "-DLANDU_PASSWORD_PREFIX='ab' (PasswordPrefix) must be exactly 3 characters, found 2" in one_line(run.stderr)
    assert "no installer built" in run.stderr
    assert "Linking" not in run.stdout
    assert not list(out.glob("*"))


def test_a_branded_landu_exe_carries_the_profile_and_its_secrets_stay_unpublished(tmp_path):
    profile = tmp_path / "acme.ini"
    profile.write_text("[LOXA]\nAuthHost = auth.acme-profile.example\nWebHost = www.acme-profile.example\n"
                       "FallbackPassword = Zq7$x\nPasswordPrefix = q\"\\\n")
    out = tmp_path / "package"
    # The profile's value wins over the same one on the command line.
    run = run_package(out, LANDU_PROFILE=str(profile),
                      LANDU_CMAKE_ARGS="-DLANDU_AUTH_HOST=auth.cmdline.example -DLANDU_BACKUP_HOST=backup.cmdline.example")
    assert run.returncode == 0, run.stdout + run.stderr
    header = DEFAULTS.read_text()
    for constant, value in (("kAuthHost", "auth.acme-profile.example"), ("kWebHost", "www.acme-profile.example"),
                            ("kBackupHost", "backup.cmdline.example"), ("kFallbackPassword", "Zq7$x"),
                            ("kPasswordPrefix", 'q"\\')):
        assert defined(constant, value) in header, constant
    client = (out / "landu.exe").read_bytes()
    assert b"auth.acme-profile.example" in client and b"auth.cmdline.example" not in client
    # What an operator publishes: the programs, the notices, the sums, the
    # record and the profile with the password withheld; no profile.nsh.
    assert sorted(p.name for p in out.iterdir()) == sorted(
        ["landu.exe", "landu-setup-" + version() + ".exe", "SHA256SUMS", "THIRD-PARTY-NOTICES.txt",
         "profile.ini", "release.txt"])
    for path in out.iterdir():
        if path.name != "landu.exe" and not path.name.endswith(".exe"):
            assert b"Zq7$x" not in path.read_bytes(), path
    assert "; FallbackPassword withheld" in (out / "profile.ini").read_text().splitlines()
    record = (out / "release.txt").read_text().splitlines()
    assert record[1:] == [f"version {version()}", record[2], "profile profile.ini",
                          "cmake-args -DLANDU_AUTH_HOST=auth.cmdline.example -DLANDU_BACKUP_HOST=backup.cmdline.example"]
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=REPO, capture_output=True, text=True).stdout.strip()
    assert record[0] in (f"commit {head}", f"commit {head} modified")
    # The Add/Remove entry's links go to the profile's web site.
    assert '!define WEB_HOST "www.acme-profile.example"' in (RELEASE / "installer" / "product.nsh").read_text()


def version():
    return re.search(r"project\(landu VERSION (\S+)", (REPO / "CMakeLists.txt").read_text()).group(1)


@pytest.fixture
def committed_copy(tmp_path):
    """A git repository holding the sources as one commit."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"], cwd=REPO,
                           check=True, capture_output=True).stdout.decode().split("\0")
    copy = tmp_path / "sources"
    for name in filter(None, files):
        if (REPO / name).is_file():
            (copy / name).parent.mkdir(parents=True, exist_ok=True)
            shutil.copy2(REPO / name, copy / name)
    git = ["git", "-C", str(copy), "-c", "user.name=t", "-c", "user.email=t@example.invalid"]
    subprocess.run(git[:3] + ["init", "-q"], check=True)
    subprocess.run(git + ["add", "-A"], check=True)
    subprocess.run(git + ["commit", "-qm", "sources"], check=True)
    return copy


@pytest.mark.parametrize("change, named", [
    (lambda copy: (copy / "core" / "state" / "profile.cpp").open("a").write("// changed\n"), "M core/state/profile.cpp"),
    (lambda copy: (copy / "core" / "new_file.cpp").write_text("int x;\n"), "?? core/new_file.cpp"),
])
def test_a_release_is_not_built_from_uncommitted_changes(committed_copy, tmp_path, change, named):
    change(committed_copy)
    out = tmp_path / "package"
    env = {k: v for k, v in os.environ.items() if k != "LANDU_ALLOW_MODIFIED"}
    run = subprocess.run(["bash", str(committed_copy / "scripts" / "package.sh")], capture_output=True, text=True,
                         env=dict(env, LANDU_PACKAGE_DIR=str(out)), stdin=subprocess.DEVNULL)
    assert run.returncode == 1
    assert "package: the tree differs from commit" in run.stderr and named in run.stderr, run.stderr
    assert "LANDU_ALLOW_MODIFIED=1" in run.stderr
    assert not list(out.glob("*"))
    assert not (committed_copy / "build").exists()  # stopped before anything was configured
