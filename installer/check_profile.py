#!/usr/bin/env python3
"""Checks an operator's profile file and turns it into the installer's
registry writes.

A profile file holds the service profile of one operator: the values the
client reads at start from HKEY_LOCAL_MACHINE\\SOFTWARE\\LOXA in place of the
build's defaults (see the README, "Building the installer"). One setting a
line, `Name = value`; blank lines and lines starting with `;` or `#` are
comments; an optional `[LOXA]` header. The file is UTF-8.

Every name must be one of the service profile's, once; every value must pass
the very check the client applies when it reads the value (the two are
tested against one table of cases, core/state/tests/profile_cases.txt), so that
a profile that builds is one the client uses as written: the client itself
quietly keeps its default for a malformed value, which would hide an
operator's mistake until users call.

The same rules hold for the build-time defaults (cmake/Profile.cmake), which
CMake hands to this script before it writes them into the client.

Usage:
  check_profile.py PROFILE.ini OUTPUT.nsh [CACHE.cmake PUBLISHED.ini]
      the include for the installer; with the two further paths also the
      profile as CMake cache entries (the build's defaults, so that landu.exe
      on its own carries the operator's values) and the profile's published
      form (see published_profile).
  check_profile.py --cmake-values VALUES.txt
      the build's defaults as CMake has them, one `VARIABLE<TAB>value` a line.
Exit status 0 and the files written; otherwise 1 and one message per fault
on stderr, each naming the file and line (or the CMake variable).
"""

import re
import sys
from pathlib import Path

SECTION = "LOXA"

# The user's own values under the same key: an installer never writes them.
USER_SETTINGS = ("ulogname", "upwd", "upwdsafe", "advance", "mode", "rempwd", "redial",
                 "userline", "interval")

_LABEL = re.compile(r"[A-Za-z0-9](?:[A-Za-z0-9-]{0,61}[A-Za-z0-9])?")
# A label that inet_addr, and the resolvers that read names the same way,
# take as a number: decimal (octal after a leading zero) or 0x-hexadecimal.
_NUMERIC_LABEL = re.compile(r"[0-9]+|0[xX][0-9a-fA-F]*")


def is_ipv4(text):
    """Four decimal bytes, without leading zeros (010 is 8 to a resolver that
    reads octal)."""
    parts = text.split(".")
    return (len(parts) == 4
            and all(p.isascii() and p.isdigit() and len(p) <= 3 and int(p) <= 255
                    and (p == "0" or not p.startswith("0")) for p in parts))


def is_host(text):
    """A dotted IPv4 address, or a host name: labels of letters, digits and
    inner hyphens, 253 characters at most, and no address in another form
    (labels that are all numbers, one to four of them, or a last label of
    digits only: "127.1", "0x7f.0.0.1", "2130706433", "example.123")."""
    if is_ipv4(text):
        return True
    labels = text.split(".")
    if len(text) > 253 or not all(label.isascii() and _LABEL.fullmatch(label) for label in labels):
        return False
    if labels[-1].isdigit():
        return False
    return not (len(labels) <= 4 and all(_NUMERIC_LABEL.fullmatch(label) for label in labels))


def check_host(value):
    if not is_host(value):
        return "is not a host name or dotted IPv4 address"
    return None


def check_table(value, rows, row_sep, columns, item_sep, what, check_item):
    """`rows` groups of `columns` items; returns the first fault or None."""
    groups = value.split(row_sep)
    if len(groups) != rows:
        return f"needs {rows} groups separated by '{row_sep}' ({what}), found {len(groups)}"
    for g, group in enumerate(groups, 1):
        items = group.split(item_sep)
        if len(items) != columns:
            return f"group {g} needs {columns} items separated by '{item_sep}', found {len(items)}"
        for i, item in enumerate(items, 1):
            fault = check_item(item)
            if fault:
                return f"group {g}, item {i} ({item!r}) {fault}"
    return None


def check_address(item):
    return None if is_ipv4(item) else "is not a dotted IPv4 address"


def check_site(item):
    return None if is_host(item) else "is not a host name"


def check_servers(value):
    return check_table(value, 2, "|", 2, ",", "Unicom side | Telecom side", check_address)


def check_lines(value):
    return check_table(value, 2, "|", 8, ",", "Unicom lines 1-8 | Telecom lines 1-8", check_address)


def check_test_sites(value):
    sites = value.split(",")
    if len(sites) != 4:
        return f"needs 4 sites separated by ',', found {len(sites)}"
    for i, site in enumerate(sites, 1):
        host, sep, fallback = site.partition("=")
        if not sep:
            return f"site {i} ({site!r}) needs the form host=address"
        if not is_host(host):
            return f"site {i}: {host!r} is not a host name or dotted IPv4 address"
        if not is_ipv4(fallback):
            return f"site {i}: {fallback!r} is not a dotted IPv4 address"
    return None


def word(length):
    """An account word of the service: exactly `length` visible ASCII characters."""
    def check(value):
        if not all("!" <= c <= "~" for c in value):
            return "may hold only visible ASCII characters (no spaces)"
        if len(value) != length:
            return f"must be exactly {length} characters, found {len(value)}"
        return None
    return check


def box_text(value):
    """The password box's first text: four characters, none a space or a
    control character; the client reads it in the system's code page, GBK on
    the systems it is made for, so only characters GBK has."""
    if any(c <= " " or c == "\x7f" for c in value):
        return "may hold no spaces or control characters"
    if len(value) != 4:
        return f"must be exactly 4 characters, found {len(value)}"
    try:
        value.encode("gbk")
    except UnicodeEncodeError:
        return "may hold only characters of the GBK code page"
    return None


# The service profile's values, in the order the client reads them.
SETTINGS = {
    "AuthHost": check_host,
    "BackupHost": check_host,
    "WebHost": check_host,
    "BuiltinServers": check_servers,
    "BuiltinLines": check_lines,
    "TestSites": check_test_sites,
    "PasswordPrefix": word(3),
    "GuestUserPrefix": word(2),
    "GuestPasswordPrefix": word(4),
    "EntryPlaceholder": word(4),
    "ScrubPlaceholder": word(3),
    "FallbackUser": word(8),
    "FallbackPassword": word(5),
    "PasswordBoxText": box_text,
}


# Never echoed: a build log is no place for a password.
SECRETS = ("FallbackPassword",)

# The CMake cache variable that holds each value's build-time default
# (cmake/Profile.cmake).
CMAKE_VARIABLES = {
    "AuthHost": "LANDU_AUTH_HOST",
    "BackupHost": "LANDU_BACKUP_HOST",
    "WebHost": "LANDU_WEB_HOST",
    "BuiltinServers": "LANDU_BUILTIN_SERVERS",
    "BuiltinLines": "LANDU_BUILTIN_LINES",
    "TestSites": "LANDU_TEST_SITES",
    "PasswordPrefix": "LANDU_PASSWORD_PREFIX",
    "GuestUserPrefix": "LANDU_GUEST_USER_PREFIX",
    "GuestPasswordPrefix": "LANDU_GUEST_PASSWORD_PREFIX",
    "EntryPlaceholder": "LANDU_ENTRY_PLACEHOLDER",
    "ScrubPlaceholder": "LANDU_SCRUB_PLACEHOLDER",
    "FallbackUser": "LANDU_FALLBACK_USER",
    "FallbackPassword": "LANDU_FALLBACK_PASSWORD",
    "PasswordBoxText": "LANDU_PASSWORD_BOX_TEXT",
}


class ProfileError(Exception):
    def __init__(self, faults):
        super().__init__("\n".join(faults))
        self.faults = faults


def parse(text, source="profile"):
    """The settings of a profile file's text, name -> value in file order;
    raises ProfileError listing every fault."""
    faults = []
    values = {}
    seen_section = False
    if text.startswith("\ufeff"):
        text = text[1:]
    for number, raw in enumerate(text.splitlines(), 1):
        line = raw.strip()
        where = f"{source}:{number}"
        if not line or line[0] in ";#":
            continue
        if line.startswith("["):
            if line != f"[{SECTION}]":
                faults.append(f"{where}: unknown section {line}; the only section is [{SECTION}]")
            elif seen_section or values:
                faults.append(f"{where}: [{SECTION}] must come once, before the settings")
            seen_section = True
            continue
        name, sep, value = line.partition("=")
        name, value = name.strip(), value.strip()
        if not sep or not name:
            faults.append(f"{where}: expected Name = value, found {raw.strip()!r}")
            continue
        if name not in SETTINGS:
            if name.lower() in USER_SETTINGS:
                faults.append(f"{where}: {name} is the user's own setting; a profile holds only "
                              "the service's values")
                continue
            hint = next((n for n in SETTINGS if n.lower() == name.lower()), None)
            faults.append(f"{where}: unknown setting {name!r}"
                          + (f" (names are case-sensitive: {hint})" if hint else
                             f"; known: {', '.join(SETTINGS)}"))
            continue
        if name in values:
            faults.append(f"{where}: {name} is set twice")
            continue
        fault = SETTINGS[name](value)
        if fault:
            shown = "(hidden)" if name in SECRETS else repr(value)
            faults.append(f"{where}: {name} = {shown} {fault}")
            continue
        values[name] = value
    if not values and not faults:
        faults.append(f"{source}: no settings (an installer without a profile needs no file)")
    if faults:
        raise ProfileError(faults)
    return values


def nsis_string(value):
    """A value as an NSIS double-quoted string. The checks above allow no
    spaces or control characters; of the rest `$`, `"` and '`' are the
    characters NSIS treats specially (the include is UTF-8, as the script)."""
    return '"' + value.replace("$", "$$").replace('"', '$\\"').replace("`", "$\\`") + '"'


def nsis_include(values):
    lines = ["; Generated from the operator's profile file by installer/check_profile.py.",
             "!macro LanduWriteProfile"]
    for name, value in values.items():
        lines.append(f'  WriteRegStr HKLM "SOFTWARE\\LOXA" "{name}" {nsis_string(value)}')
    lines.append("!macroend")
    return "\n".join(lines) + "\n"


def check_cmake_values(lines):
    """The faults of the build's defaults, given as `VARIABLE<TAB>value`
    lines (every variable of CMAKE_VARIABLES once): one message per value
    that the client would not use, naming the -D variable, the setting and
    the rule it breaks."""
    setting_of = {variable: name for name, variable in CMAKE_VARIABLES.items()}
    faults = []
    seen = set()
    for line in lines:
        variable, sep, value = line.partition("\t")
        if not sep or variable not in setting_of:
            faults.append(f"unexpected line {line!r}")
            continue
        seen.add(variable)
        name = setting_of[variable]
        fault = SETTINGS[name](value)
        if fault:
            shown = "(hidden)" if name in SECRETS else repr(value)
            faults.append(f"-D{variable}={shown} ({name}) {fault}")
    faults += [f"{variable} was not given" for variable in setting_of if variable not in seen]
    return faults


def cmake_string(value):
    """A value as a CMake quoted argument: backslash, quote and dollar
    escaped (a ';' inside quotes is kept, the cache holds one string)."""
    return '"' + re.sub(r'([\\"$])', r"\\\1", value) + '"'


def cmake_cache(values):
    """The profile's values as an initial cache (cmake -C): they replace the
    build's defaults, whatever LANDU_CMAKE_ARGS said."""
    lines = ["# Generated from the operator's profile file by installer/check_profile.py."]
    for name, value in values.items():
        lines.append(f'set({CMAKE_VARIABLES[name]} {cmake_string(value)} CACHE STRING "" FORCE)')
    return "\n".join(lines) + "\n"


def published_profile(values):
    """What a release publishes of its profile: every value as it was built,
    in a fixed form, except the secret ones, which are only named (no digest:
    a password of five characters is found from its digest in moments).
    Whoever checks the release builds again with this file or, when a value
    was withheld, with the operator's own file, whose published form must
    then be this one; the rebuilt bytes then vouch for the withheld value."""
    lines = ["; The service profile this release was built with (scripts/package.sh).",
             f"[{SECTION}]"]
    for name, value in values.items():
        if name in SECRETS:
            lines.append(f"; {name} withheld")
        else:
            lines.append(f"{name} = {value}")
    return "\n".join(lines) + "\n"


def main(argv):
    if len(argv) == 3 and argv[1] == "--cmake-values":
        try:
            text = Path(argv[2]).read_bytes().decode("utf-8")
        except (OSError, UnicodeDecodeError) as e:
            print(f"profile: cannot read {argv[2]}: {e}", file=sys.stderr)
            return 1
        faults = check_cmake_values(text.splitlines())
        for fault in faults:
            print(f"profile: {fault}", file=sys.stderr)
        return 1 if faults else 0
    if len(argv) not in (3, 5):
        print(f"usage: {argv[0]} PROFILE.ini OUTPUT.nsh [CACHE.cmake PUBLISHED.ini]\n"
              f"       {argv[0]} --cmake-values VALUES.txt", file=sys.stderr)
        return 2
    source = Path(argv[1])
    try:
        text = source.read_bytes().decode("utf-8")
    except OSError as e:
        print(f"profile: cannot read {source}: {e.strerror}", file=sys.stderr)
        return 1
    except UnicodeDecodeError as e:
        print(f"profile: {source} is not UTF-8 (byte {e.start})", file=sys.stderr)
        return 1
    try:
        values = parse(text, str(source))
    except ProfileError as e:
        for fault in e.faults:
            print(f"profile: {fault}", file=sys.stderr)
        return 1
    Path(argv[2]).write_text(nsis_include(values), encoding="utf-8")
    if len(argv) == 5:
        Path(argv[3]).write_text(cmake_cache(values), encoding="utf-8")
        Path(argv[4]).write_text(published_profile(values), encoding="utf-8")
    print(f"profile: {source}: {', '.join(values)}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
