#!/usr/bin/env python3
"""Writes zones/test.zone: a provider-like tree of SPF policies with a few hundred ip4 terms.

Run once by hand; the zone it writes is committed and the tests read only the zone. The
addresses are drawn from a fixed seed, so running it again writes the same file.

The tree mirrors what large senders publish: mail providers that split their ranges over
several include targets (one of them IPv6 only), a provider with a deeper include, a
helpdesk service reached through a redirect, and a company domain that redirects to its
policy and includes the providers it sends through. Records longer than 255 bytes are
split into several character-strings at term boundaries, the way publishers do it.
"""

import pathlib
import random

rng = random.Random(7208)

FIRST_OCTETS = [13, 20, 23, 34, 35, 40, 52, 54, 64, 66, 69, 72, 74, 104, 108, 130, 146, 149,
                157, 159, 167, 168, 173, 185, 192, 198, 199, 205, 207, 208, 209, 216]
PREFIX_LENGTHS = [16, 18, 19, 20, 21, 22, 23, 24, 24, 24, 25, 26, 27, 28, 32, 32]
seen = set()


def ip4_term():
    """Returns a fresh "ip4:" term: a network address with its prefix, or a single address."""
    while True:
        length = rng.choice(PREFIX_LENGTHS)
        value = (rng.choice(FIRST_OCTETS) << 24) | rng.getrandbits(24)
        value &= (0xFFFFFFFF << (32 - length)) & 0xFFFFFFFF
        address = ".".join(str((value >> shift) & 0xFF) for shift in (24, 16, 8, 0))
        term = "ip4:" + address + ("" if length == 32 else "/%d" % length)
        if term not in seen:
            seen.add(term)
            return term


def ip4_terms(count):
    return [ip4_term() for _ in range(count)]


def ip6_terms(count):
    terms = []
    for _ in range(count):
        groups = "%x:%x:%x" % (0x2001, 0x4800 + rng.getrandbits(8), rng.getrandbits(16))
        terms.append("ip6:%s::/%d" % (groups, rng.choice([44, 48, 48, 56])))
    return terms


def policy(*terms):
    return " ".join(["v=spf1", *terms])


MX = "mx-cloud.test"
OUT = "protection.outbox.test"

# Owner name, record text. The order is the order of the zone file.
records = [
    ("_spf." + MX, policy("include:_netblocks." + MX, "include:_netblocks2." + MX,
                          "include:_netblocks3." + MX, "~all")),
    ("_netblocks." + MX, policy(*ip4_terms(50), "~all")),
    ("_netblocks2." + MX, policy(*ip6_terms(12), "~all")),
    ("_netblocks3." + MX, policy(*ip4_terms(28), "~all")),
    ("spf." + OUT, policy("include:spfa." + OUT, "include:spfb." + OUT, "include:spfc." + OUT,
                          "-all")),
    ("spfa." + OUT, policy(*ip4_terms(40), *ip6_terms(6), "-all")),
    ("spfb." + OUT, policy(*ip4_terms(34), "-all")),
    ("spfc." + OUT, policy(*ip4_terms(12), "include:spfd." + OUT, "-all")),
    ("spfd." + OUT, policy(*ip4_terms(8), "-all")),
    ("_spf.sendco.test", policy(*ip4_terms(30), "~all")),
    ("servers.mcsv.test", policy(*ip4_terms(22), "?all")),
    ("amazonses.test", policy(*ip4_terms(16), "-all")),
    ("mail.helpdesk.test", policy("redirect=_spf.helpdesk.test")),
    ("_spf.helpdesk.test", policy(*ip4_terms(10), "include:amazonses.test", "-all")),
    ("bigcorp.test", policy("redirect=_spf.bigcorp.test")),
    ("_spf.bigcorp.test", policy(*ip4_terms(12), "include:_spf." + MX, "include:spf." + OUT,
                                 "include:spf.mktg.bigcorp.test", "~all")),
    ("spf.mktg.bigcorp.test", policy("include:_spf.sendco.test", "include:servers.mcsv.test",
                                     "include:mail.helpdesk.test", "-all")),
    ("shop.bigcorp.test", policy("a", "mx", "include:bigcorp.test", "-all")),
    ("startup.test", policy("include:_spf." + MX, "~all")),
    ("retailer.test", policy(*ip4_terms(3), "include:spf." + OUT, "include:_spf.sendco.test",
                             "-all")),
    ("newsletter.test", policy("include:servers.mcsv.test", "include:amazonses.test", "-all")),
    ("parked.test", policy("-all")),
    ("legacy.test", policy(*ip4_terms(2), "mx", "a:mail.legacy.test", "ptr", "~all")),
]


def character_strings(text):
    """Splits text into strings of at most 255 bytes at spaces, a space opening each later one."""
    strings, current = [], ""
    for index, word in enumerate(text.split(" ")):
        piece = word if index == 0 else " " + word
        if len(current) + len(piece) > 255:
            strings.append(current)
            current = piece
        else:
            current += piece
    strings.append(current)
    return strings


lines = [
    "; A provider-like tree of SPF policies, written by ../tools/generate_test_zone.py.",
    "; One record per line, owners written out in full.",
    "$TTL 300",
    "test.                   SOA     ns.test. hostmaster.test. 1 3600 900 604800 300",
    "test.                   NS      ns.test.",
    "ns.test.                A       127.0.0.2",
]
for owner, text in records:
    strings = character_strings(text)
    # Keep every reply well below the 1232 bytes that a UDP reply may carry.
    assert sum(len(s) + 1 for s in strings) < 1100, owner
    lines.append("%-24s TXT     %s" % (owner + ".", " ".join('"%s"' % s for s in strings)))
lines.append("mail.legacy.test.        A       192.0.2.200")

out = pathlib.Path(__file__).resolve().parent.parent / "zones" / "test.zone"
out.write_text("\n".join(lines) + "\n")
print("wrote %s: %d records, %d distinct ip4 terms" % (out, len(records), len(seen)))
