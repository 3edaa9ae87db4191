"""The operator's profile file: what it accepts, what fails the build and
how, and the registry writes it becomes."""

import os
import re
import subprocess
from pathlib import Path

import pytest

import check_profile as checker

HERE = Path(__file__).resolve().parent
REPO = HERE.parent

FULL = """\
AuthHost = auth.acme.example
BackupHost = 203.0.113.9
WebHost = www.acme.example
BuiltinServers = 203.0.113.11,203.0.113.30|198.51.100.21,203.0.113.30
BuiltinLines = 10.0.0.1,10.0.0.2,10.0.0.3,10.0.0.4,10.0.0.5,10.0.0.6,10.0.0.7,10.0.0.8|10.0.1.1,10.0.1.2,10.0.1.3,10.0.1.4,10.0.0.5,10.0.0.6,10.0.1.7,10.0.1.8
TestSites = www.baidu.com=203.0.113.101,www.qq.com=203.0.113.102,www.sina.com.cn=203.0.113.103,www.163.com=203.0.113.104
PasswordPrefix = ac#
GuestUserPrefix = gu
GuestPasswordPrefix = g$t"
EntryPlaceholder = plhd
ScrubPlaceholder = nul
FallbackUser = acmebkup
FallbackPassword = p`w$d
PasswordBoxText = mima
"""


def test_every_setting_of_the_service_profile_is_accepted_in_file_order():
    values = checker.parse(FULL)
    assert list(values) == list(checker.SETTINGS)
    assert values["TestSites"].startswith("www.baidu.com=203.0.113.101,")
    assert values["GuestPasswordPrefix"] == 'g$t"'


def test_the_client_reads_the_same_names():
    """The names are the client's: every one appears in its profile reader."""
    reader = (REPO / "core" / "state" / "profile.cpp").read_text()
    assert re.findall(r'\{"(\w+)", &Apply', reader) == list(checker.SETTINGS)


def shared_cases():
    """The table of cases the client's reader is tested against too
    (core/state/tests/profile_cases.txt): (line, accepted, name, value)."""
    cases = []
    text = (REPO / "core" / "state" / "tests" / "profile_cases.txt").read_text(encoding="utf-8")
    for number, line in enumerate(text.split("\n"), 1):
        if not line or line.startswith("#"):
            continue
        verdict, name, *value = line.split("\t", 2)
        assert verdict in ("accept", "refuse"), f"line {number}: {line!r}"
        raw = value[0] if value else ""
        cases.append((number, verdict == "accept", name,
                      re.sub(r"\\([t\\])", lambda m: "\t" if m.group(1) == "t" else "\\", raw)))
    return cases


@pytest.mark.parametrize("number, accepted, name, value", shared_cases(),
                         ids=lambda v: str(v) if isinstance(v, int) else None)
def test_the_clients_table_of_cases_holds(number, accepted, name, value):
    assert name in checker.SETTINGS
    if accepted:
        assert checker.parse(f"{name} = {value}\n") == {name: value}
    else:
        with pytest.raises(checker.ProfileError):
            checker.parse(f"{name} = {value}\n")


def test_layout_comments_section_and_byte_order_mark():
    text = "\ufeff; operator\n\n# another comment\n[LOXA]\n  AuthHost\t=  127.0.0.1  \r\nWebHost=localhost\n"
    assert checker.parse(text) == {"AuthHost": "127.0.0.1", "WebHost": "localhost"}


def test_the_example_in_the_readme_is_a_valid_profile():
    readme = (REPO / "README.md").read_text(encoding="utf-8")
    example = re.search(r"```ini\n(.*?)```", readme, re.S).group(1)
    assert checker.parse(example)


@pytest.mark.parametrize("line, fault", [
    ("Authhost = a.example", "unknown setting 'Authhost' (names are case-sensitive: AuthHost)"),
    ("ServerList = 1.2.3.4", "unknown setting 'ServerList'; known: AuthHost, BackupHost"),
    ("mode = 1", "mode is the user's own setting"),
    ("upwdsafe = 00", "upwdsafe is the user's own setting"),
    ("AuthHost", "expected Name = value"),
    ("= 1.2.3.4", "expected Name = value"),
    ("AuthHost =", "AuthHost = '' is not a host name"),
    ("AuthHost = auth example", "is not a host name"),
    ("AuthHost = -auth.example", "is not a host name"),
    ("AuthHost = 256.1.1.1", "is not a host name"),
    ("BackupHost = http://backup.example", "is not a host name"),
    ("BuiltinServers = 1.2.3.4,1.2.3.5", "needs 2 groups separated by '|'"),
    ("BuiltinServers = 1.2.3.4|1.2.3.5,1.2.3.6", "group 1 needs 2 items separated by ','"),
    ("BuiltinServers = 1.2.3.4,|1.2.3.5,1.2.3.6", "group 1, item 2 ('') is not a dotted IPv4 address"),
    ("BuiltinServers = 1.2.3.4,s2.example|1.2.3.5,1.2.3.6", "item 2 ('s2.example') is not a dotted IPv4"),
    ("BuiltinLines = 1.1.1.1,1.1.1.2|1.1.1.3,1.1.1.4", "group 1 needs 8 items"),
    ("TestSites = a.example=1.2.3.4,b.example=1.2.3.5,c.example=1.2.3.6", "needs 4 sites"),
    ("TestSites = a.example=1.2.3.4,b.example,c.example=1.2.3.6,d.example=1.2.3.7", "site 2 ('b.example') needs"),
    ("TestSites = a.example=1.2.3.4,b.example=x,c.example=1.2.3.6,d.example=1.2.3.7", "site 2: 'x' is not a dotted"),
    ("TestSites = 9.9.9.09=1.2.3.4,b.example=1.2.3.5,c.example=1.2.3.6,d.example=1.2.3.7", "site 1: '9.9.9.09' is not a host"),
    ("TestSites = a.example=1.2.3.4,b.example=1.2.3.05,c.example=1.2.3.6,d.example=1.2.3.7", "site 2: '1.2.3.05' is not a dotted"),
    ("AuthHost = 010.0.0.1", "AuthHost = '010.0.0.1' is not a host name"),
    ("BuiltinServers = 1.2.3.4,1.2.3.05|1.2.3.5,1.2.3.6", "item 2 ('1.2.3.05') is not a dotted IPv4"),
    ("PasswordPrefix = ab", "must be exactly 3 characters, found 2"),
    ("FallbackUser = backup", "must be exactly 8 characters, found 6"),
    ("EntryPlaceholder = p hd", "visible ASCII characters (no spaces)"),
    ("PasswordBoxText = ab c", "may hold no spaces or control characters"),
    ("PasswordBoxText = 密码密码码", "must be exactly 4 characters, found 5"),
    ("PasswordBoxText = ab\U0001F600c", "only characters of the GBK code page"),
    ("[Settings]", "unknown section [Settings]"),
])
def test_a_bad_line_fails_with_its_line_number_and_reason(line, fault):
    with pytest.raises(checker.ProfileError) as error:
        checker.parse(f"WebHost = www.example\n{line}\n", "op.ini")
    assert len(error.value.faults) == 1, error.value.faults
    assert error.value.faults[0].startswith("op.ini:2: ") and fault in error.value.faults[0], error.value.faults


def test_every_fault_is_reported_not_only_the_first():
    text = "AuthHost = a.example\nAuthHost = b.example\nmode = 1\n[LOXA]\nFallbackUser = short\n"
    with pytest.raises(checker.ProfileError) as error:
        checker.parse(text, "op.ini")
    assert [f.split(":")[1] for f in error.value.faults] == ["2", "3", "4", "5"]
    assert "AuthHost is set twice" in error.value.faults[0]
    assert "[LOXA] must come once, before the settings" in error.value.faults[2]


def test_an_empty_profile_is_a_mistake():
    with pytest.raises(checker.ProfileError, match="no settings"):
        checker.parse("; nothing here\n[LOXA]\n", "op.ini")


def test_the_fallback_password_never_appears_in_a_message():
    with pytest.raises(checker.ProfileError) as error:
        checker.parse("FallbackPassword = s3cret!\n", "op.ini")
    assert "s3cret" not in str(error.value)
    assert "must be exactly 5 characters" in str(error.value)


def test_values_become_nsis_strings_that_keep_every_character():
    include = checker.nsis_include({"AuthHost": "a.example", "GuestPasswordPrefix": 'g$t"',
                                    "FallbackPassword": "p`w$d"})
    assert include.splitlines()[1:] == [
        "!macro LanduWriteProfile",
        '  WriteRegStr HKLM "SOFTWARE\\LOXA" "AuthHost" "a.example"',
        '  WriteRegStr HKLM "SOFTWARE\\LOXA" "GuestPasswordPrefix" "g$$t$\\""',
        '  WriteRegStr HKLM "SOFTWARE\\LOXA" "FallbackPassword" "p$\\`w$$d"',
        "!macroend",
    ]


def test_a_bad_profile_stops_the_package_build_before_anything_is_built(tmp_path):
    bad = tmp_path / "op.ini"
    bad.write_text("AuthHost = a.example\nFallbackPassword = s3cret!\n")
    out = tmp_path / "package"
    run = subprocess.run(["bash", str(REPO / "scripts" / "package.sh")], capture_output=True, text=True,
                         env=dict(os.environ, LANDU_PROFILE=str(bad), LANDU_PACKAGE_DIR=str(out)))
    assert run.returncode == 1
    assert f"{bad}:2: FallbackPassword = (hidden) must be exactly 5 characters" in run.stderr
    assert "no installer built" in run.stderr
    assert "s3cret" not in run.stdout + run.stderr
    assert not list(out.glob("*.exe"))


def test_a_file_that_is_not_utf8_is_refused(tmp_path):
    source = tmp_path / "op.ini"
    source.write_bytes("PasswordBoxText = 密码\n".encode("gbk"))
    run = subprocess.run(["python3", str(HERE / "check_profile.py"), str(source), str(tmp_path / "out.nsh")],
                         capture_output=True, text=True)
    assert run.returncode == 1 and "is not UTF-8" in run.stderr
    assert not (tmp_path / "out.nsh").exists()


@pytest.mark.parametrize("lines, faults", [
    # What an operator types by mistake on the cmake command line.
    ({"LANDU_AUTH_HOST": "https://auth.acme.example/"},
     ["-DLANDU_AUTH_HOST='https://auth.acme.example/' (AuthHost) is not a host name or dotted IPv4 address"]),
    ({"LANDU_PASSWORD_PREFIX": "ab", "LANDU_WEB_HOST": "www.acme.example"},
     ["-DLANDU_PASSWORD_PREFIX='ab' (PasswordPrefix) must be exactly 3 characters, found 2"]),
    ({"LANDU_FALLBACK_PASSWORD": "s3cret!"},
     ["-DLANDU_FALLBACK_PASSWORD=(hidden) (FallbackPassword) must be exactly 5 characters, found 7"]),
    ({"LANDU_BUILTIN_SERVERS": "1.2.3.4,1.2.3.5"},
     ["-DLANDU_BUILTIN_SERVERS='1.2.3.4,1.2.3.5' (BuiltinServers) needs 2 groups separated by '|' (Unicom side | Telecom side), found 1"]),
    ({"LANDU_GUEST_USER_PREFIX": "a;"}, []),  # a ';' is a character like any other
])
def test_the_builds_defaults_are_checked_by_the_same_rules(lines, faults):
    """cmake/Profile.cmake hands every default to the checker at configure
    time; a value the client would quietly replace fails, naming the -D
    variable, the setting and the rule."""
    defaults = {variable: FULL_VALUES[name] for name, variable in checker.CMAKE_VARIABLES.items()}
    defaults.update(lines)
    found = checker.check_cmake_values([f"{k}\t{v}" for k, v in defaults.items()])
    assert found == faults
    assert "s3cret" not in " ".join(found)


def test_a_default_left_out_or_unknown_is_a_fault():
    found = checker.check_cmake_values(["LANDU_AUTH_HOST\ta.example", "LANDU_NOT_A_SETTING\tx"])
    assert "unexpected line 'LANDU_NOT_A_SETTING\\tx'" in found
    assert "LANDU_WEB_HOST was not given" in found


FULL_VALUES = checker.parse(FULL)


def test_the_profile_becomes_cmake_cache_entries_that_keep_every_character(tmp_path):
    """The profile's values become the build's defaults (landu.exe on its own
    then serves the operator's service): read back by CMake itself."""
    values = dict(FULL_VALUES, GuestUserPrefix="a;", ScrubPlaceholder="\\$x")
    (tmp_path / "profile.cmake").write_text(checker.cmake_cache(values))
    script = tmp_path / "read.cmake"
    script.write_text(f'include("{tmp_path}/profile.cmake")\n' + "".join(
        f'file(APPEND "{tmp_path}/out.txt" "{variable}=${{{variable}}}\\n")\n'
        for variable in checker.CMAKE_VARIABLES.values()))
    subprocess.run(["cmake", "-P", str(script)], check=True, capture_output=True)
    read = dict(line.split("=", 1) for line in (tmp_path / "out.txt").read_text().splitlines())
    assert read == {checker.CMAKE_VARIABLES[name]: value for name, value in values.items()}


def test_the_published_profile_withholds_the_fallback_password_and_reads_back():
    published = checker.published_profile(FULL_VALUES)
    assert FULL_VALUES["FallbackPassword"] not in published
    assert "; FallbackPassword withheld" in published.splitlines()
    # The published form is itself a profile: the same values less the secret.
    again = checker.parse(published)
    assert again == {k: v for k, v in FULL_VALUES.items() if k != "FallbackPassword"}
    assert checker.published_profile(again) != published  # nothing claims the secret is there
