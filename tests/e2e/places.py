"""Where things are on the client's windows (client-area pixels, from
win32/ui/form1_layout.cpp and the other windows' sources), and how to read
back what a window drew there from the drawn texts (harness.Drawn)."""

import re

MAIN = "岚渡"
NOTICE = "网桥提示"
SELF_TEST = "岚渡测速软件"

# The login window, detailed view.
USER_BOX = (121, 98)
PASSWORD_BOX = (121, 130)
MODE_ONE = (111, 195)          # Option2 "模式一"
MODE_TWO = (194, 195)          # Option1 "模式二"
LINE_OPTIONS = {               # Frame1, one row per line type
    "我是联通": (50, 231),
    "我是电信": (50, 255),
    "其他线路": (50, 280),
    "全局代理": (50, 305),
}
COMBOS = [(176, 231), (176, 255), (176, 280), (176, 305)]  # XPCombo1..4, beside their options
SELF_TEST_LINK = (232, 333)    # Label4 "线路自检"
LOGIN_BUTTON = (52, 361)       # Image1
STATUS_BOX = (32, 152, 257, 185)  # lblState, and the 4 px above it that a text of two lines rises into
LOGIN_BUTTON_BOX = (16, 351, 89, 372)

# The notice dialog: its title is drawn in the band at the top.
NOTICE_TITLE_BOX = (20, 15, 330, 37)

# The self-test window.
SELF_TEST_SIZE = (383, 288)
TEST_BUTTON = (116, 267)       # Image1 测 速
EXIT_BUTTON = (260, 267)       # Image2 退 出
RESULT_BOXES = [               # Label19, Label2, Label4, Label6: test points 1 to 4
    (80, 200, 185, 218),
    (240, 200, 361, 218),
    (80, 223, 185, 241),
    (240, 223, 361, 241),
]

# A drop list row: the time text ("35ms优") drawn right, then the name.
LIST_ROW_HEIGHT = 20
TIME_TEXT = re.compile(r"(\d+)ms([优良中差])")


def texts_in(drawn, box):
    """The texts drawn inside `box`, consecutive draws joined (a wrapped
    text is drawn one line at a time), in order."""
    texts, run = [], []
    for d in drawn:
        if d.inside(box):
            run.append(d.text)
        elif run:
            texts.append("".join(run))
            run = []
    if run:
        texts.append("".join(run))
    return texts


def status_lines(drawn):
    """Every text the login window's status line showed, in order."""
    return texts_in(drawn, STATUS_BOX)


def notice_titles(drawn):
    return [d.text for d in drawn if d.inside(NOTICE_TITLE_BOX) and d.text]


def drop_list_items(drawn):
    """The items of the last drop list painted whole: rows one below the
    other from the top, each item its name followed by its time text."""
    runs, run = [], []
    for d in drawn:
        if run and _continues(run, d):
            run.append(d)
            continue
        if run:
            runs.append(run)
        run = [d] if d.rect[1] == 1 else []
    if run:
        runs.append(run)
    return _join_rows(runs[-1]) if runs else []


def _continues(run, d):
    """Whether `d` is the next draw of the list paint `run`: in the same row
    (at a new place) or in the row below."""
    last_top = run[-1].rect[1]
    if d.rect[1] == last_top + LIST_ROW_HEIGHT:
        return True
    return d.rect[1] == last_top and all(r.rect != d.rect for r in run if r.rect[1] == last_top)


def _join_rows(draws):
    rows = {}
    for d in draws:
        rows.setdefault(d.rect[1], []).append(d)
    items = []
    for top in sorted(rows):
        # The time is drawn first, at the right; the name after it.
        parts = sorted(rows[top], key=lambda d: d.rect[0])
        items.append("".join(p.text for p in parts))
    return items


def grade(ms):
    """The quality grade shown after a time."""
    if ms > 300:
        return "差"
    if ms > 180:
        return "中"
    return "优" if ms <= 60 else "良"
