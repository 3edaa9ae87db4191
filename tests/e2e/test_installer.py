"""The installer under Wine: a silent install with an operator's profile
puts the files, the shortcuts, the Add/Remove entry and the profile's values
in place and leaves the user's settings alone; the installed client starts
against the fake service with the profile's address; a newer installer run
over it closes the client at its login window and upgrades in place; the
silent uninstall removes files, shortcuts and entry and keeps the settings.
A connected client is never closed: the silent installer stops instead.
Interactive runs close nothing before the user presses 安装 or 卸载, keep
the user's choice of the desktop shortcut, and ask before a downgrade (a
silent one is refused unless told /DOWNGRADE).

The shipped installer is build/package/landu-setup-<version>.exe
(scripts/package.sh); the older one to upgrade from is made here by the same
script, with a profile and an older version stamped on it, and signed with a
throw-away certificate: its uninstaller's signature, made as makensis wrote
it, is checked where the installer wrote it."""

import os
import re
import subprocess
import sys
from pathlib import Path

import pytest

from harness import REPO, SETTINGS_KEY, reg_data, wait_until, windows_path
from test_connected import connect, tray_click
from test_dialing import log_in
from test_startup import MAIN, UP_TO_DATE, VERSION_PAGE

sys.path[:0] = [str(REPO / "tests" / "release"), str(REPO / "tests" / "compat")]
from signing import make_certificate, verify, without_signature  # noqa: E402
from version_resources import read_version_info  # noqa: E402

LIST_LOADED = "点下方右侧箭头∨ 可手工选择线路"  # the status line once the server list is in

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Landu"
RASMAN_KEY = r"HKLM\SYSTEM\CurrentControlSet\Services\RasMan\Parameters"
OLDER_VERSION = "1.0.0"
# A folder of the user's choice, with a space, in place of the default one.
CHOSEN_DIR = r"C:\Apps\Landu Client"
DEFAULT_DIR = r"C:\Program Files\Landu"
START_MENU = r"C:\ProgramData\Microsoft\Windows\Start Menu\Programs\岚渡"
LINKS = [START_MENU + r"\岚渡.lnk", START_MENU + r"\卸载岚渡.lnk", r"C:\users\Public\Desktop\岚渡.lnk"]
EXIT_CLIENT_RUNNING = 3
EXIT_NEWER_INSTALLED = 5
NOTICES = "THIRD-PARTY-NOTICES.txt"

# The operator's profile: the service at loopback (the build's default host
# names resolve nowhere, so the client reaches the fake service only through
# these), and a few words.
PROFILE = {
    "AuthHost": "127.0.0.1",
    "BackupHost": "127.0.0.1",
    "WebHost": "127.0.0.1",
    "PasswordPrefix": '$"`',  # the characters the installer's script treats specially
    "PasswordBoxText": "pass",
}
# The user's own settings, there before the first install.
USER_SETTINGS = {"ulogname": "member07", "advance": 0, "mode": 0, "rempwd": 1, "redial": 1,
                 "userline": 1}


def project_version():
    text = (REPO / "CMakeLists.txt").read_text()
    return re.search(r"project\(landu VERSION (\d+\.\d+\.\d+)", text).group(1)


def shipped_installer():
    path = Path(os.environ.get("LANDU_SETUP", REPO / "build" / "package" / f"landu-setup-{project_version()}.exe"))
    if not path.exists():
        raise FileNotFoundError(f"{path} not built (scripts/package.sh)")
    return path


@pytest.fixture(scope="module")
def certificate(tmp_path_factory):
    """A throw-away code-signing certificate (tests/release/make-test-certificate.sh)."""
    return make_certificate(tmp_path_factory.mktemp("certificate"))


@pytest.fixture(scope="module")
def older_installer(tmp_path_factory, certificate):
    """An installer stamped with an older version, carrying PROFILE, signed
    with `certificate`; the landu.exe it packed is beside it."""
    out = tmp_path_factory.mktemp("older-installer")
    profile = out / "operator.ini"
    profile.write_text("; test operator\n[LOXA]\n" + "".join(f"{k} = {v}\n" for k, v in PROFILE.items()))
    env = dict(os.environ, LANDU_PROFILE=str(profile), LANDU_PACKAGE_DIR=str(out), LANDU_VERSION=OLDER_VERSION,
               LANDU_ALLOW_MODIFIED="1", **{k: str(v) for k, v in certificate.pkcs12().items()})
    subprocess.run(["bash", str(REPO / "scripts" / "package.sh")], env=env, check=True, capture_output=True)
    return out / f"landu-setup-{OLDER_VERSION}.exe"


def host_path(desktop, windows):
    """The Linux path of a C: path inside the desktop's prefix."""
    assert windows[:3].upper() == "C:\\"
    return desktop.prefix / "drive_c" / Path(*windows[3:].split("\\"))


def run_installer(desktop, command_line):
    """Runs a Windows command line as written (from a batch file: an argument
    list would be quoted again on its way, and the installer reads /D= from
    the raw line, spaces and all) and returns its exit code once it ends."""
    batch = desktop.workdir / "run.bat"
    batch.write_bytes(f"@{command_line}\r\n@exit /b %errorlevel%\r\n".encode("gbk"))
    env = dict(desktop.env, LC_ALL=desktop.env["LANDU_LC_ALL"])
    return subprocess.run(["wine", "cmd", "/c", windows_path(batch)], env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, timeout=120).returncode


def values(desktop, key):
    return {name: reg_data(entry) for name, entry in desktop.reg_values(key).items()}


def test_install_start_upgrade_and_uninstall(desktop, older_installer, certificate, tmp_path):
    # Only the user's settings to begin with (the fixture's loopback hosts go).
    desktop.run_wine("reg", "delete", SETTINGS_KEY, "/f")
    for name, value in USER_SETTINGS.items():
        desktop.reg_add(SETTINGS_KEY, name, value)
    # A machine where nothing set ProhibitIpSec yet (the key is there, as on
    # Windows with the Remote Access Service).
    desktop.run_wine("reg", "add", RASMAN_KEY, "/f")
    desktop.run_wine("reg", "delete", RASMAN_KEY, "/v", "ProhibitIpSec", "/f", check=False)

    assert run_installer(desktop, f"{windows_path(older_installer)} /S /D={CHOSEN_DIR}") == 0

    exe = host_path(desktop, CHOSEN_DIR + r"\landu.exe")
    assert exe.read_bytes() == (older_installer.parent / "landu.exe").read_bytes()
    uninstaller = host_path(desktop, CHOSEN_DIR + r"\uninstall.exe")
    assert uninstaller.is_file()
    # The installer, the client and the uninstaller it wrote are signed; the
    # client is the Release build's, signature aside.
    for signed in (older_installer, exe, uninstaller):
        result = verify(signed, certificate.ca)
        assert result.returncode == 0, (signed, result.stdout + result.stderr)
    assert without_signature(exe, tmp_path) == (REPO / "build" / "release" / "win32" / "landu.exe").read_bytes()
    assert sorted(p.name for p in exe.parent.iterdir()) == [NOTICES, "landu.exe", "uninstall.exe"]
    assert (exe.parent / NOTICES).read_bytes() == (older_installer.parent / NOTICES).read_bytes()
    for link in LINKS:
        assert host_path(desktop, link).is_file(), link
    assert not host_path(desktop, DEFAULT_DIR).exists()

    entry = values(desktop, UNINSTALL_KEY)
    size_kb = entry.pop("EstimatedSize")
    assert entry == {
        "DisplayName": "岚渡",
        "DisplayVersion": OLDER_VERSION,
        "Publisher": "LOXA",
        "DisplayIcon": CHOSEN_DIR + r"\landu.exe,0",
        "InstallLocation": CHOSEN_DIR,
        "UninstallString": f'"{CHOSEN_DIR}\\uninstall.exe"',
        "QuietUninstallString": f'"{CHOSEN_DIR}\\uninstall.exe" /S',
        "NoModify": 1,
        "NoRepair": 1,
        "ProhibitIpSecBefore": "absent",
        # The operator's web site: the profile's WebHost, built in.
        "URLInfoAbout": "http://127.0.0.1/",
        "HelpLink": "http://127.0.0.1/help.asp",
        "Comments": f"岚渡网桥客户端。第三方许可声明：安装文件夹中的 {NOTICES}",
        "DesktopShortcut": 1,
    }
    on_disk = sum(p.stat().st_size for p in exe.parent.iterdir()) // 1024
    assert on_disk - 2 <= size_kb <= on_disk + 2, (size_kb, on_disk)

    # The profile's values and nothing else joined the user's settings, but
    # for the record of the data folder the installer made (its volume and
    # index, by which the client knows it).
    settings = values(desktop, SETTINGS_KEY)
    assert re.fullmatch(r"[0-9A-F]{8}-[0-9A-F]{16}", settings.pop("DataFolder", ""))
    assert settings == {**USER_SETTINGS, **PROFILE}

    # The installed client reaches the service at the profile's address.
    desktop.serve(UP_TO_DATE)
    client = desktop.launch(exe)
    desktop.wait_window(MAIN)
    desktop.wait_drawn(LIST_LOADED, timeout=20)
    asked = [(r["host"], r["port"]) for r in desktop.requests() if r["path"] == VERSION_PAGE]
    assert asked == [("127.0.0.1", 443)], desktop.requests()
    assert desktop.reg_value("ProhibitIpSec", RASMAN_KEY) == 1  # the client's start-up
    desktop.screenshot("installed-client")

    # The newer installer, run while that client waits at its login window:
    # the client is asked to close and ends by itself; the files are replaced
    # where the older copy is.
    assert run_installer(desktop, f"{windows_path(shipped_installer())} /S") == 0
    assert client.poll() == 0
    version = project_version()
    assert values(desktop, UNINSTALL_KEY)["DisplayVersion"] == version
    assert values(desktop, UNINSTALL_KEY)["InstallLocation"] == CHOSEN_DIR
    # The shipped build's own web site now (it carries no profile).
    assert values(desktop, UNINSTALL_KEY)["URLInfoAbout"] == "http://www.landu.invalid/"
    # What Add/Remove Programs shows is what the client's and the installer's
    # version resources say.
    entry = values(desktop, UNINSTALL_KEY)
    for built in (exe, shipped_installer()):
        strings = read_version_info(built).strings["080404b0"]
        assert (strings["ProductName"], strings["ProductVersion"], strings["CompanyName"]) == (
            entry["DisplayName"], entry["DisplayVersion"], entry["Publisher"]), built
    assert exe.is_file() and uninstaller.is_file()
    assert not host_path(desktop, DEFAULT_DIR).exists()
    for link in LINKS:
        assert host_path(desktop, link).is_file(), link
    # The shipped installer carries no profile: the older one's values stay,
    # and so do the user's.
    settings = values(desktop, SETTINGS_KEY)
    assert {k: settings.get(k) for k in {**USER_SETTINGS, **PROFILE}} == {**USER_SETTINGS, **PROFILE}

    # The silent uninstall, as Add/Remove Programs starts it. It copies itself
    # away and returns at once, so its work is waited for.
    assert run_installer(desktop, values(desktop, UNINSTALL_KEY)["QuietUninstallString"]) == 0
    wait_until(lambda: not host_path(desktop, CHOSEN_DIR).exists() and not desktop.reg_values(UNINSTALL_KEY),
               30, 0.2, "the uninstaller to finish")
    for link in LINKS:
        assert not host_path(desktop, link).exists(), link
    assert not host_path(desktop, START_MENU).exists()
    assert values(desktop, SETTINGS_KEY) == settings
    # ProhibitIpSec as it was before the client's first start: absent.
    assert "ProhibitIpSec" not in desktop.reg_values(RASMAN_KEY)


def test_a_connected_client_is_never_closed(desktop):
    main = connect(desktop)
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)  # only the tray icon and the hidden status window remain
    client = desktop.clients[-1]

    # A silent run cannot ask the user to disconnect: it stops and installs nothing.
    assert run_installer(desktop, f"{windows_path(shipped_installer())} /S") == EXIT_CLIENT_RUNNING
    assert client.poll() is None
    assert desktop.ras_calls("RasHangUpA") == []
    assert not host_path(desktop, DEFAULT_DIR).exists()
    assert desktop.reg_values(UNINSTALL_KEY) == {}


def uninstall_wizard(desktop):
    """The uninstaller's window: its title gains the page's caption after a space."""
    def found():
        out = desktop.xdotool("search", "--onlyvisible", "--name", "^岚渡 .* 卸载", check=False)
        return [int(w) for w in out.split()]
    return desktop.wait_for(found, 60)[0]


REMOVE_SETTINGS = "同时删除用户设置(&R)"
REMOVE_SETTINGS_SAYS = re.compile(r"账号、记住的密码、选项和服务设置，以及诊断日志和崩溃转储。.*", re.S)


def test_an_uninstall_with_the_box_ticked_removes_the_settings(desktop):
    assert run_installer(desktop, f"{windows_path(shipped_installer())} /S") == 0
    desktop.reg_add(SETTINGS_KEY, "ulogname", "member07")
    assert values(desktop, SETTINGS_KEY)
    # The log and a dump in the data folder the installer made: they go too,
    # each through its own handle, and the folder with them.
    data = host_path(desktop, r"C:\ProgramData\Landu")
    (data / "crashes").mkdir()
    (data / "crashes" / "landu-20260101-000000-000-1.dmp").write_bytes(b"dump")
    (data / "landu.log").write_text("log")

    uninstaller = desktop.launch(host_path(desktop, DEFAULT_DIR + r"\uninstall.exe"))
    wizard = uninstall_wizard(desktop)
    # One page: the folder, the choice and what it removes, then 卸载.
    desktop.wait_drawn(REMOVE_SETTINGS_SAYS, timeout=20, proc=uninstaller)
    assert "选择组件" not in [d.text for d in desktop.drawn(uninstaller)]
    desktop.screenshot("uninstall-choice")
    desktop.key(wizard, "alt+r")
    desktop.screenshot("uninstall-choice-ticked")
    desktop.key(wizard, "Return")  # 卸载
    wait_until(lambda: not desktop.reg_values(SETTINGS_KEY) and not host_path(desktop, DEFAULT_DIR).exists()
               and not data.exists(), 30, 0.2, "the settings, the program and the log to go")
    assert desktop.reg_values(UNINSTALL_KEY) == {}
    for link in LINKS:
        assert not host_path(desktop, link).exists(), link


DISCONNECT_COMPACT = (88, 202)  # the status window's 断 开 in its compact view
ASKS_TO_DISCONNECT = re.compile(r"岚渡正在运行并已连接网桥。.*", re.S)
WELCOME = "欢迎使用岚渡安装程序"
WILL_CLOSE = re.compile(r"岚渡正在运行，点击“安装”后将被关闭.*", re.S)
FINISHED = "岚渡安装完成"


def installer_window(desktop, count=1):
    """The installer's window on the screen (its notice, or later its
    wizard); with `count` 2, the newer of two (a question over the wizard)."""
    def found():
        out = desktop.xdotool("search", "--onlyvisible", "--name", "^岚渡 .*安装", check=False)
        windows = [int(w) for w in out.split()]
        return windows if len(windows) >= count else None
    return max(desktop.wait_for(found, 60))


def to_the_last_page(desktop):
    """Starts the shipped installer and goes on to its last page, which says
    the running client will be closed; returns the process and its window."""
    setup = desktop.launch(shipped_installer())
    desktop.wait_drawn(WELCOME, timeout=60, proc=setup)
    wizard = installer_window(desktop)
    desktop.key(wizard, "Return")  # the folder
    desktop.key(wizard, "Return")  # ready to install
    desktop.wait_drawn(WILL_CLOSE, timeout=30, proc=setup)
    return setup, wizard


def test_the_installer_waits_until_the_user_disconnects(desktop):
    main = connect(desktop)
    since = log_in(desktop, main, "member01", "secret9")
    desktop.wait_drawn("您是VIP用户", since=since, timeout=20)
    desktop.wait_gone(main, timeout=10)
    client = desktop.clients[-1]

    # The wizard's pages first: nothing is asked of the client until 安装.
    setup, wizard = to_the_last_page(desktop)
    assert not [d for d in desktop.drawn(setup) if ASKS_TO_DISCONNECT.fullmatch(d.text)]
    desktop.key(wizard, "Return")  # 安装
    desktop.wait_drawn(ASKS_TO_DISCONNECT, timeout=60, proc=setup)
    notice = installer_window(desktop, 2)
    desktop.screenshot("asks-to-disconnect")
    # A retry while still connected asks again and goes no further.
    mark = desktop.mark(setup)
    desktop.key(notice, "Return")
    desktop.wait_drawn(ASKS_TO_DISCONNECT, since=mark, timeout=30, proc=setup)
    assert client.poll() is None
    assert desktop.ras_calls("RasHangUpA") == []
    assert not host_path(desktop, DEFAULT_DIR).exists()

    # The user disconnects; the client sends its reports and ends by itself.
    tray_click(desktop, 1)
    status = desktop.wait_window("岚渡已连接", timeout=10)
    desktop.click(status, *DISCONNECT_COMPACT)
    assert desktop.wait_exit(client, 30) == 0
    assert len(desktop.ras_calls("RasHangUpA")) == 1
    reports = [r["path"] for r in desktop.requests() if r["path"] in ("/clientrequest.asp", "/clientaccounting.asp")]
    assert reports == ["/clientrequest.asp", "/clientaccounting.asp"]

    # Retry: now the installer installs.
    desktop.key(installer_window(desktop, 2), "Return")
    desktop.wait_drawn(FINISHED, timeout=60, proc=setup)
    assert host_path(desktop, DEFAULT_DIR + r"\landu.exe").is_file()
    desktop.screenshot("goes-on")


def test_nothing_is_closed_before_the_user_agrees_and_the_shortcut_choice_is_kept(desktop):
    desktop.serve(UP_TO_DATE)
    client = desktop.launch()
    desktop.wait_window(MAIN)
    desktop.wait_drawn(LIST_LOADED, timeout=20)

    # Started, then cancelled on its first page: the client runs on.
    setup = desktop.launch(shipped_installer())
    desktop.wait_drawn(WELCOME, timeout=60, proc=setup)
    desktop.screenshot("welcome")
    desktop.key(installer_window(desktop), "Escape")
    desktop.wait_drawn("确实要退出岚渡安装程序吗？", timeout=20, proc=setup)
    desktop.key(installer_window(desktop, 2), "Return")  # 是
    assert desktop.wait_exit(setup, 30) is not None
    assert client.poll() is None
    assert desktop.reg_values(UNINSTALL_KEY) == {}

    # Through to the last page: it says the client will be closed, and only
    # 安装 closes it. The desktop shortcut is declined there.
    setup, wizard = to_the_last_page(desktop)
    desktop.key(wizard, "alt+d")  # the desktop shortcut, ticked for a new installation: declined
    desktop.screenshot("ready")
    assert client.poll() is None
    desktop.key(wizard, "Return")  # 安装
    desktop.wait_drawn(FINISHED, timeout=60, proc=setup)
    assert desktop.wait_exit(client, 30) == 0
    desktop.screenshot("finished")
    desktop.key(wizard, "alt+r")  # no start of the client from the last page
    desktop.key(wizard, "Return")  # 完成
    assert desktop.wait_exit(setup, 30) == 0
    assert host_path(desktop, DEFAULT_DIR + r"\landu.exe").is_file()
    assert not host_path(desktop, LINKS[2]).exists()
    assert values(desktop, UNINSTALL_KEY)["DesktopShortcut"] == 0

    # The next installation, silent as an update tool runs it, keeps the choice.
    assert run_installer(desktop, f"{windows_path(shipped_installer())} /S") == 0
    assert not host_path(desktop, LINKS[2]).exists()
    assert host_path(desktop, LINKS[0]).is_file()


NEWER_INSTALLED = re.compile(r"这台计算机上已安装较新的岚渡 \d+\.\d+\.\d+。.*", re.S)


def test_a_downgrade_is_asked_for(desktop, older_installer):
    older, newer = windows_path(older_installer), windows_path(shipped_installer())
    exe = host_path(desktop, DEFAULT_DIR + r"\landu.exe")
    assert run_installer(desktop, f"{older} /S") == 0
    # Over the older one, the welcome page says it is an upgrade.
    setup = desktop.launch(shipped_installer())
    desktop.wait_drawn(re.compile(rf"本向导将把这台计算机上的岚渡 {OLDER_VERSION} 升级到 {project_version()}。.*", re.S),
                       timeout=60, proc=setup)
    desktop.screenshot("upgrade-welcome")
    desktop.key(installer_window(desktop), "Escape")
    desktop.key(installer_window(desktop, 2), "Return")
    desktop.wait_exit(setup, 30)
    assert run_installer(desktop, f"{newer} /S") == 0
    installed = exe.read_bytes()

    # A silent downgrade is refused unless told, and changes nothing.
    assert run_installer(desktop, f"{older} /S") == EXIT_NEWER_INSTALLED
    assert values(desktop, UNINSTALL_KEY)["DisplayVersion"] == project_version()
    assert exe.read_bytes() == installed
    # Asked, the user's "no" (the default) leaves it too.
    setup = desktop.launch(older_installer)
    desktop.wait_drawn(NEWER_INSTALLED, timeout=60, proc=setup)
    desktop.screenshot("downgrade-asked")
    desktop.key(installer_window(desktop), "Return")
    assert desktop.wait_exit(setup, 30) == EXIT_NEWER_INSTALLED
    assert exe.read_bytes() == installed
    # Told so, it goes ahead.
    assert run_installer(desktop, f"{older} /S /DOWNGRADE") == 0
    assert values(desktop, UNINSTALL_KEY)["DisplayVersion"] == OLDER_VERSION
    assert exe.read_bytes() == (older_installer.parent / "landu.exe").read_bytes()
