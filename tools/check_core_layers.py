#!/usr/bin/env python3
"""Checks that no folder of core/ includes a folder above it.

The folders are layered in the order core/CMakeLists.txt lists them
(LANDU_SUBSYSTEMS): a source or header of a folder may include its own folder's
headers and those of the folders before it, never one after it. So the shared
state sits below every subsystem, the AppContext that holds them above them,
and the windows' presenters on top; no two folders lean on each other.

Tests (each folder's tests/) and the shared fakes (core/testing) are left out:
they may reach anything. Prints each include that breaks the order, with its
file and line, and exits 1 when there is one.

    python3 tools/check_core_layers.py [core-folder]
"""

import re
import sys
from pathlib import Path

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/[^"]+"')


def layer_order(core):
    cmake = (core / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"set\(LANDU_SUBSYSTEMS ([^)]*)\)", cmake)
    if not match:
        raise SystemExit("check_core_layers: LANDU_SUBSYSTEMS not found in core/CMakeLists.txt")
    return match.group(1).split()


def violations(core, order):
    rank = {folder: i for i, folder in enumerate(order)}
    found = []
    for folder in order:
        for path in sorted((core / folder).glob("*")):
            if path.suffix not in (".h", ".cpp"):
                continue
            for number, line in enumerate(path.read_text(encoding="utf-8").splitlines(), 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = match.group(1)
                if target not in rank:
                    continue  # a generated header (landu/) or a folder outside the layers
                if rank[target] > rank[folder]:
                    found.append(f"{path.relative_to(core.parent)}:{number}: {folder} includes "
                                 f"{target}, a folder above it ({line.strip()})")
    return found


def main(argv):
    core = Path(argv[1]) if len(argv) > 1 else Path(__file__).resolve().parents[1] / "core"
    order = layer_order(core)
    missing = [f for f in order if not (core / f).is_dir()]
    unlisted = sorted(p.name for p in core.iterdir()
                      if p.is_dir() and p.name not in order and p.name not in ("testing", "fuzz"))
    problems = violations(core, order)
    for folder in missing:
        problems.append(f"core/{folder}: listed in LANDU_SUBSYSTEMS but not there")
    for folder in unlisted:
        problems.append(f"core/{folder}: a folder of sources not in LANDU_SUBSYSTEMS")
    for problem in problems:
        print(problem)
    print(f"core layers: {' < '.join(order)}: " + (f"{len(problems)} problem(s)" if problems else "in order"))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
