"""Time from the Remote Access Service's connected notification to the status
window on the screen, under Wine: the scripted RAS logs the notification as
it makes it, and the window's first painting (Wine's trace of the texts it
draws) is polled for every 10 ms. Run by
scripts/bench-handover.sh inside a loopback-only namespace."""

import statistics
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))

from harness import Desktop, make_template, wait_until  # noqa: E402
from places import MAIN, PASSWORD_BOX, USER_BOX  # noqa: E402
from test_dialing import PREFIXES, SERVER_LIST  # noqa: E402

STATUS = "岚渡已连接"


def one_run(template, workdir, index):
    desktop = Desktop(f"handover-{index}", template, workdir)
    try:
        desktop.seed_settings(userline=0, **PREFIXES)
        desktop.use_ras_simulator()
        desktop.serve({443: {"/clientversion.asp": "20160101", "/serverlistnew.asp": SERVER_LIST},
                       80: {"/clientleftday.asp": "12.5"}})
        desktop.launch()
        main = desktop.wait_window(MAIN)
        desktop.wait_drawn("点下方右侧箭头∨ 可手工选择线路", timeout=30)
        desktop.replace_text(main, *USER_BOX, "member01")
        desktop.replace_text(main, *PASSWORD_BOX, "secret9")
        desktop.key(main, "Return")
        connected = wait_until(
            lambda: any(c.get("state") == "8192" for c in desktop.ras_calls("notify")) and time.monotonic(),
            40, 0.005, "the connected notification")
        # On screen for a tenth of a second only: its first painting (the
        # account type it draws) marks its showing.
        shown = wait_until(lambda: any(d.text == "您是VIP用户" for d in desktop.drawn()) and time.monotonic(),
                           40, 0.01, "the status window")
        return (shown - connected) * 1000
    finally:
        desktop.close()


def main():
    runs = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    root = Path(sys.argv[2] if len(sys.argv) > 2 else "/tmp/landu-bench-handover")
    root.mkdir(parents=True, exist_ok=True)
    template = make_template(root / "template")
    times = []
    for i in range(runs):
        workdir = root / f"run-{i}"
        workdir.mkdir(exist_ok=True)
        ms = one_run(template, workdir, i)
        times.append(ms)
        print(f"run {i + 1}: {ms:.0f} ms")
    print(f"connected notification -> status window shown: median {statistics.median(times):.0f} ms "
          f"over {runs} runs (min {min(times):.0f}, max {max(times):.0f})")


if __name__ == "__main__":
    main()
