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


def build(telecom, unicom, max_prefix=18):
    return {s.stem: s for s in gen.build_sets(gen.collapse(IPv4Network(n) for n in telecom),
                                              gen.collapse(IPv4Network(n) for n in unicom),
                                              max_prefix)}


class CarrierSets(unittest.TestCase):
    """A carrier's set leaves out every address the user's own carrier announces."""

    def test_what_both_carriers_announce_goes_to_neither_set(self):
        cases = [
            # (Telecom list, Unicom list, Telecom set, Unicom set) with a /18 cut-off.
            # A block both announce: each user reaches it over the own line.
            (["60.232.0.0/16"], ["60.232.0.0/16"], [], []),
            # A Unicom /24 inside a Telecom /16: the Telecom set is split around
            # it, and pieces past the cut-off are left out like any small block.
            (["60.0.0.0/16"], ["60.0.128.0/24"], ["60.0.0.0/17", "60.0.192.0/18"], []),
            # A Telecom /17 inside a Unicom /16: the Unicom set keeps the rest.
            (["60.232.0.0/17"], ["60.232.0.0/16"], [], ["60.232.128.0/17"]),
            # Blocks of one carrier only are kept whole.
            (["1.0.0.0/16"], ["2.0.0.0/16"], ["1.0.0.0/16"], ["2.0.0.0/16"]),
        ]
        for telecom, unicom, telecom_set, unicom_set in cases:
            with self.subTest(telecom=telecom, unicom=unicom):
                sets = build(telecom, unicom)
                self.assertEqual([str(n) for n in sets["telip"].networks], telecom_set)
                self.assertEqual([str(n) for n in sets["cncip"].networks], unicom_set)


class GameSet(unittest.TestCase):
    """The Game set routes both carriers' blocks, never a block only the raw lists hold."""

    def test_it_is_the_two_cut_lists_joined(self):
        cases = [
            # (Telecom list, Unicom list, Game set) with a /18 cut-off.
            # Siblings too small for either set stay out, though together they
            # would make a /18.
            (["42.62.0.0/19"], ["42.62.32.0/19"], []),
            # Siblings that each list keeps join into one prefix.
            (["42.62.0.0/18"], ["42.62.64.0/18"], ["42.62.0.0/17"]),
            # A block of both lists is routed once, though neither carrier set has it.
            (["60.232.0.0/16"], ["60.232.0.0/17"], ["60.232.0.0/16"]),
            # An excluded block is cut out of the list that holds it.
            (["1.0.0.0/16"], ["180.189.128.0/18"],
             ["1.0.0.0/16", "180.189.128.0/20", "180.189.144.0/22", "180.189.152.0/21",
              "180.189.160.0/19"]),
        ]
        for telecom, unicom, game in cases:
            with self.subTest(telecom=telecom, unicom=unicom):
                self.assertEqual([str(n) for n in build(telecom, unicom)["game"].networks], game)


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

    def test_carrier_sets_are_their_lists_less_the_other_carrier_cut_and_keep_enough(self):
        for stem, source, other in (("telip", self.telecom, self.unicom),
                                    ("cncip", self.unicom, self.telecom)):
            kept = self.sets[stem]
            reachable_only_through_the_bridge = minus(ranges(source), ranges(other))
            self.assertTrue(covers(reachable_only_through_the_bridge, ranges(kept)), stem)
            self.assertLessEqual(max(n.prefixlen for n in kept), gen.DEFAULT_MAX_PREFIX)
            whole = sum(hi - lo + 1 for lo, hi in reachable_only_through_the_bridge)
            self.assertGreaterEqual(gen.address_count(kept) / whole, 0.90, stem)
            self.assertLessEqual(len(kept), 1500, stem)

    def test_the_telecom_and_unicom_sets_share_no_address(self):
        telecom, unicom = ranges(self.sets["telip"]), ranges(self.sets["cncip"])
        self.assertEqual(minus(telecom, unicom), telecom)
        self.assertEqual(minus(unicom, telecom), unicom)
        # Not by chance: the carriers' lists themselves share millions of addresses.
        self.assertGreater(gen.common_count(self.telecom, self.unicom), 1_000_000)

    def test_game_is_exactly_both_cut_lists_less_the_three_blocks(self):
        cut = gen.keep_up_to(self.telecom, gen.DEFAULT_MAX_PREFIX) + \
            gen.keep_up_to(self.unicom, gen.DEFAULT_MAX_PREFIX)
        game = ranges(self.sets["game"])
        wanted = minus(ranges(cut), ranges(HOLES))
        self.assertTrue(covers(game, wanted), "misses a carrier's block")
        self.assertTrue(covers(wanted, game),
                        "routes space of neither carrier's list, or an excluded block")
        # Both carrier sets are in it: a user of neither carrier loses nothing.
        for stem in ("telip", "cncip"):
            self.assertTrue(covers(game, minus(ranges(self.sets[stem]), ranges(HOLES))), stem)
        for source in (self.telecom, self.unicom):
            self.assertGreaterEqual(gen.common_count(self.sets["game"], source)
                                    / gen.address_count(source), 0.93)

    def test_excluded_blocks_that_the_data_holds_are_left_out(self):
        # At the /18 cut-off no excluded block is in the Unicom list's kept
        # prefixes, so the committed Game set cannot show the exclusion; with
        # /22 the list's own 223.27.184.0/22 is kept, and must still stay out.
        held = [h for h in HOLES if any(h.subnet_of(n) for n in self.unicom)]
        self.assertEqual([str(h) for h in held], ["223.27.184.0/22"])
        sets = {s.stem: s for s in gen.build_sets(self.telecom, self.unicom, 22)}
        for hole in held:
            self.assertTrue(any(hole.subnet_of(n) for n in sets["cncip"].networks),
                            f"{hole} is not in the Unicom set: nothing would be tested")
            self.assertFalse(any(n.overlaps(hole) for n in sets["game"].networks), hole)

    def test_all_set_is_the_listed_blocks(self):
        self.assertEqual([str(n) for n in self.sets["all"]], list(gen.ALL_SET))


if __name__ == "__main__":
    unittest.main()
