#!/usr/bin/env python3
"""Checks of the route-set generator and of its committed output.

    python3 tools/routes/test_gen_route_sets.py
"""

from __future__ import annotations

import contextlib
import io
import sys
import tempfile
import unittest
from ipaddress import IPv4Network
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
import gen_route_sets as gen  # noqa: E402

HOLES = [IPv4Network(h) for h in gen.GAME_EXCLUDED]


def ranges(networks) -> list[tuple[int, int]]:
    """Sorted, merged address ranges: a second, independent view of a list's space."""
    spans = sorted((int(n.network_address), int(n.broadcast_address)) for n in networks)
    merged: list[tuple[int, int]] = []
    for lo, hi in spans:
        if merged and lo <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], hi))
        else:
            merged.append((lo, hi))
    return merged


def minus(a: list[tuple[int, int]], b: list[tuple[int, int]]) -> list[tuple[int, int]]:
    out = []
    for lo, hi in a:
        for blo, bhi in b:
            if bhi < lo or blo > hi:
                continue
            if blo > lo:
                out.append((lo, blo - 1))
            lo = bhi + 1
        if lo <= hi:
            out.append((lo, hi))
    return out


def covers(outer: list[tuple[int, int]], inner: list[tuple[int, int]]) -> bool:
    return not minus(inner, outer)


def read_entries(path: Path) -> list[IPv4Network]:
    nets = []
    for line in path.read_text().splitlines():
        dest, word, mask = line.split(" ")
        assert word == "mask"
        nets.append(IPv4Network(f"{dest}/{mask}"))
    return nets


class Subtract(unittest.TestCase):
    def test_a_hole_inside_a_block_splits_it(self):
        pieces = gen.subtract([IPv4Network("180.189.0.0/16")], [IPv4Network("180.189.148.0/22")])
        address = lambda text: int(IPv4Network(text).network_address)  # noqa: E731
        self.assertEqual(ranges(pieces), [(address("180.189.0.0/32"), address("180.189.147.255/32")),
                                          (address("180.189.152.0/32"), address("180.189.255.255/32"))])
        self.assertEqual(gen.address_count(pieces), 65536 - 1024)
        self.assertEqual(pieces, sorted(pieces))

    def test_a_block_inside_a_hole_goes_and_others_stay(self):
        nets = [IPv4Network("163.53.44.0/24"), IPv4Network("163.53.49.0/24")]
        self.assertEqual(gen.subtract(nets, HOLES), [IPv4Network("163.53.44.0/24")])


class GameSet(unittest.TestCase):
    """The Game set routes the carrier sets' space, never a block only the raw lists hold."""

    def test_it_is_the_two_carrier_sets_joined(self):
        cases = [
            # (Telecom list, Unicom list, Game set) with a /18 cut-off.
            # Siblings too small for either set stay out, though together they
            # would make a /18.
            (["42.62.0.0/19"], ["42.62.32.0/19"], []),
            # Siblings that each set keeps join into one prefix.
            (["42.62.0.0/18"], ["42.62.64.0/18"], ["42.62.0.0/17"]),
            # A block of both lists is routed once.
            (["60.232.0.0/16"], ["60.232.0.0/17"], ["60.232.0.0/16"]),
            # An excluded block is cut out of the set that holds it.
            (["1.0.0.0/16"], ["180.189.128.0/18"],
             ["1.0.0.0/16", "180.189.128.0/20", "180.189.144.0/22", "180.189.152.0/21",
              "180.189.160.0/19"]),
        ]
        for telecom, unicom, game in cases:
            with self.subTest(telecom=telecom, unicom=unicom):
                sets = {s.stem: s for s in gen.build_sets(
                    gen.collapse(IPv4Network(n) for n in telecom),
                    gen.collapse(IPv4Network(n) for n in unicom), 18)}
                self.assertEqual([str(n) for n in sets["game"].networks], game)


class CommittedOutput(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.telecom = gen.read_list(gen.REPO / gen.TELECOM_LIST)
        cls.unicom = gen.read_list(gen.REPO / gen.UNICOM_LIST)
        cls.sets = {s.stem: read_entries(gen.REPO / "data/route_sets" / f"{s.stem}.txt")
                    for s in gen.build_sets(cls.telecom, cls.unicom, gen.DEFAULT_MAX_PREFIX)}

    def test_regenerating_changes_nothing(self):
        with tempfile.TemporaryDirectory() as out, contextlib.redirect_stdout(io.StringIO()):
            gen.generate(Path(out), gen.REPO / gen.TELECOM_LIST, gen.REPO / gen.UNICOM_LIST,
                         gen.DEFAULT_MAX_PREFIX)
            for name in ("telip.txt", "cncip.txt", "all.txt", "game.txt", "STATS.md"):
                self.assertEqual((Path(out) / "data/route_sets" / name).read_text(),
                                 (gen.REPO / "data/route_sets" / name).read_text(), name)
            self.assertEqual((Path(out) / "core/routes/route_sets_data.cpp").read_text(),
                             (gen.REPO / "core/routes/route_sets_data.cpp").read_text())

    def test_carrier_sets_are_their_lists_cut_and_keep_enough(self):
        for stem, source in (("telip", self.telecom), ("cncip", self.unicom)):
            kept = self.sets[stem]
            self.assertTrue(covers(ranges(source), ranges(kept)), stem)
            self.assertLessEqual(max(n.prefixlen for n in kept), gen.DEFAULT_MAX_PREFIX)
            self.assertGreaterEqual(gen.common_count(kept, source) / gen.address_count(source),
                                    0.93, stem)
            self.assertLessEqual(len(kept), 1100, stem)

    def test_game_is_exactly_the_carrier_sets_less_the_three_blocks(self):
        game = ranges(self.sets["game"])
        wanted = minus(ranges(self.sets["telip"] + self.sets["cncip"]), ranges(HOLES))
        self.assertTrue(covers(game, wanted), "misses a carrier set's block")
        self.assertTrue(covers(wanted, game),
                        "routes space of neither carrier set, or an excluded block")
        for source in (self.telecom, self.unicom):
            self.assertGreaterEqual(gen.common_count(self.sets["game"], source)
                                    / gen.address_count(source), 0.93)

    def test_all_set_is_the_listed_blocks(self):
        self.assertEqual([str(n) for n in self.sets["all"]], list(gen.ALL_SET))


if __name__ == "__main__":
    unittest.main()
