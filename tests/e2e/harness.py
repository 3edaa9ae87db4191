"""Runs the real landu.exe under Wine on a private X server, for end-to-end tests.

Every test gets its own desktop: a fresh copy of a template Wine prefix with
its own persistent wineserver, the settings pointing at loopback addresses,
Wine's browser launcher replaced by a script that records addresses, an Xvfb
display, and the fake service answering on the service's ports. The tests
drive the client with xdotool and check what the service received, the
registry, the recorded browser addresses, the texts the client drew and
screenshots; with the scripted Remote Access Service installed as the
prefix's rasapi32 (tools/windows/rasapi32), also the RAS calls it made.

What the client drew comes from Wine's own trace of DrawTextExW (the "text"
debug channel), which every launch of the client turns on: each call's text
and rectangle land in the client's log. The windows draw all their texts
through DrawTextW, so the log tells which notice, status line or drop-down
item was shown without reading pixels.

Must run inside a network namespace with only loopback (see scripts/in-namespace.sh):
the fake service listens on the service's real port numbers.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time
from dataclasses import dataclass
from pathlib import Path

REPO = Path(__file__).resolve().parents[2]
RESULTS = REPO / "build" / "results"
SCREENS = RESULTS / "screens"
FAKE_SERVICE = REPO / "tests" / "fake_service" / "fake_service.py"
BROWSER_CAPTURE = REPO / "tools" / "browser-capture.sh"
SETTINGS_KEY = r"HKLM\SOFTWARE\LOXA"
BROWSER_KEY = r"HKCU\Software\Wine\WineBrowser"
# Several runs may share the machine: each can take its own displays and
# prefix names.
FIRST_DISPLAY = int(os.environ.get("LANDU_E2E_FIRST_DISPLAY", "51"))
PREFIX_NAME = os.environ.get("LANDU_E2E_PREFIX_NAME", "wine-e2e-")


def landu_exe():
    return Path(os.environ.get("LANDU_EXE", REPO / "build" / "windows" / "win32" / "landu.exe"))


def helper_exe(name):
    """A Windows test double from tools/windows, built in the same MinGW tree as landu.exe."""
    path = landu_exe().parents[1] / "tools" / "windows" / name
    if not path.exists():
        raise FileNotFoundError(f"{path} not built (cmake --build <tree> --target {Path(name).stem})")
    return path


def ras_simulator_dll():
    """The scripted rasapi32.dll (target landu_rassim), built in the same MinGW tree as landu.exe."""
    path = landu_exe().parents[1] / "tools" / "windows" / "rasapi32" / "rasapi32.dll"
    if not path.exists():
        raise FileNotFoundError(f"{path} not built (cmake --build <tree> --target landu_rassim)")
    return path


def wine_environment():
    """The variables tools/wine-env.sh exports, read from the script itself."""
    script = f'. "{REPO}/tools/wine-env.sh" >/dev/null 2>&1; env -0'
    out = subprocess.run(["bash", "-c", script], check=True, capture_output=True).stdout
    return dict(item.split("=", 1) for item in out.decode().split("\0") if "=" in item)


def windows_path(path):
    return "Z:" + str(path).replace("/", "\\")


def wait_until(predicate, timeout, interval=0.05, what="condition"):
    deadline = time.monotonic() + timeout
    while True:
        result = predicate()
        if result:
            return result
        if time.monotonic() >= deadline:
            raise TimeoutError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


def make_template(prefix):
    """A ready 32-bit prefix, made once with tools/wine-prefix.sh and left stopped."""
    prefix = Path(prefix)
    env = dict(os.environ, LANDU_WINEPREFIX=str(prefix))
    env.pop("WINEPREFIX", None)
    subprocess.run(["bash", str(REPO / "tools" / "wine-prefix.sh")], env=env, check=True,
                   stdout=subprocess.DEVNULL)
    return prefix


@dataclass(frozen=True)
class Drawn:
    """One text the client drew: the text and its rectangle (left, top, right,
    bottom) in the client-area pixels of the window it was drawn in."""
    text: str
    rect: tuple

    def inside(self, box):
        left, top, right, bottom = box
        return (left <= self.rect[0] and top <= self.rect[1]
                and self.rect[2] <= right and self.rect[3] <= bottom)


# Wine's trace of one DrawTextExW call: L"text", its length, the rectangle.
_DRAWN = re.compile(r'trace:text:DrawTextExW L"((?:[^"\\]|\\.)*)"(?:\.\.\.)?, -?\d+, '
                    r'\[\((-?\d+),(-?\d+)\)-\((-?\d+),(-?\d+)\)\]')
_ESCAPE = re.compile(r'\\(?:([0-9a-f]{4})|(.))')
_SIMPLE_ESCAPES = {"n": "\n", "r": "\r", "t": "\t"}


def _unescape(text):
    """Wine's debug form of a wide string: \\xxxx for anything outside printable ASCII."""
    def one(m):
        if m.group(1):
            return chr(int(m.group(1), 16))
        return _SIMPLE_ESCAPES.get(m.group(2), m.group(2))
    return _ESCAPE.sub(one, text)


def parse_drawn(log):
    """The texts drawn, oldest first, from a client log with the text trace on.
    Wine cuts a trace at about 58 characters outside ASCII; the windows draw
    wrapped texts one line at a time, which stays below that."""
    return [Drawn(_unescape(m.group(1)), tuple(int(m.group(i)) for i in range(2, 6)))
            for m in _DRAWN.finditer(log)]


def parse_ras_log(text):
    """The RAS simulator's log: one dict of key=value pairs per call."""
    return [dict(item.split("=", 1) for item in line.split() if "=" in item)
            for line in text.splitlines() if line.startswith("call=")]


def parse_reg_query(text):
    """Values of one key from `reg query` output: name -> (type, data)."""
    values = {}
    for line in text.splitlines():
        m = re.match(r"^    (.+?)    (REG_\w+)(?:    (.*))?$", line)
        if m:
            values[m.group(1)] = (m.group(2), m.group(3) or "")
    return values


def reg_data(entry):
    """A value as Python: int for REG_DWORD, text otherwise."""
    kind, data = entry
    return int(data, 16) if kind == "REG_DWORD" else data


class Desktop:
    """One test's Wine prefix, wineserver, X display, fake service and client processes."""

    def __init__(self, name, template, workdir, window_manager=True):
        self.name = re.sub(r"[^A-Za-z0-9_.-]+", "_", name).strip("_")
        self.workdir = Path(workdir)
        self.prefix = Path(tempfile.mkdtemp(prefix=PREFIX_NAME, dir="/tmp"))
        self.browser_log = self.workdir / "browser.log"
        self.service_log = self.workdir / "service.log"
        self.service_config = self.workdir / "service.json"
        self.exe = landu_exe()
        self.ras_log = None
        self.display = None
        self._xvfb = None
        self._wm = None
        self._service = None
        self.clients = []
        self._files = []  # output files of the processes started here
        self.env = self._environment()
        self._copy_prefix(template)
        self.run_wine("-p", program="wineserver")
        self._start_xvfb(window_manager)

    # -- set-up -------------------------------------------------------------

    def _environment(self):
        env = dict(os.environ)
        env.update(wine_environment())
        env["WINEPREFIX"] = str(self.prefix)
        env["LANDU_BROWSER_LOG"] = str(self.browser_log)
        return env

    def _copy_prefix(self, template):
        shutil.rmtree(self.prefix)
        subprocess.run(["cp", "-a", str(template), str(self.prefix)], check=True)
        # The template's lock file names its own (stopped) wineserver.
        (self.prefix / "wineserver").unlink(missing_ok=True)

    def _start_xvfb(self, window_manager):
        """An Xvfb display, with a window manager like every real desktop
        unless told otherwise.

        -noreset: by default an X server resets when its last client leaves,
        and a connection that arrives during the reset is dropped. Until Wine
        holds its first connection, every xdotool poll of the harness is such
        a last client; Wine's desktop process (explorer) connecting in that
        moment fails to load its display driver, and the client then has no
        windows at all and never gets as far as its version check."""
        log = self._output("xvfb.log")
        for number in range(FIRST_DISPLAY, FIRST_DISPLAY + 50):
            if Path(f"/tmp/.X{number}-lock").exists() or Path(f"/tmp/.X11-unix/X{number}").exists():
                continue
            proc = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                                     "-noreset"], stdout=log, stderr=log)
            self.env["DISPLAY"] = f":{number}"
            try:
                wait_until(lambda: proc.poll() is not None or self._x_ready(), 30, what="Xvfb")
            except TimeoutError:
                proc.kill()
                raise
            if proc.poll() is None:
                self._xvfb, self.display = proc, f":{number}"
                if window_manager:
                    self._start_window_manager()
                return
        raise RuntimeError("no free X display")

    def _start_window_manager(self):
        """Openbox on the display. Without a window manager Wine waits up to
        2 s for a window-manager answer that never comes whenever a window is
        shown or closed over another (a modal notice), and the client stops
        answering meanwhile. Popup windows (all of the client's) stay
        undecorated; framed ones get a title bar outside their X window."""
        log = self._output("openbox.log")
        self._wm = subprocess.Popen(["openbox"], env=self.env, stdin=subprocess.DEVNULL, stdout=log,
                                    stderr=subprocess.STDOUT)
        wait_until(lambda: self._wm.poll() is not None or self._wm_ready(), 30, what="openbox")
        if self._wm.poll() is not None:
            raise RuntimeError(f"openbox ended at start: {(self.workdir / 'openbox.log').read_text()}")

    def _wm_ready(self):
        """Whether a window manager has announced itself on the root window."""
        out = subprocess.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], env=self.env,
                             capture_output=True, text=True).stdout
        return "window id" in out

    def _x_ready(self):
        return subprocess.run(["xdotool", "getdisplaygeometry"], env=self.env,
                              capture_output=True).returncode == 0

    def seed_settings(self, auth="127.0.0.1", backup="127.0.0.1", web="127.0.0.1", **extra):
        """Points the client at loopback hosts and routes browser pages to the capture script."""
        values = {"AuthHost": auth, "BackupHost": backup, "WebHost": web, **extra}
        for name, value in values.items():
            self.reg_add(SETTINGS_KEY, name, value)
        self.reg_add(BROWSER_KEY, "Browsers", str(BROWSER_CAPTURE))

    # -- Wine commands ------------------------------------------------------

    def run_wine(self, *argv, check=True, program="wine"):
        """Runs a Wine command in this prefix with code page 936; returns its stdout bytes."""
        env = dict(self.env, LC_ALL=self.env["LANDU_LC_ALL"])
        cmd = [program, *map(str, argv)]
        # Files, not pipes: Wine's own services started by the first command
        # inherit the handles and outlive it, so a pipe would never reach EOF.
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            code = subprocess.run(cmd, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                  timeout=120).returncode
            out.seek(0)
            err.seek(0)
            stdout, stderr = out.read(), err.read()
        if check and code != 0:
            raise RuntimeError(f"{' '.join(cmd)} failed ({code}): "
                               f"{stdout.decode('gbk', 'replace')}{stderr.decode(errors='replace')}")
        return stdout

    def reg_add(self, key, name, value):
        kind = "REG_DWORD" if isinstance(value, int) else "REG_SZ"
        self.run_wine("reg", "add", key, "/v", name, "/t", kind, "/d", str(value), "/f")

    def reg_values(self, key=SETTINGS_KEY):
        """All values of a key, name -> (type, data); {} when the key is absent."""
        out = self.run_wine("reg", "query", key, check=False)
        text = subprocess.run(["iconv", "-f", "GBK", "-t", "UTF-8"], input=out,
                              capture_output=True, check=True).stdout.decode()
        return parse_reg_query(text)

    def reg_value(self, name, key=SETTINGS_KEY):
        """One value as Python (int or text), or None when absent."""
        entry = self.reg_values(key).get(name)
        return None if entry is None else reg_data(entry)

    def set_windows_version(self, version):
        """The Windows version Wine reports to landu.exe ("win2k", "winxp", "win7", ...)."""
        self.reg_add(r"HKCU\Software\Wine\AppDefaults\landu.exe", "Version", version)

    def system_directory(self):
        """This prefix's system directory (C:\\windows\\system32 of a 32-bit prefix)."""
        return self.prefix / "drive_c" / "windows" / "system32"

    def use_ras_simulator(self, script=None):
        """Installs the scripted Remote Access Service
        (tools/windows/rasapi32/README.md) as this prefix's own rasapi32.dll,
        in the system directory the client loads it from, and has Wine take
        it in place of its stub: `script` is its script text (None: every
        dial connects); its calls are logged for ras_calls()."""
        shutil.copy2(ras_simulator_dll(), self.system_directory() / "rasapi32.dll")
        self.ras_log = self.workdir / "rassim.log"
        self.env["WINEDLLOVERRIDES"] = self.env.get("WINEDLLOVERRIDES", "") + ";rasapi32=n"
        self.env["LANDU_RASSIM_LOG"] = str(self.ras_log)
        if script is not None:
            path = self.workdir / "rassim.script"
            path.write_text(script)
            self.env["LANDU_RASSIM_SCRIPT"] = str(path)

    def ras_calls(self, name=None):
        """The RAS calls logged so far (all of them, or those of routine `name`), oldest first."""
        if self.ras_log is None or not self.ras_log.exists():
            return []
        calls = parse_ras_log(self.ras_log.read_text(errors="replace"))
        return [c for c in calls if name is None or c["call"] == name]

    def run_service(self, name, binary=None):
        """Registers and starts a Windows service that reports running (tools/windows/fakesvc.cpp)."""
        binary = binary or helper_exe("fakesvc.exe")
        self.run_wine("sc", "create", name, "binpath=", windows_path(binary), "type=", "own")
        self.run_wine("sc", "start", name)
        wait_until(lambda: b"RUNNING" in self.run_wine("sc", "query", name, check=False),
                   15, 0.2, f"service {name} running")

    def _output(self, name):
        f = open(self.workdir / name, "wb")
        self._files.append(f)
        return f

    # -- the fake service ---------------------------------------------------

    def serve(self, answers, **config):
        """Starts the fake service; `answers` maps port -> page -> answer (see fake_service.py)."""
        config = {"answers": {str(port): pages for port, pages in answers.items()}, **config}
        self.service_config.write_text(json.dumps(config, ensure_ascii=False), encoding="utf-8")
        self._service = subprocess.Popen(
            [sys.executable, str(FAKE_SERVICE), "--config", str(self.service_config), "--log", str(self.service_log)],
            stdout=subprocess.PIPE, stderr=self._output("service.err"), text=True)
        ready = self._service.stdout.readline()
        if not ready.startswith("ready"):
            raise RuntimeError(f"fake service did not start: {(self.workdir / 'service.err').read_text()}")

    def requests(self):
        """Every request the fake service received so far, oldest first."""
        if not self.service_log.exists():
            return []
        return [json.loads(line) for line in self.service_log.read_text(encoding="utf-8").splitlines()]

    def browser_pages(self):
        """Addresses handed to the browser so far."""
        if not self.browser_log.exists():
            return []
        return self.browser_log.read_text().splitlines()

    # -- the client ---------------------------------------------------------

    def launch(self, exe=None, *args):
        """Starts landu.exe (or another Windows program) on this desktop; returns its process."""
        exe = Path(exe or self.exe)
        if not exe.exists():
            raise FileNotFoundError(f"{exe} not built (scripts/build.sh windows, or set LANDU_EXE)")
        index = len(self.clients)
        log = f"{exe.stem}-{index}.log"
        out = self._output(log)
        # LANDU_E2E_WINEDEBUG adds channels when looking into a fault
        # ("+timestamp,+pid,trace+wininet", ...).
        channels = ",".join(filter(None, ["-all,trace+text", os.environ.get("LANDU_E2E_WINEDEBUG")]))
        env = dict(self.env, LC_ALL=self.env["LANDU_LC_ALL"], WINEDEBUG=channels)
        proc = subprocess.Popen(["wine", str(exe), *args], cwd=exe.parent, stdin=subprocess.DEVNULL, stdout=out,
                                stderr=subprocess.STDOUT, env=env)
        proc.log = self.workdir / log
        self.clients.append(proc)
        return proc

    def wait_exit(self, proc, timeout=30):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise TimeoutError(f"landu.exe still running after {timeout} s") from None

    # -- what the client drew -----------------------------------------------

    def drawn(self, proc=None):
        """Every text `proc` (the last client started) has drawn so far, oldest first."""
        proc = proc or self.clients[-1]
        return parse_drawn(proc.log.read_text(encoding="latin-1"))

    def mark(self, proc=None):
        """A place in the drawn texts, for wait_drawn(since=...)."""
        return len(self.drawn(proc))

    def wait_drawn(self, match, since=0, timeout=30, proc=None):
        """The first text drawn after `since` that is `match` (a text) or
        matches it in full (a compiled pattern); waits up to `timeout` s."""
        def test(d):
            return d.text == match if isinstance(match, str) else match.fullmatch(d.text)

        def found():
            return next((d for d in self.drawn(proc)[since:] if test(d)), None)
        found.__name__ = f"drawn text {getattr(match, 'pattern', match)!r}"
        return wait_until(found, timeout, 0.1, found.__name__)

    # -- windows and input --------------------------------------------------

    def xdotool(self, *args, check=True):
        proc = subprocess.run(["xdotool", *map(str, args)], env=self.env, capture_output=True, text=True)
        if check and proc.returncode != 0:
            raise RuntimeError(f"xdotool {' '.join(map(str, args))}: {proc.stderr.strip()}")
        return proc.stdout

    def find_windows(self, name):
        """Visible windows whose title is exactly `name` (only the client draws on this display)."""
        for _ in range(20):
            proc = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"],
                                  env=self.env, capture_output=True, text=True)
            # xdotool walks the window tree and gives up with an X error
            # (BadWindow) when a window goes away under it, as the frames of
            # closing windows do: that answer is no answer, so look again.
            if "X Error" not in proc.stderr:
                return [int(w) for w in proc.stdout.split()]
        raise RuntimeError(f"xdotool search for {name!r}: {proc.stderr.strip()}")

    def wait_window(self, name, timeout=40):
        windows = wait_until(lambda: self.find_windows(name), timeout, what=f"window {name!r}")
        return windows[0]

    def geometry(self, window):
        """(x, y, width, height) of a window on the screen."""
        out = self.xdotool("getwindowgeometry", "--shell", window)
        g = dict(line.split("=", 1) for line in out.split())
        return int(g["X"]), int(g["Y"]), int(g["WIDTH"]), int(g["HEIGHT"])

    def watch(self, name):
        """Starts recording whether a window titled `name` is ever visible; see WindowWatch."""
        return WindowWatch(self, name)

    def foreground(self):
        """(class, title) of Windows' foreground window, asked inside Wine (tools/windows/foreground.cpp)."""
        out = self.run_wine(helper_exe("foreground.exe"), check=False)
        window_class, _, title = out.decode("utf-8", "replace").rstrip("\r\n").partition("\t")
        return window_class, title

    def focused(self):
        """(class, text) of the control with the keyboard focus in the foreground window's thread."""
        out = self.run_wine(helper_exe("foreground.exe"), "focus", check=False)
        window_class, _, text = out.decode("utf-8", "replace").rstrip("\r\n").partition("\t")
        return window_class, text

    def wait_for(self, probe, timeout=30):
        """The first truthy result of `probe()`, polled until `timeout` seconds."""
        return wait_until(probe, timeout, what=getattr(probe, "__name__", "condition"))

    def click(self, window, x, y):
        """Left click at client coordinates of `window`, an X window as found
        by title: Wine's X window of a top-level window is its client area,
        and the title bar the window manager gives a framed window lies
        outside it (the client's windows are popups and get none).

        The click waits until `window` is the one under the pointer: a
        window that just closed leaves its frame on the screen a few
        milliseconds longer, and a click there would be lost."""
        self._settle_place(window)
        self.xdotool("mousemove", "--window", window, x, y)
        top = self._top_level(window)
        wait_until(lambda: self._under_pointer() in (window, top), 5, 0.01, f"window {window} under the pointer")
        self.xdotool("click", "1")

    def _settle_place(self, window):
        """Waits until Windows places `window` where X shows it.

        Wine 8 under a window manager may read a window's place while the
        manager reparents it into its frame, before the frame has moved
        (seen with WINEDEBUG=+event for a notice X showed at 337,312:
        "X11DRV_ConfigureNotify ... moving from (337,312) to (0,0)"). Windows
        then believes the window is elsewhere, every click in it lands
        outside it and is dropped, and nothing corrects the place. Asked to
        move a window where it already is, the manager answers with a
        ConfigureNotify in screen coordinates, which gives Wine the true
        place. Real Windows has no such second copy of a window's place."""
        title = self.xdotool("getwindowname", window).rstrip("\n")
        if not title:
            return
        x, y, width, height = self.geometry(window)

        def agree():
            out = self.run_wine(helper_exe("windowplace.exe"), title, check=False).decode()
            places = {tuple(map(int, line.split())) for line in out.splitlines() if line.strip()}
            if (x, y, width, height) in places:
                return True
            with open(self.workdir / "harness.log", "a") as log:
                log.write(f"window {window} ({title}): X shows {x},{y} {width}x{height}, Windows {sorted(places)}\n")
            self.xdotool("windowmove", window, x, y)
            return False
        agree.__name__ = f"Windows placing window {window} ({title}) at {x},{y} as X does"
        wait_until(agree, 10, 0.1, agree.__name__)

    def _top_level(self, window):
        """The child of the root window that holds `window`: its frame under a
        window manager, the window itself without one."""
        while True:
            tree = subprocess.run(["xwininfo", "-tree", "-id", str(window)], env=self.env, capture_output=True,
                                  text=True, check=True).stdout
            root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
            parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
            if parent == root:
                return window
            window = parent

    def _under_pointer(self):
        """The window under the pointer: the child of the root window there."""
        out = self.xdotool("getmouselocation", "--shell")
        return int(dict(line.split("=", 1) for line in out.split())["WINDOW"])

    def type_text(self, window, text):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("type", "--delay", "20", text)

    def replace_text(self, window, x, y, text, longest=11):
        """Clicks into the text box at client x, y, empties it and types `text`."""
        self.click(window, x, y)
        self.key(window, "End", *["BackSpace"] * longest)
        if text:
            self.type_text(window, text)

    def wait_gone(self, window, timeout=10):
        wait_until(lambda: not self.is_viewable(window), timeout, 0.1, f"window {window} to go")

    def is_viewable(self, window):
        """Whether an X window is on the screen (False once it is destroyed)."""
        proc = subprocess.run(["xwininfo", "-id", str(window)], env=self.env, capture_output=True, text=True)
        return proc.returncode == 0 and "Map State: IsViewable" in proc.stdout

    def dismiss(self, notice, timeout=10):
        """Answers a notice with Enter and waits until it is off the screen:
        its X window goes a moment after the notice closes, and a click
        meanwhile would land on it (without a window manager, about 2 s)."""
        self.key(notice, "Return")
        self.wait_gone(notice, timeout)

    def key(self, window, *keys):
        self.xdotool("windowfocus", "--sync", window)
        self.xdotool("key", *keys)

    def screenshot(self, label):
        SCREENS.mkdir(parents=True, exist_ok=True)
        path = SCREENS / f"{self.name}-{label}.png"
        subprocess.run(["import", "-window", "root", str(path)], env=self.env, check=True,
                       capture_output=True)
        return path

    # -- tear-down ----------------------------------------------------------

    def close(self):
        for proc in self.clients:
            if proc.poll() is None:
                proc.kill()
                proc.wait()
        subprocess.run(["wineserver", "-k"], env=self.env, capture_output=True)
        for proc in (self._service, self._wm, self._xvfb):
            if proc and proc.poll() is None:
                proc.send_signal(signal.SIGTERM)
                try:
                    proc.wait(5)
                except subprocess.TimeoutExpired:
                    proc.kill()
        if self._service:
            self._service.stdout.close()
        subprocess.run(["wineserver", "-w"], env=self.env, capture_output=True, timeout=30)
        for f in self._files:
            f.close()
        shutil.rmtree(self.prefix, ignore_errors=True)


class WindowWatch:
    """Polls for a window in the background, for checks that it never appears."""

    def __init__(self, desktop, name, interval=0.05):
        self.seen = False
        self._stop = threading.Event()
        self._thread = threading.Thread(target=self._poll, args=(desktop, name, interval), daemon=True)
        self._thread.start()

    def _poll(self, desktop, name, interval):
        while not self._stop.is_set() and not self.seen:
            self.seen = bool(desktop.find_windows(name))
            self._stop.wait(interval)

    def stop(self):
        self._stop.set()
        self._thread.join()
        return self.seen
