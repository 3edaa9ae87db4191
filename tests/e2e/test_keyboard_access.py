"""The windows from the keyboard and through a screen reader's eyes: every
painted control has a tab stop and a key, and each is named, with its role
and state, to Active Accessibility (read back from another process with
tools/windows/accread.cpp, as Narrator or NVDA read it)."""

import pytest

from harness import SETTINGS_KEY, helper_exe
from places import MAIN, NOTICE, SELF_TEST

LIST_PAGE = "/serverlistnew.asp"
SERVER_LIST = "list:127.0.0.2|联通1号线路#127.0.0.3|电信1号线路"
UP_TO_DATE = {443: {"/clientversion.asp": "20160101", LIST_PAGE: SERVER_LIST}}

# MSAA roles and states (oleacc.h).
CLIENT, LINK, STATIC, TEXT, PUSHBUTTON, CHECKBUTTON, RADIOBUTTON, COMBOBOX = 10, 30, 41, 42, 43, 44, 45, 46
CHECKED, FOCUSED = 0x10, 0x4

# The login window as a screen reader meets it, from top to bottom: the
# child's role and name ("w": a child window read through its own object).
LOGIN_WINDOW = [
    ("1", LINK, "岚渡"),
    ("2", PUSHBUTTON, "精简界面∧"),  # the view toggle, in the detailed view
    ("3w", TEXT, "用户"),
    ("4w", TEXT, "密码"),
    ("5", CHECKBUTTON, "自动重连"),
    ("6", CHECKBUTTON, "记住密码"),
    ("7", STATIC, None),  # the status line: whatever it says now
    ("8", RADIOBUTTON, "模式一"),
    ("9", RADIOBUTTON, "模式二"),
    ("10", RADIOBUTTON, "我是联通"),
    ("11", RADIOBUTTON, "我是电信"),
    ("12", RADIOBUTTON, "其他线路"),
    ("13", RADIOBUTTON, "全局代理"),
    ("14w", COMBOBOX, "我是联通"),
    ("15w", COMBOBOX, "我是电信"),
    ("16w", COMBOBOX, "其他线路"),
    ("17w", COMBOBOX, "全局代理"),
    ("18", LINK, "注册与续费"),
    ("19", LINK, "帐户管理"),
    ("20", LINK, "客服"),
    ("21", LINK, "线路自检"),
    ("22", PUSHBUTTON, "登 录"),
    ("23", PUSHBUTTON, "退 出"),
    ("24", PUSHBUTTON, "帮 助"),
]
CHECK2, CHECK1, MODE_ONE, MODE_TWO, SELF_TEST_LINK = 5, 6, 8, 9, 21


def read_tree(desktop, title):
    """{child id: (role, name, value, state)} of the window titled `title`."""
    out = desktop.run_wine(helper_exe("accread.exe"), title).decode("utf-8")
    rows = {}
    for line in out.splitlines():
        child, role, name, value, state, _action = (line.split("\t") + [""] * 6)[:6]
        rows[child] = (int(role), name, value, int(state or "0", 16))
    return rows


def state_of(tree, child):
    return next(row[3] for key, row in tree.items() if key.rstrip("w") == str(child))


def focused_child(desktop, title):
    return int(desktop.run_wine(helper_exe("accread.exe"), title, "focus").decode().strip() or 0)


@pytest.fixture
def login(desktop):
    desktop.reg_add(SETTINGS_KEY, "userline", 0)  # no first-run notice
    desktop.serve(UP_TO_DATE)
    desktop.launch()
    main = desktop.wait_window(MAIN)
    # The list has loaded (the drop-downs are filled) before keys are sent.
    desktop.wait_for(lambda: read_tree(desktop, MAIN)["14w"][2] != "" or None, timeout=20)
    return main


def test_login_window_names_every_control_in_visual_order(desktop, login):
    tree = read_tree(desktop, MAIN)
    assert tree["0"][0] == CLIENT and tree["0"][1] == MAIN
    shown = [(key, role, name) for key, (role, name, _value, _state) in tree.items() if key != "0"]
    expected = [(key, role, name if name is not None else shown[i][2])
                for i, (key, role, name) in enumerate(LOGIN_WINDOW)]
    assert shown == expected
    assert tree["7"][1], "the status line is read out"
    # Exactly one option of each group is checked; the drop-downs say their choice.
    assert [bool(state_of(tree, c) & CHECKED) for c in (MODE_ONE, MODE_TWO)].count(True) == 1
    assert tree["14w"][2] or tree["15w"][2]
    assert tree["3w"][2] == "test", "the user box reads its text"


def test_tab_space_and_arrows_work_the_painted_controls(desktop, login):
    before = read_tree(desktop, MAIN)
    # The focus starts in 用户: Tab goes to 密码, then the two check boxes.
    desktop.key(login, "Tab", "Tab")
    assert focused_child(desktop, MAIN) == CHECK2
    desktop.key(login, "Tab")
    assert focused_child(desktop, MAIN) == CHECK1
    desktop.key(login, "space")
    after = read_tree(desktop, MAIN)
    assert (state_of(after, CHECK1) & CHECKED) != (state_of(before, CHECK1) & CHECKED)
    assert state_of(after, CHECK1) & FOCUSED
    desktop.screenshot("focus-cue")

    # Tab reaches the mode group at its checked option; an arrow moves the choice.
    desktop.key(login, "Tab")
    checked = MODE_ONE if state_of(after, MODE_ONE) & CHECKED else MODE_TWO
    assert focused_child(desktop, MAIN) == checked
    desktop.key(login, "Right")
    other = MODE_TWO if checked == MODE_ONE else MODE_ONE
    moved = read_tree(desktop, MAIN)
    assert state_of(moved, other) & CHECKED and not state_of(moved, checked) & CHECKED
    # As with a click, the mode's hint follows; a screen reader reads its
    # title and text, its button has the focus, and Enter gives the focus
    # back to the option.
    notice = desktop.wait_window(NOTICE)
    hint = read_tree(desktop, NOTICE)
    assert [row[0] for key, row in sorted(hint.items()) if key != "0"] == [STATIC, STATIC, PUSHBUTTON]
    assert hint["1"][1] and hint["2"][1], "title and message are read"
    assert hint["3"][1] == "确 定" and hint["3"][3] & FOCUSED
    desktop.dismiss(notice)
    assert focused_child(desktop, MAIN) == other

    # Shift+Tab goes back the same way, past the status line (read, not a stop).
    desktop.key(login, "shift+Tab")
    assert focused_child(desktop, MAIN) == CHECK1


def test_a_screen_readers_default_action_opens_the_self_test_and_esc_closes_it(desktop, login):
    desktop.run_wine(helper_exe("accread.exe"), MAIN, "do", SELF_TEST_LINK)
    window = desktop.wait_window(SELF_TEST, 10)
    tree = read_tree(desktop, SELF_TEST)
    names = [(row[0], row[1]) for key, row in tree.items() if key != "0"]
    assert names[-2:] == [(PUSHBUTTON, "测 速"), (PUSHBUTTON, "退 出")]
    assert [name for role, name in names[1:5]] == ["测速点1：", "测速点2：", "测速点3：", "测速点4："]
    assert focused_child(desktop, SELF_TEST) == len(names) - 1, "the keyboard starts on 测 速"
    desktop.key(window, "Tab")
    assert focused_child(desktop, SELF_TEST) == len(names)
    desktop.key(window, "Escape")
    desktop.wait_gone(window)


def test_status_window_is_read_and_worked_from_the_keyboard(desktop):
    from test_connected import STATUS, back_from_tray, connect
    from test_dialing import CONNECTED, log_in, wait_status
    main = connect(desktop)
    since = log_in(desktop, main, "member01", "secret9")
    wait_status(desktop, CONNECTED, since)
    desktop.wait_gone(main, timeout=10)
    window = back_from_tray(desktop)
    desktop.wait_drawn("您是VIP用户", timeout=10)

    tree = read_tree(desktop, STATUS)
    rows = {row[1]: row for key, row in tree.items() if key != "0"}
    assert rows["详细信息∨"][0] == PUSHBUTTON
    assert rows["帐号:"][0] == STATIC and rows["帐号:"][2].startswith("member01")
    assert rows["帐号类型:"][2] == "您是VIP用户"
    # The detailed view's rows are there for a reader, out of view for now.
    assert rows["发送字节:"][3] & 0x8000, "invisible in the compact view"
    assert [rows[name][0] for name in ("网桥官方网站", "注册和续费", "个人帐号管理")] == [LINK] * 3
    assert [rows[name][0] for name in ("断 开", "最小化")] == [PUSHBUTTON] * 2

    # The keyboard starts on 详细信息∨; Space opens the detailed view.
    desktop.key(window, "space")
    desktop.wait_drawn("精简信息∧", timeout=10)
    assert not read_tree(desktop, STATUS)["6"][3] & 0x8000, "the byte rows are in view"
    desktop.screenshot("status-keyboard")
    # Esc does what the close button does: the window goes to the tray.
    desktop.key(window, "Escape")
    desktop.wait_for(lambda: not desktop.is_viewable(window), 10)
