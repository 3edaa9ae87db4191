#!/usr/bin/env python3
"""Builds the route manager's four route sets from the carrier lists.

    python3 tools/routes/gen_route_sets.py [CHINANET_TXT UNICOM_TXT] [--max-prefix N]

With two paths, the lists are first copied into data/carriers/ (so the copy kept
in the repository always matches what was generated from it). Then it writes:

  data/route_sets/{telip,cncip,all,game}.txt  one "a.b.c.d mask m.m.m.m" per line
  data/route_sets/STATS.md                    entries and coverage of each set
  core/routes/route_sets_data.cpp                the "|"-joined texts built into the client

Only the standard library is used.
"""

from __future__ import annotations

import argparse
import bisect
import hashlib
import ipaddress
import shutil
import sys
from dataclasses import dataclass
from ipaddress import IPv4Network
from pathlib import Path
from typing import Iterable, Sequence

REPO = Path(__file__).resolve().parents[2]
TELECOM_LIST = "data/carriers/chinanet.txt"
UNICOM_LIST = "data/carriers/unicom.txt"

# Collapsed prefixes longer than this are left out of the sets. At /18 the
# carrier sets keep 90% of Telecom's and 95% of Unicom's space that the other
# carrier does not also announce (at the time of writing), the Game set 95%
# of both, with no set much beyond a thousand routes; /17 would leave the
# Telecom set at 84%. The cut-off also keeps the two Unicom neighbours
# 221.12.128.0/18 and 221.13.0.0/16.
DEFAULT_MAX_PREFIX = 18

# Unicom blocks that the Game set leaves to the user's own line.
GAME_EXCLUDED = ("163.53.48.0/22", "180.189.148.0/22", "223.27.184.0/22")

# All public unicast space: the fewest prefixes covering 1.0.0.0 to
# 223.255.255.255 less the three private ranges, in this order.
ALL_SET = (
    "1.0.0.0/8", "2.0.0.0/7", "4.0.0.0/6", "8.0.0.0/7", "11.0.0.0/8", "12.0.0.0/6",
    "16.0.0.0/4", "32.0.0.0/3", "64.0.0.0/2", "128.0.0.0/3", "160.0.0.0/5",
    "168.0.0.0/6", "172.0.0.0/12", "172.32.0.0/11", "172.64.0.0/10", "172.128.0.0/9",
    "173.0.0.0/8", "174.0.0.0/7", "176.0.0.0/4", "192.0.0.0/9", "192.128.0.0/11",
    "192.160.0.0/13", "192.169.0.0/16", "192.170.0.0/15", "192.172.0.0/14",
    "192.176.0.0/12", "192.192.0.0/10", "193.0.0.0/8", "194.0.0.0/7", "196.0.0.0/6",
    "200.0.0.0/5", "208.0.0.0/4",
)
PRIVATE_RANGES = ("10.0.0.0/8", "172.16.0.0/12", "192.168.0.0/16")

# Entries the client's earlier tables were known to hold; STATS.md reports
# which of them the current data still gives.
NAMED_ENTRIES = {
    "telip": ("1.0.32.0/19", "1.1.16.0/20", "1.1.32.0/19", "1.2.16.0/20", "223.240.0.0/13"),
    "cncip": ("1.24.0.0/13", "1.56.0.0/13", "1.188.0.0/14", "8.8.0.0/16",
              "221.12.128.0/18", "221.13.0.0/16", "223.166.0.0/15"),
    "game": ("61.128.0.0/10", "218.0.0.0/11", "223.240.0.0/13"),
}

# Entries per string literal in the generated C++: a few kilobytes each, far
# below any compiler's limit on a single literal.
CHUNK_ENTRIES = 64

Networks = list[IPv4Network]


@dataclass
class RouteSet:
    stem: str  # file name and tag: "\\<stem>.lx"
    title: str
    symbol: str  # C++ names: k<symbol>Chunks, k<symbol>Text
    networks: Networks
    whole: Networks  # the space the set stands for; coverage is measured against it
    note: str = ""  # more on its coverage, for STATS.md

    @property
    def tag(self) -> str:
        return "\\" + self.stem + ".lx"

    @property
    def coverage(self) -> str:
        kept = common_count(self.networks, self.whole)
        return f"{percent(kept, address_count(self.whole))} of {address_count(self.whole):,} addresses"


# --- address arithmetic -----------------------------------------------------


def read_list(path: Path) -> Networks:
    """Parses one CIDR per line; a prefix with host bits set is an error."""
    lines = path.read_text(encoding="ascii").split("\n")
    networks = [ipaddress.ip_network(line.strip(), strict=True) for line in lines if line.strip()]
    for net in networks:
        if net.version != 4:
            raise ValueError(f"{path}: not IPv4: {net}")
    return collapse(networks)


def collapse(networks: Iterable[IPv4Network]) -> Networks:
    return sorted(ipaddress.collapse_addresses(networks))


def keep_up_to(networks: Sequence[IPv4Network], max_prefix: int) -> Networks:
    return [net for net in networks if net.prefixlen <= max_prefix]


def subtract(networks: Sequence[IPv4Network], holes: Sequence[IPv4Network]) -> Networks:
    """The space of `networks` less that of `holes`, splitting blocks as needed.

    Each block keeps to itself: what is left of it becomes the fewest prefixes
    that cover exactly that, never joined with a neighbouring block's rest.
    """
    spans = [(int(h.network_address), int(h.broadcast_address)) for h in collapse(holes)]
    starts = [lo for lo, _ in spans]
    result: Networks = []

    def keep(first: int, last: int) -> None:
        result.extend(ipaddress.summarize_address_range(
            ipaddress.IPv4Address(first), ipaddress.IPv4Address(last)))

    for net in networks:
        first, last = int(net.network_address), int(net.broadcast_address)
        at = max(0, bisect.bisect_right(starts, first) - 1)
        while at < len(spans) and spans[at][0] <= last and first <= last:
            hole_first, hole_last = spans[at]
            if hole_last >= first:
                if hole_first > first:
                    keep(first, hole_first - 1)
                first = hole_last + 1
            at += 1
        if first <= last:
            keep(first, last)
    return sorted(result)


def address_count(networks: Iterable[IPv4Network]) -> int:
    return sum(net.num_addresses for net in networks)


def common_count(a: Sequence[IPv4Network], b: Sequence[IPv4Network]) -> int:
    """Addresses in both of two sorted, disjoint lists."""
    i = j = total = 0
    while i < len(a) and j < len(b):
        lo = max(int(a[i].network_address), int(b[j].network_address))
        hi = min(int(a[i].broadcast_address), int(b[j].broadcast_address))
        if lo <= hi:
            total += hi - lo + 1
        if a[i].broadcast_address < b[j].broadcast_address:
            i += 1
        else:
            j += 1
    return total


def check_set(name: str, networks: Sequence[IPv4Network]) -> None:
    """Ascending and pairwise disjoint: so no duplicate and no block inside another."""
    for before, after in zip(networks, networks[1:]):
        if before.broadcast_address >= after.network_address:
            raise AssertionError(f"{name}: {before} and {after} out of order or overlapping")


def fewest_public_blocks() -> Networks:
    """The fewest prefixes covering 1.0.0.0-223.255.255.255 less the private ranges."""
    unicast = ipaddress.summarize_address_range(
        ipaddress.IPv4Address("1.0.0.0"), ipaddress.IPv4Address("223.255.255.255"))
    return collapse(subtract(list(unicast), [IPv4Network(r) for r in PRIVATE_RANGES]))


# --- building the sets ------------------------------------------------------


def percent(part: int, whole: int) -> str:
    return f"{100.0 * part / whole:.2f}%"


def carrier_set(stem: str, title: str, symbol: str, source: Networks, own: Networks,
                own_title: str, max_prefix: int) -> RouteSet:
    """The carrier's blocks less every address the user's own carrier announces.

    The set goes to a user of the other carrier (`own`): what that carrier
    also announces (multi-homed data centres, blocks both list) is reachable
    over the user's own line and gains nothing from the detour through the
    bridge. The subtraction comes before the cut-off, so that a large block
    is split around the other carrier's prefixes and its pieces are then
    kept or left by the same rule as every block.
    """
    whole = collapse(subtract(source, own))
    return RouteSet(stem, title, symbol, keep_up_to(whole, max_prefix), whole,
                    f"{title}'s announced space less {own_title}'s")


def game_set(telecom: Networks, unicom: Networks, max_prefix: int) -> RouteSet:
    """Both carriers' blocks of the cut-off or shorter, less the excluded blocks.

    A user of neither carrier reaches both through the bridge, so nothing is
    taken out for a carrier of the user's own: the set is the union of the two
    cut lists. Adjacent blocks join into larger prefixes (the same space in
    fewer routes); a block that holds an excluded one is split around it.
    Coverage is measured against both carriers' whole lists less the holes.
    """
    holes = [IPv4Network(h) for h in GAME_EXCLUDED]
    networks = subtract(collapse(keep_up_to(telecom, max_prefix) + keep_up_to(unicom, max_prefix)),
                        holes)
    note = (f"both carriers' blocks less the excluded ones; "
            f"{percent(common_count(networks, telecom), address_count(telecom))} of Telecom's, "
            f"{percent(common_count(networks, unicom), address_count(unicom))} of Unicom's")
    return RouteSet("game", "Telecom and Unicom", "Game", networks,
                    subtract(collapse(telecom + unicom), holes), note)


def all_set() -> RouteSet:
    networks = [IPv4Network(n) for n in ALL_SET]
    if networks != fewest_public_blocks():
        raise AssertionError("the All set is not the fewest blocks of public space")
    return RouteSet("all", "All public space", "All", networks, networks,
                    "1.0.0.0-223.255.255.255 less 10.0.0.0/8, 172.16.0.0/12, 192.168.0.0/16")


def build_sets(telecom: Networks, unicom: Networks, max_prefix: int) -> list[RouteSet]:
    telecom_set = carrier_set("telip", "Telecom", "Telecom", telecom, unicom, "Unicom", max_prefix)
    unicom_set = carrier_set("cncip", "Unicom", "Unicom", unicom, telecom, "Telecom", max_prefix)
    sets = [telecom_set, unicom_set, all_set(), game_set(telecom, unicom, max_prefix)]
    for route_set in sets:
        check_set(route_set.stem, route_set.networks)
    if common_count(telecom_set.networks, unicom_set.networks):
        raise AssertionError("the Telecom and Unicom sets share addresses")
    return sets


# --- output -------------------------------------------------------------------


def entry_text(net: IPv4Network) -> str:
    return f"{net.network_address} mask {net.netmask}"


def list_file(route_set: RouteSet) -> str:
    return "".join(entry_text(net) + "\n" for net in route_set.networks)


def cpp_chunks(route_set: RouteSet) -> str:
    entries = [entry_text(net) for net in route_set.networks]
    texts = [entry + "|" for entry in entries[:-1]] + entries[-1:]
    chunks = []
    for start in range(0, len(texts), CHUNK_ENTRIES):
        lines = "\n".join(f'    "{text}"' for text in texts[start:start + CHUNK_ENTRIES])
        chunks.append(lines + ",\n")
    return (f"// {route_set.tag}: {route_set.title}, {len(entries)} entries.\n"
            f"const char* const k{route_set.symbol}Chunks[] = {{\n" + "".join(chunks) + "};\n")


def cpp_file(sets: Sequence[RouteSet]) -> str:
    tables = "\n".join(cpp_chunks(s) for s in sets)
    accessors = "".join(
        f"const RouteSetChunks k{s.symbol}Text = "
        f"{{k{s.symbol}Chunks, std::size(k{s.symbol}Chunks)}};\n" for s in sets)
    return (
        "// Generated by tools/routes/gen_route_sets.py from data/carriers/; do not edit.\n"
        "// Derived from gaoyifan/china-operator-ip (MIT licence, data/carriers/LICENSE).\n"
        "// Each set is its entries joined by \"|\", split into string literals that the\n"
        "// route manager joins once.\n"
        "#include \"routes/route_sets_data.h\"\n\n"
        "#include <iterator>\n\n"
        "namespace landu::route_data {\n"
        "namespace {\n\n"
        f"{tables}\n"
        "}  // namespace\n\n"
        f"{accessors}\n"
        "}  // namespace landu::route_data\n")


def cutoff_table(telecom: Networks, unicom: Networks, chosen: int) -> str:
    rows = ["| keep prefixes ≤ /N | Telecom | Unicom | Game |", "|---|---|---|---|"]
    for n in range(16, 21):
        cells = [f"{len(s.networks)} / {s.coverage.split()[0]}"
                 for s in build_sets(telecom, unicom, n) if s.stem != "all"]
        mark = " (chosen)" if n == chosen else ""
        rows.append(f"| /{n}{mark} | {cells[0]} | {cells[1]} | {cells[2]} |")
    return "\n".join(rows)


def named_entries(sets: Sequence[RouteSet]) -> str:
    by_stem = {s.stem: set(s.networks) for s in sets}
    rows = ["| set | entry | in the set |", "|---|---|---|"]
    for stem, names in NAMED_ENTRIES.items():
        for name in names:
            net = IPv4Network(name)
            if net in by_stem[stem]:
                present = "yes"
            elif any(net.overlaps(other) for other in by_stem[stem]):
                present = "no (split: the other carrier announces part of it)"
            else:
                present = "no (not in the data, or left to the other carrier)"
            rows.append(f"| {stem} | {entry_text(IPv4Network(name))} | {present} |")
    return "\n".join(rows)


def merged_entries(game: RouteSet, telecom: Networks, unicom: Networks) -> int:
    """Game entries that lie inside no single carrier block: merges across the sets."""
    def inside_one(net: IPv4Network, carrier: Networks) -> bool:
        at = bisect.bisect_right(carrier, net) - 1  # the last prefix starting at or before it
        return at >= 0 and net.subnet_of(carrier[at])

    return sum(1 for net in game.networks
               if not inside_one(net, telecom) and not inside_one(net, unicom))


def sha256(path: Path) -> str:
    return hashlib.sha256(path.read_bytes()).hexdigest()


def stats_file(sets: Sequence[RouteSet], telecom: Networks, unicom: Networks,
               max_prefix: int, sources: Sequence[Path]) -> str:
    rows = "\n".join(f"| `{s.tag}` | {s.title} | {len(s.networks)} | {s.coverage}: {s.note} |"
                     for s in sets)
    by_stem = {s.stem: s for s in sets}
    game = by_stem["game"]
    merged = merged_entries(game, keep_up_to(telecom, max_prefix), keep_up_to(unicom, max_prefix))
    shared = common_count(telecom, unicom)
    held = [h for h in GAME_EXCLUDED
            if common_count([IPv4Network(h)], keep_up_to(unicom, max_prefix))]
    excluded_note = (f"of which the cut-off Unicom list holds {', '.join(held)}" if held
                     else "none of which the cut-off Unicom list holds")
    source_lines = "\n".join(f"- `{p.relative_to(REPO) if p.is_relative_to(REPO) else p.name}`: "
                             f"sha256 `{sha256(p)}`" for p in sources)
    return f"""# Route sets

Generated by `tools/routes/gen_route_sets.py`; do not edit. Regenerate with
`python3 tools/routes/gen_route_sets.py`.

Sources (MIT licence, see `data/carriers/LICENSE`):

{source_lines}

Rule: each carrier set is its carrier's space less every address the other carrier also
announces (the set goes to a user of that other carrier, who reaches those addresses over
the own line), as the fewest prefixes, of which those of /{max_prefix} or shorter are kept.
The Telecom and Unicom sets therefore share no address ({shared:,} addresses are announced
by both carriers). The Game set, for users of neither carrier, is both carriers' collapsed
prefixes of /{max_prefix} or shorter together, less the Unicom blocks
{", ".join(GAME_EXCLUDED)} ({excluded_note}): adjacent blocks of the two
carriers join into larger prefixes, and a block that holds an excluded one is split around
it. The All set is fixed.

| tag | set | entries | coverage |
|---|---|---|---|
{rows}

{merged} Game entries join blocks of the two carriers into larger prefixes.

## Other cut-offs

Entries / share of the set's address space kept.

{cutoff_table(telecom, unicom, max_prefix)}

## Entries named for the earlier tables

{named_entries(sets)}
"""


def write_if_changed(path: Path, text: str) -> None:
    path.parent.mkdir(parents=True, exist_ok=True)
    if not path.exists() or path.read_text(encoding="utf-8") != text:
        path.write_text(text, encoding="utf-8", newline="\n")
        print(f"wrote {path}")


def generate(out_root: Path, telecom_path: Path, unicom_path: Path, max_prefix: int) -> list[RouteSet]:
    telecom = read_list(telecom_path)
    unicom = read_list(unicom_path)
    sets = build_sets(telecom, unicom, max_prefix)
    for route_set in sets:
        write_if_changed(out_root / "data/route_sets" / f"{route_set.stem}.txt", list_file(route_set))
    write_if_changed(out_root / "data/route_sets/STATS.md",
                     stats_file(sets, telecom, unicom, max_prefix, (telecom_path, unicom_path)))
    write_if_changed(out_root / "core/routes/route_sets_data.cpp", cpp_file(sets))
    return sets


def main(argv: Sequence[str]) -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("lists", nargs="*", type=Path, metavar="LIST",
                        help="newer chinanet.txt and unicom.txt to copy into data/carriers/ first")
    parser.add_argument("--max-prefix", type=int, default=DEFAULT_MAX_PREFIX,
                        help=f"longest prefix kept (default /{DEFAULT_MAX_PREFIX})")
    parser.add_argument("--out-root", type=Path, default=REPO,
                        help="where data/ and core/ are written (default: this repository)")
    args = parser.parse_args(argv)
    if len(args.lists) not in (0, 2):
        parser.error("give both lists (chinanet.txt unicom.txt) or none")
    telecom_path, unicom_path = REPO / TELECOM_LIST, REPO / UNICOM_LIST
    if args.lists:
        for new, kept in zip(args.lists, (telecom_path, unicom_path)):
            read_list(new)  # refuse a malformed list before replacing the copy
            if new.resolve() != kept.resolve():
                shutil.copyfile(new, kept)
                print(f"copied {new} to {kept}; update data/carriers/README.md")
    sets = generate(args.out_root, telecom_path, unicom_path, args.max_prefix)
    for route_set in sets:
        print(f"{route_set.tag}: {len(route_set.networks)} entries, {route_set.coverage}"
              f" ({route_set.note})")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
