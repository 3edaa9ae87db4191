"""The same sources built in two folders at two times give the same bytes:
landu.exe, the installer and SHA256SUMS (scripts/package.sh, README
"Building the installer"). The first build is the repository's own Release
tree, the second a clean build of a copy of the sources in another folder,
minutes later."""
import hashlib
import subprocess
from pathlib import Path

import pytest

from signing import REPO, certificate_table, package, pe_time_stamp


def project_version():
    cache = (REPO / "build" / "release" / "CMakeCache.txt").read_text()
    return next(line.split("=", 1)[1] for line in cache.splitlines()
                if line.startswith("CMAKE_PROJECT_VERSION:STATIC="))


def copy_sources(to):
    """The files of this checkout as they are (committed or not), without
    its build trees."""
    files = subprocess.run(["git", "ls-files", "-z", "--cached", "--others", "--exclude-standard"],
                           cwd=REPO, check=True, capture_output=True).stdout
    to.mkdir(parents=True)
    subprocess.run(["tar", "--null", "-T", "-", "-cf", "-"], cwd=REPO, input=files, check=True,
                   stdout=open(to / "sources.tar", "wb"))
    subprocess.run(["tar", "-xf", "sources.tar", "--touch"], cwd=to, check=True)
    (to / "sources.tar").unlink()


@pytest.fixture(scope="module")
def two_builds(tmp_path_factory):
    commit_date = int(subprocess.run(["git", "log", "-1", "--format=%ct"], cwd=REPO, check=True,
                                     capture_output=True, text=True).stdout)
    first = tmp_path_factory.mktemp("first") / "package"
    first_run = package(first)  # the commit's date from git
    # Another folder, deeper and named otherwise, without git: the date is given.
    elsewhere = tmp_path_factory.mktemp("second") / "a folder" / "elsewhere" / "landu-sources"
    copy_sources(elsewhere)
    second = elsewhere.parent / "package"
    # Nor does it know its commit: given as well, as the first build wrote it.
    commit = (first / "release.txt").read_text().splitlines()[0].split(" ", 1)[1]
    second_run = package(second, repo=elsewhere, SOURCE_DATE_EPOCH=commit_date, LANDU_SOURCE_COMMIT=commit)
    return commit_date, (first, first_run), (second, second_run, elsewhere)


def test_two_folders_build_the_same_client_and_installer(two_builds):
    commit_date, (first, _), (second, _, elsewhere) = two_builds
    names = ["landu.exe", f"landu-setup-{project_version()}.exe", "SHA256SUMS", "THIRD-PARTY-NOTICES.txt",
             "release.txt"]
    for name in names:
        assert (first / name).read_bytes() == (second / name).read_bytes(), name
    # The record names the commit the first build came from.
    head = subprocess.run(["git", "rev-parse", "HEAD"], cwd=REPO, check=True, capture_output=True,
                          text=True).stdout.strip()
    assert (first / "release.txt").read_text().splitlines()[0] in (f"commit {head}", f"commit {head} modified")
    for name in names[:2]:
        assert certificate_table(first / name) == (0, 0), f"{name} is signed"
    client = (first / "landu.exe").read_bytes()
    assert client == (REPO / "build" / "release" / "win32" / "landu.exe").read_bytes()
    assert client == (elsewhere / "build" / "release" / "win32" / "landu.exe").read_bytes()
    # The PE header's time is the commit's; neither folder is named inside.
    assert pe_time_stamp(first / "landu.exe") == commit_date
    for folder in (REPO, elsewhere):
        assert str(folder).encode() not in client, folder


def test_sha256sums_names_the_published_files_and_is_printed(two_builds):
    _, (first, run), _ = two_builds
    setup = f"landu-setup-{project_version()}.exe"
    expected = "".join(f"{hashlib.sha256((first / name).read_bytes()).hexdigest()}  {name}\n"
                       for name in (setup, "landu.exe", "THIRD-PARTY-NOTICES.txt"))
    assert (first / "SHA256SUMS").read_text() == expected
    # `sha256sum -c` in the folder checks it as published.
    subprocess.run(["sha256sum", "--quiet", "-c", "SHA256SUMS"], cwd=first, check=True)
    for line in expected.splitlines():
        assert f"  {line}" in run.stdout.splitlines()


def test_the_time_stamp_is_the_given_date_even_when_nothing_is_compiled_again(tmp_path):
    # A later commit that changes no source compiles nothing; its build must
    # still carry its own date, not the one of the build before.
    for date in (1500000000, 1600000000):
        package(tmp_path / str(date), SOURCE_DATE_EPOCH=date)
        assert pe_time_stamp(tmp_path / str(date) / "landu.exe") == date
        assert (tmp_path / str(date) / "landu.exe").stat().st_mtime == date
