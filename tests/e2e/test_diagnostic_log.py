"""The diagnostic log end to end: a member's whole session (start-up, list and
ranking, login, dial, routes, the status window, disconnect with the close's
reports) leaves its events in %ProgramData%\\Landu\\landu.log, one line each
with the time and the thread; and the password typed for it is found nowhere:
not in the log, not in any file under the Wine prefix (registry files
included), plain, in GBK or in UTF-16, except inside the protected value
that remembers it."""

import os
import re
import shutil
import subprocess

from harness import RESULTS
from places import MAIN
from test_connected import back_from_tray, connect
from test_dialing import CONNECTED, log_in, wait_status

PASSWORD = "Qz7pw!Lg9"
USER = "member01"
DISCONNECT_COMPACT = (88, 202)  # Image2 断 开 in the compact view
PROTECTED_VALUE = "upwdsafe"
LINE = re.compile(r"\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[(\d+)\] (.*)")


def data_folder(desktop):
    """%ProgramData%\\Landu: one folder for every account of the machine."""
    return desktop.prefix / "drive_c" / "ProgramData" / "Landu"


def log_file(desktop, name="landu.log"):
    path = data_folder(desktop) / name
    assert path.is_file(), sorted(desktop.prefix.glob(f"drive_c/**/{name}"))
    return path


def events(path):
    """(thread, event) of every line; each line must have the log's form."""
    text = path.read_bytes().decode("utf-8-sig")
    assert text.endswith("\r\n")
    found = []
    for line in text[:-2].split("\r\n"):
        m = LINE.fullmatch(line)
        assert m, f"not a log line: {line!r}"
        found.append((int(m.group(1)), m.group(2)))
    return found


def in_order(texts, expected):
    """Each of `expected` is part of one of `texts`, in this order."""
    at = 0
    for part in expected:
        while at < len(texts) and part not in texts[at]:
            at += 1
        assert at < len(texts), f"no event with {part!r} in its place:\n" + "\n".join(texts)
        at += 1


def secret_forms(secret):
    """The secret as bytes in every form a file might hold it: UTF-8 (which
    is also GBK for these characters), GBK, UTF-16LE, and the hex text of a
    registry file's binary values for each."""
    forms = {secret.encode("utf-8"), secret.encode("gbk"), secret.encode("utf-16-le")}
    hex_forms = {",".join(f"{b:02x}" for b in form).encode() for form in forms}
    return forms | hex_forms


def without_protected_value(data):
    """A registry file's bytes without the protected password's value (a
    binary value written over several lines, each but the last ending in a
    backslash)."""
    kept, skipping = [], False
    for line in data.split(b"\n"):
        if line.startswith(f'"{PROTECTED_VALUE}"='.encode()):
            skipping = True
        if not skipping:
            kept.append(line)
        elif not line.rstrip(b"\r").endswith(b"\\"):
            skipping = False
    return b"\n".join(kept)


def protected_value(data):
    """The lines of the protected value in a registry file, or None."""
    m = re.search(rb'^"' + PROTECTED_VALUE.encode() + rb'"=hex:(?:[^\n]*\\\r?\n)*[^\n]*', data, re.M)
    return m.group(0) if m else None


def files_under(root):
    """Every regular file below `root`, not following links (the prefix's
    drive letters link to / and elsewhere)."""
    for folder, dirs, files in os.walk(root, followlinks=False):
        for name in files:
            path = os.path.join(folder, name)
            if os.path.isfile(path) and not os.path.islink(path):
                yield path


def test_a_whole_session_is_in_the_log_and_the_password_nowhere(desktop):
    main = connect(desktop, rempwd=1)  # remembered: the protected value is written too
    proc = desktop.clients[-1]
    since = log_in(desktop, main, USER, PASSWORD)
    wait_status(desktop, CONNECTED, since)
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    status = back_from_tray(desktop)
    desktop.click(status, *DISCONNECT_COMPACT)
    desktop.wait_exit(proc, 30)

    path = log_file(desktop)
    RESULTS.mkdir(parents=True, exist_ok=True)
    shutil.copy2(path, RESULTS / "e2e-session.log")
    lines = events(path)
    texts = [text for _, text in lines]
    in_order(texts, [
        "start: landu 20160101",
        "start-up: service at 127.0.0.1, backup 127.0.0.1, web 127.0.0.1",
        "start-up: the login window loads",
        "exchange clientversion.asp at 127.0.0.1:443: answered, 8 bytes in ",
        "start-up: newest version at the authentication server: 20160101",
        'start-up: saved user "", no remembered password',
        "start-up: the login window is ready",
        "exchange serverlistnew.asp at 127.0.0.1:443: answered",
        "server list: 1 Unicom-side and 1 Telecom-side servers",
        "ranking: 2 servers in ",
        "server list: applied with reach 115",
        f'dial: "{USER}" to 127.0.0.2, PPTP first, routes \\telip.lx',
        "dial: state 8192",
        "connected: connection ",
        "routes: tunnel 172.24.0.2 on interface ",
        "routes: set \\telip.lx: ",
        "routes: OK in ",
        "connected: routes OK, tunnel 172.24.0.2",
        f'status: loads for "{USER}", remaining time asked',
        "exchange clientleftday.asp at 127.0.0.1:80: answered, 4 bytes in ",
        'status: shown, remaining time "12.5", entry deleted',
        "connected: the status window took over, the login window closes",
        "status: disconnect by the user, hang-up",
        "close: offline and accounting reports: ",
        "exchange clientrequest.asp at 127.0.0.1:80: ",
        "exchange clientaccounting.asp at 127.0.0.1:80: ",
        "close: tray icon removed, entry deleted",
        "end: exit code 0",
    ])
    # The window thread and the workers (exchanges, ranking, routes) each
    # name themselves.
    assert len({thread for thread, _ in lines}) >= 3, lines
    print("\n--- landu.log ---\n" + path.read_bytes().decode("utf-8-sig"))

    # The password: nowhere under the prefix, nor among the run's own files
    # (the client's output, the service's and the simulated RAS's logs).
    # The registry files are written when the Wine server ends.
    assert desktop.reg_values().get(PROTECTED_VALUE, ("", ""))[0] == "REG_BINARY"
    subprocess.run(["wineserver", "-k"], env=desktop.env, capture_output=True)
    subprocess.run(["wineserver", "-w"], env=desktop.env, capture_output=True, timeout=30)
    forms = secret_forms(PASSWORD)
    searched, protected = 0, None
    for root in (desktop.prefix, desktop.workdir):
        for name in files_under(root):
            with open(name, "rb") as f:
                data = f.read()
            if name.endswith(".reg") and protected_value(data):
                protected = protected_value(data)
                data = without_protected_value(data)
            searched += 1
            found = [form for form in forms if form in data]
            assert not found, f"{name} holds the password as {found}"
    # The protected value is there, and its bytes hold no plain form either.
    assert protected is not None, "the remembered password's protected value was not written"
    blob = bytes(int(pair, 16) for pair in re.findall(rb"[0-9a-f]{2}", protected.split(b"=hex:", 1)[1]))
    assert len(blob) > len(PASSWORD) and not [form for form in forms if form in blob]
    print(f"password searched in {searched} files: not found")


def test_a_drop_and_the_redial_are_in_the_log(desktop):
    # Statistics fail 6 s after the connection: three ticks without them
    # declare the drop; a connection that short is redialed after a wait.
    # A returning member: automatic redial is never the guest's, and the box
    # starts on the saved name.
    main = connect(desktop, script="drop_after_ms 6000\n", redial=1, ulogname=USER)
    since = log_in(desktop, main, USER, PASSWORD)
    wait_status(desktop, "网桥掉线频繁，5秒后重连，点登陆取消", since, timeout=60)
    desktop.wait_for(lambda: len(desktop.ras_calls("RasDialA")) >= 2, 40)
    path = log_file(desktop)

    def redialed():
        texts = [text for _, text in events(path)]
        return texts if sum(t.startswith("dial: \"") for t in texts) >= 2 else None
    texts = desktop.wait_for(redialed, 10)  # stored within the writer's quarter second
    in_order(texts, [
        "connected: routes OK",
        "monitor: no statistics (1 in a row)",
        "monitor: no statistics (2 in a row)",
        "monitor: drop declared after ",
        "close: offline and accounting reports: ",
        "exchange clientrequest.asp at 127.0.0.1:80: ",
        "exchange clientaccounting.asp at 127.0.0.1:80: ",
        "close: tray icon removed, entry deleted, after a drop",
        "drop: the login window again",
        "start-up: the login window loads",
        "redial: in 5 s (the connection lasted ",
        "start-up: the login window is ready",
        f'dial: "{USER}" to 127.0.0.2',
    ])
    dropped = next(t for t in texts if t.startswith("monitor: drop declared after "))
    assert 0 < int(dropped.split()[4]) < 15, dropped


def found_aside(desktop):
    """What the client moved aside from %ProgramData%\\Landu."""
    return sorted((desktop.prefix / "drive_c" / "ProgramData").glob("Landu.found-*"))


def test_a_file_in_the_log_folders_place_is_moved_aside(desktop):
    # A file where the log's folder belongs: moved aside as it is, and the
    # log goes to a folder of the client's own; the client connects.
    folder = data_folder(desktop)
    folder.write_bytes(b"not a folder")
    main = connect(desktop)
    since = log_in(desktop, main, USER, PASSWORD)
    wait_status(desktop, CONNECTED, since)
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    aside = found_aside(desktop)
    assert len(aside) == 1 and aside[0].read_bytes() == b"not a folder"
    assert folder.is_dir()


def test_a_log_folder_planted_as_a_link_is_never_followed(desktop):
    # An unelevated program got there first: %ProgramData%\Landu is a link
    # to a folder of its choosing. The client neither writes through it nor
    # changes it, and connects all the same.
    elsewhere = desktop.workdir / "elsewhere"
    elsewhere.mkdir()
    folder = data_folder(desktop)
    folder.symlink_to(elsewhere, target_is_directory=True)
    main = connect(desktop)
    since = log_in(desktop, main, USER, PASSWORD)
    wait_status(desktop, CONNECTED, since)
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    assert folder.is_symlink() and folder.resolve() == elsewhere.resolve()
    assert list(elsewhere.iterdir()) == []
    assert found_aside(desktop) == []


def test_a_log_folder_made_by_someone_else_is_moved_aside(desktop):
    # A folder the client did not make (under Wine every folder shows the
    # user as its owner and an inherited list; the one the client made is
    # known by its recorded identity), with a file planted in it: neither
    # cleaned nor changed, it is moved aside whole before anything is
    # written, and the log's first line says so; the next start finds the
    # client's new folder and appends.
    folder = data_folder(desktop)
    folder.mkdir()
    (folder / "landu.old.log").write_text("planted")
    main = connect(desktop)
    desktop.key(main, "alt+F4")
    desktop.wait_exit(desktop.clients[-1], 30)
    desktop.launch()  # the same service, a second start
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn("点下方右侧箭头∨ 可手工选择线路", timeout=20)
    desktop.key(main, "alt+F4")
    desktop.wait_exit(desktop.clients[-1], 30)
    aside = found_aside(desktop)
    assert len(aside) == 1 and (aside[0] / "landu.old.log").read_text() == "planted"
    texts = [text for _, text in events(log_file(desktop))]
    assert texts[0].startswith("log: C:\\ProgramData\\Landu was not the client's own (a folder of another's (O:"), texts[0]
    assert texts[0].endswith(f"): moved aside as {aside[0].name}, a new folder made"), texts[0]
    assert sum(t.startswith("start: landu ") for t in texts) == 2, texts
    assert sum(t.startswith("log: ") for t in texts) == 1, texts
