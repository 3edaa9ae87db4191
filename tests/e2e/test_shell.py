"""The help button under Wine, whose desktop process (explorer) serves the
shell's window list as Explorer does: explorer.exe and the help page go to the
desktop shell, which starts it and so hands the page to the browser, with the
desktop's rights rather than the client's; the client's elevated fallback is
not taken, and the log, which names each time it is, names none."""

from test_connected import connect
from test_diagnostic_log import events, log_file

HELP_BUTTON = (235, 361)  # Image14 帮 助, beside 退 出 (win32/ui/form1_layout.cpp)


def test_the_help_button_hands_explorer_and_the_page_to_the_desktop_shell(desktop):
    main = connect(desktop)
    desktop.click(main, *HELP_BUTTON)
    assert desktop.wait_for(desktop.browser_pages) == ["http://127.0.0.1/help.asp"]
    desktop.key(main, "alt+F4")
    desktop.wait_exit(desktop.clients[-1], 30)
    texts = [text for _, text in events(log_file(desktop))]
    assert not [t for t in texts if t.startswith("shell: ")], texts
