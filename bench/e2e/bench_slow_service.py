"""Start-up against a slow authentication server, under Wine: for each delay
of its version-check answer, how long until the starting sign and the login
window show, which server the session then talks to (ServerReach, from the
diagnostic log) and how long the version check took. The backup server
answers at once, so a check that gave up shows as "218". Run by
scripts/bench-slow-service.sh inside a loopback-only namespace."""

import re
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from harness import Desktop, make_template, wait_until  # noqa: E402
from test_diagnostic_log import events, log_file  # noqa: E402
from test_startup import LIST_PAGE, MAIN, SERVER_LIST, VERSION_PAGE  # noqa: E402

STARTING = "岚渡正在启动"
EXCHANGE = re.compile(r"exchange clientversion\.asp at [^:]+:(\d+): (answered|no answer), \d+ bytes in (\d+) ms")


def reach_of(texts):
    """ServerReach as the log tells it: "115" when the authentication server
    gave a number, else the reach the backup server's answer made (None
    while the log does not tell yet)."""
    for text in texts:
        m = re.fullmatch(r"start-up: newest version at the authentication server: (-?\d+)", text)
        if m and m.group(1) != "0":
            return "115"
        m = re.match(r"start-up: reach (\d+)", text)
        if m:
            return m.group(1)
    return None


def log_texts(desktop):
    """The diagnostic log's events so far (none while its first lines are on their way)."""
    try:
        return [text for _, text in events(log_file(desktop))]
    except (AssertionError, OSError):
        return []


def one_run(template, workdir, delay):
    desktop = Desktop(f"slow-{delay}", template, workdir)
    try:
        desktop.seed_settings()
        desktop.serve({443: {VERSION_PAGE: {"body": "20160101", "delay": delay}, LIST_PAGE: SERVER_LIST},
                       99: {VERSION_PAGE: "20160101"}})
        start = time.monotonic()
        desktop.launch()
        sign = None
        while True:
            if sign is None and desktop.find_windows(STARTING):
                sign = time.monotonic() - start
            if desktop.find_windows(MAIN):
                shown = time.monotonic() - start
                break
            if time.monotonic() - start > 90:
                raise TimeoutError("no login window after 90 s")
            time.sleep(0.02)
        reach = wait_until(lambda: reach_of(log_texts(desktop)), 10, what="the version check in the log")
        texts = log_texts(desktop)
        checks = [f"{m.group(1)} {m.group(2)} in {m.group(3)} ms" for m in map(EXCHANGE.search, texts) if m]
        return sign, shown, reach, checks
    finally:
        desktop.close()


def main():
    delays = [float(d) for d in sys.argv[1:]] or [0, 3, 6, 10, 14, 17]
    root = Path("/tmp/landu-bench-slow-service")
    root.mkdir(parents=True, exist_ok=True)
    template = make_template(root / "template")
    print("answer delay | starting sign shown | login window shown | reach | version checks")
    for delay in delays:
        workdir = root / f"delay-{delay:g}"
        workdir.mkdir(exist_ok=True)
        sign, shown, reach, checks = one_run(template, workdir, delay)
        sign_text = f"{sign:.1f} s" if sign is not None else "never"
        print(f"{delay:>10g} s | {sign_text:>19} | {shown:>16.1f} s | {reach:>5} | {'; '.join(checks)}")


if __name__ == "__main__":
    main()
