"""The module against the txtwalk command: for each name of the zone (zone.scenario), the same list
or the same failure line, the same queries at the name server, and the kind the library's own
function gives the line. Then what the command cannot show: the other operations, IPv6, small
budgets, the deadline and a lookup of the caller's."""

from __future__ import annotations

import re
from typing import Dict, List, Optional

import pytest

import txtwalk
from txtwalk import FailureKind

from conftest import HOST_NAME, Network

SERVER = "127.0.0.1:53"


def masked(text: str) -> str:
    """`text` with the client's port, which differs from run to run, as PORT."""
    return re.sub(r"127\.0\.0\.1:\d+->", "127.0.0.1:PORT->", text)


def lookup_line(domain: str, reason: str, server: Optional[str] = SERVER) -> str:
    at = f" on {server}" if server else ""
    return f"error looking up TXT records for {domain}: lookup {domain}{at}: {reason}"


# name, domain, the failure line (None: a list), its kind
# fmt: off
COMMAND_CASES = [
    # Lists.
    ("includes and a redirect", "top.example", None, None),
    ("a policy without terms", "empty.example", None, None),
    ("strings joined, bytes kept", "bytes.example", None, None),
    # No policy.
    ("no such name", "nosuch.example", lookup_line("nosuch.example", "no such host"),
     FailureKind.NO_POLICY),
    ("texts but no policy", "nospf.example", "no SPF record found for nospf.example",
     FailureKind.NO_POLICY),
    ("an include without a policy", "badref.example", "no SPF record found for nospf.example",
     FailureKind.NO_POLICY),
    # Try later.
    ("SERVFAIL", "servfail.example", lookup_line("servfail.example", "server misbehaving"),
     FailureKind.TRY_LATER),
    ("REFUSED", "refused.example", lookup_line("refused.example", "server misbehaving"),
     FailureKind.TRY_LATER),
    ("no reply", "silent.example",
     lookup_line("silent.example", "read udp 127.0.0.1:PORT->127.0.0.1:53: i/o timeout"),
     FailureKind.TRY_LATER),
    # Permanent.
    ("a lame referral", "lame.example", lookup_line("lame.example", "lame referral"),
     FailureKind.PERMANENT),
    ("a name refused before any query", "192.0.2.1",
     lookup_line("192.0.2.1", "no such host", None), FailureKind.PERMANENT),
    ("a loop", "loop.example", "SPF reference loop detected at loop.example",
     FailureKind.PERMANENT),
    ("the depth budget: 65 levels", "d0.example", "SPF reference chain too deep at d65.example",
     FailureKind.PERMANENT),
]
# fmt: on


@pytest.mark.parametrize(
    "name, domain, line, kind", COMMAND_CASES, ids=[c[0] for c in COMMAND_CASES]
)
def test_the_same_list_line_and_queries_as_the_command(
    network: Network, name: str, domain: str, line: Optional[str], kind: Optional[FailureKind]
) -> None:
    mark = network.server.mark()
    out, status = network.command(domain)
    command_queries = network.server.queries(mark)

    mark = network.server.mark()
    try:
        addresses = txtwalk.get_all_spf_ips(domain)
    except txtwalk.SpfError as error:
        assert line is not None, f"{domain}: {error}"
        assert (masked(out), status) == (masked(f"Error: {error}\n"), 1)
        assert (masked(error.text), error.kind) == (line, kind)
        assert txtwalk.failure_kind(error.text) is kind
    else:
        assert line is None, f"{domain} gave {addresses}"
        assert (out, status) == ("".join(f"{address}\n" for address in addresses), 0)
    assert network.server.queries(mark) == command_queries

    # A resolver over the same settings file says the same.
    resolver = txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME)
    try:
        again = resolver.get_all_spf_ips(domain)
    except txtwalk.SpfError as error:
        assert (masked(error.text), error.kind) == (line, kind)
    else:
        assert "".join(f"{address}\n" for address in again) == out


def test_the_other_operations(network: Network) -> None:
    assert txtwalk.get_spf_record("inc.example") == (
        "v=spf1 ip4:198.51.100.0/24 ip6:2001:db8:1::/48 -all"
    )
    top = {
        "a": ["mail.example"],
        "includes": ["inc.example"],
        "ipv4": ["192.0.2.1"],
        "ipv6": ["2001:db8::1"],
        "redirects": ["red.example"],
    }
    details = txtwalk.collect_spf_record_details("top.example")
    assert details == top and list(details) == sorted(top)
    # The includes' own includes; the redirect target's are not followed for "includes".
    assert txtwalk.collect_all_items_recursively("top.example", "includes") == ["inc.example"]
    assert txtwalk.collect_all_items_recursively("top.example", "redirects") == ["red.example"]
    assert txtwalk.get_all_spf_ips("top.example", "ipv6") == [
        "2001:db8::1",
        "2001:db8:1::/48",
        "2001:db8:1::/48",
    ]
    assert txtwalk.get_all_spf_ips("top.example", ip_version="ipv4") == txtwalk.get_all_spf_ips(
        "top.example"
    )
    # A byte that is not UTF-8 comes back as a lone surrogate, so that the bytes are recoverable;
    # a NUL byte is kept.
    record = txtwalk.get_spf_record(b"bytes.example")
    assert record.encode("utf-8", "surrogateescape") == b"v=spf1 ip4:192.0.2.9 exp=\x80\x00 -all"
    with pytest.raises(txtwalk.SpfError) as failed:
        txtwalk.collect_spf_record_details("nospf.example")
    assert failed.value.kind is FailureKind.NO_POLICY


# budget or deadline, the least value that lets the domain through, domain, the line one below
# fmt: off
LIMIT_CASES = [
    ("max_depth", 2, "top.example", "SPF reference chain too deep at inc.example"),
    ("max_lookups", 19, "two.example", "SPF expansion exceeds 18 lookups at inc.example"),
    ("max_addresses", 5, "wide.example", "SPF expansion exceeds 4 addresses at wide.example"),
    ("max_address_bytes", 40, "wide.example",
     "SPF expansion exceeds 39 bytes of addresses at wide.example"),
]
# fmt: on


@pytest.mark.parametrize(
    "option, least, domain, line", LIMIT_CASES, ids=[c[0] for c in LIMIT_CASES]
)
def test_small_budgets(network: Network, option: str, least: int, domain: str, line: str) -> None:
    def resolver(value: int) -> txtwalk.Resolver:
        limited = txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME, **{option: value})
        assert getattr(limited, option) == value
        return limited

    assert resolver(least).get_all_spf_ips(domain) == txtwalk.get_all_spf_ips(domain)
    with pytest.raises(txtwalk.SpfError) as failed:
        resolver(least - 1).get_all_spf_ips(domain)
    assert (failed.value.text, failed.value.kind) == (line, FailureKind.PERMANENT)
    if option == "max_lookups":
        # The least lookup budget is the number of queries the command sends.
        mark = network.server.mark()
        network.command(domain)
        assert len(network.server.queries(mark)) == least


def test_the_deadline(network: Network) -> None:
    limited = txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME, deadline=0.25)
    assert limited.deadline == 0.25
    with pytest.raises(txtwalk.SpfError) as failed:
        limited.get_all_spf_ips("silent.example")
    assert (failed.value.text, failed.value.kind) == (
        "SPF expansion exceeds its deadline of 250 ms at silent.example",
        FailureKind.TRY_LATER,
    )
    # Each call has the whole deadline afresh.
    assert limited.get_spf_record("inc.example").startswith("v=spf1")


def zone_lookup(zone: Dict[str, List[str]]):
    def lookup(name: str) -> List[str]:
        if name not in zone:
            raise txtwalk.LookupFailure(f"lookup {name} on the zone: no such host")
        return zone[name]

    return lookup


def test_a_lookup_of_the_callers_own_gives_the_commands_list(network: Network) -> None:
    zone = {
        "top.example": [
            "v=spf1 ip4:192.0.2.1 ip6:2001:db8::1 a:mail.example include:inc.example"
            " redirect=red.example"
        ],
        "inc.example": ["not a policy", b"v=spf1 ip4:198.51.100.0/24 ip6:2001:db8:1::/48 -all"],
        "red.example": ("v=spf1 ip4:203.0.113.7 include:inc.example ~all",),
    }
    asked: List[str] = []

    def lookup(name: str) -> List[str]:
        asked.append(name)
        return zone_lookup(zone)(name)

    own = txtwalk.Resolver(lookup=lookup)
    mark = network.server.mark()
    out, status = network.command("top.example")
    sent = network.server.queries(mark)
    assert (out, status) == ("".join(f"{a}\n" for a in own.get_all_spf_ips("top.example")), 0)
    # The lookup was asked for the names the command sent, in the same order.
    assert [f"udp {name}." for name in asked] == sent
    with pytest.raises(txtwalk.SpfError) as failed:
        own.get_all_spf_ips("missing.example")
    assert failed.value.text == (
        "error looking up TXT records for missing.example: "
        "lookup missing.example on the zone: no such host"
    )
    assert failed.value.kind is FailureKind.UNKNOWN
