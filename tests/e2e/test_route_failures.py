"""A connection whose tunnel cannot be placed adds no route and ends as a
failed completion: the tunnel address that RAS reports is carried by no
interface of the namespace (the tunnel stand-in has 172.24.0.2), so every
route would go to an absent interface. The client hangs up, reports the user
offline and shows the notice about the system, on every Windows it knows."""

import pytest

from test_connected import FAILED_TITLE, OFFLINE, STATUS, connect
from test_diagnostic_log import data_folder, events
from test_dialing import log_in


@pytest.mark.parametrize("version", ["win2k", "winxp", "win7"])
def test_an_address_no_interface_carries_ends_the_client(desktop, version):
    desktop.set_windows_version(version)
    main = connect(desktop, script="address 10.8.0.6\n")
    proc = desktop.clients[-1]
    log_in(desktop, main, "member01", "secret9")
    notice = desktop.wait_window("网桥提示", timeout=40)
    desktop.wait_drawn(FAILED_TITLE, timeout=10)
    offline = [r for r in desktop.requests() if r["path"] == "/clientrequest.asp"]
    assert len(offline) == 1 and offline[0]["body_text"].startswith(OFFLINE)
    hangups = desktop.ras_calls("RasHangUpA")
    assert [h["handle"] for h in hangups][:1] == [desktop.ras_calls("RasDialA")[0]["handle"]]
    desktop.dismiss(notice)
    desktop.wait_exit(proc, 20)
    assert not desktop.find_windows(STATUS)

    texts = [text for _, text in events(data_folder(desktop) / "landu.log")]
    assert "routes: no interface carries the tunnel address 10.8.0.6" in texts
    assert not [t for t in texts if t.startswith("routes: set ")], "no route was offered"
    assert any(t.startswith("routes: Failed in ") for t in texts)
    assert any(t.startswith("connected: routes Failed, tunnel 10.8.0.6 on interface 0")
               for t in texts)
