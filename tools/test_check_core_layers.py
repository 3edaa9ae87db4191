"""The layer check over a small tree of its own: an include of a folder above
breaks the order, one of the folder itself or below does not; tests and fakes
are free; a folder missing from the list is named."""

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).parent))
import check_core_layers as check  # noqa: E402  (the checker beside this file)


def tree(tmp_path, files, order="platform state app login"):
    core = tmp_path / "core"
    (core).mkdir()
    (core / "CMakeLists.txt").write_text(f"set(LANDU_SUBSYSTEMS {order})\n")
    for folder in order.split():
        (core / folder).mkdir()
    for name, text in files.items():
        path = core / name
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text(text)
    return core


def test_includes_of_the_same_or_a_lower_folder_are_in_order(tmp_path):
    core = tree(tmp_path, {
        "state/a.h": '#include "platform/ports.h"\n#include "state/b.h"\n#include "landu/gen.h"\n',
        "login/form.cpp": '#include "app/context.h"\n#include "platform/log.h"\n',
        "state/tests/a_test.cpp": '#include "login/form.h"\n',  # tests may reach anything
        "testing/fakes.h": '#include "login/form.h"\n',
    })
    assert check.main(["check", str(core)]) == 0


def test_an_include_of_a_folder_above_is_named_with_its_place(tmp_path, capsys):
    core = tree(tmp_path, {
        "state/client.h": '#pragma once\n#include "platform/ports.h"\n  #include "app/context.h"\n',
        "app/context.h": '#include "login/form.h"\n',
    })
    assert check.main(["check", str(core)]) == 1
    out = capsys.readouterr().out
    assert "core/state/client.h:3: state includes app" in out
    assert "core/app/context.h:1: app includes login" in out


def test_a_folder_outside_the_list_is_named(tmp_path, capsys):
    core = tree(tmp_path, {"extra/x.cpp": "\n"})
    assert check.main(["check", str(core)]) == 1
    assert "core/extra: a folder of sources not in LANDU_SUBSYSTEMS" in capsys.readouterr().out


def test_the_repositorys_core_is_in_order():
    assert check.main(["check"]) == 0
