"""The server drop-downs' closed faces under Wine: while the lines load they
look disabled and say "正在加载…"; once a server is chosen, the face shows its
name and its time apart, as the open list does, with the keyboard focus in
the selection colours."""

import re

from harness import SETTINGS_KEY
from places import COMBOS, MAIN, TIME_TEXT
from test_lines import LIST_PAGE, RANKED, VERSION_PAGE
from test_startup import SERVER_LIST

LIST_DELAY_S = 3.0
LOADING = "正在加载…"
FACE_HEIGHT = 21     # XPCombo: 315 twips
FACE_FIELD = (4, 133)  # the face's text field: 4 px in, up to the arrow button (153 - 1 - 17 - 2)


def on_face(d):
    """Drawn on a closed face (its own client area), not on a list's row."""
    return d.rect[1] == 0 and d.rect[3] == FACE_HEIGHT


def test_the_faces_say_they_load_then_show_name_and_time_apart(desktop):
    # 我是联通 saved: no first-run guess, and XPCombo1 is the drop-down in use.
    desktop.reg_add(SETTINGS_KEY, "userline", 0)
    desktop.serve({443: {VERSION_PAGE: "20160101",
                         LIST_PAGE: {"body": SERVER_LIST, "delay": LIST_DELAY_S}}})
    desktop.launch()
    main = desktop.wait_window(MAIN)
    desktop.wait_drawn(LOADING, timeout=LIST_DELAY_S)
    desktop.screenshot("drop-downs-loading")
    loading = [d for d in desktop.drawn() if d.text == LOADING]
    assert loading and all(on_face(d) and d.rect[0] == FACE_FIELD[0] for d in loading), loading

    desktop.wait_drawn(RANKED)
    since = desktop.mark()
    desktop.click(main, *COMBOS[0])
    desktop.key(main, "Home", "Return")

    def face_columns():
        drawn = [d for d in desktop.drawn()[since:] if on_face(d)]
        names = [d for d in drawn if re.fullmatch(r"联通\d号线路", d.text)]
        times = [d for d in drawn if re.fullmatch(TIME_TEXT, d.text)]
        return names and times and (names[-1], times[-1])

    name, time_text = desktop.wait_for(face_columns, 10)
    desktop.screenshot("face-columns-focused")
    assert name.rect[0] == FACE_FIELD[0]
    assert time_text.rect[2] == FACE_FIELD[1], "the time ends at the field's right, before the arrow"
    assert name.rect[2] <= time_text.rect[0], "the name stops before the time"

    # Tab takes the focus on to the user-name box: the face in its own colours.
    since = desktop.mark()
    desktop.key(main, "Tab")
    desktop.wait_for(lambda: any(on_face(d) and re.fullmatch(TIME_TEXT, d.text)
                                 for d in desktop.drawn()[since:]), 10)
    desktop.screenshot("face-columns")
