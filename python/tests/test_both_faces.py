"""The Python face and the C++ face give the same results for the same inputs: each of the four
operations over the zone's names, with budgets and a deadline, asked of a txtwalk.Resolver and of
an SpfResolver (tests/python/cxx_face.cpp, the build's, named in TXTWALK_CXX_FACE) over the same
settings, compared byte for byte with their kinds."""

from __future__ import annotations

import os
import subprocess
from typing import List, Tuple

import pytest

import txtwalk

from conftest import HOST_NAME, Network, missing

DOMAINS = [
    "top.example",
    "inc.example",
    "red.example",
    "bytes.example",
    "empty.example",
    "nospf.example",
    "badref.example",
    "nosuch.example",
    "servfail.example",
    "lame.example",
    "loop.example",
    "d0.example",
    "192.0.2.1",
    "wide.example",
    "two.example",
]
# operation, its argument
OPERATIONS = [
    ("record", "-"),
    ("details", "-"),
    ("items", "includes"),
    ("items", "redirects"),
    ("items", "ipv4"),
    ("items", "a"),
    ("addresses", "ipv4"),
    ("addresses", "ipv6"),
]
BUDGETS = ["max_depth", "max_lookups", "max_addresses", "max_address_bytes"]
# budgets, the deadline in ms (0: none)
LIMITS = [
    ((0, 0, 0, 0), 0),
    ((1, 0, 0, 0), 0),
    ((0, 18, 0, 0), 0),
    ((0, 19, 0, 0), 0),
    ((0, 0, 4, 0), 0),
    ((0, 0, 0, 39), 0),
    ((2, 5, 3, 30), 0),
    ((0, 0, 0, 0), 250),
]

Request = Tuple[str, str, str, Tuple[int, ...], int]


def requests() -> List[Request]:
    out = [(op, domain, arg, (0, 0, 0, 0), 0) for domain in DOMAINS for op, arg in OPERATIONS]
    for budgets, deadline in LIMITS:
        for domain in ("top.example", "two.example", "wide.example", "d0.example"):
            out.append(("addresses", domain, "ipv4", budgets, deadline))
            out.append(("items", domain, "includes", budgets, deadline))
    out.append(("addresses", "silent.example", "ipv4", (0, 0, 0, 0), 250))
    return out


def hexed(text: str) -> str:
    return text.encode("utf-8", "surrogateescape").hex()


def python_answer(network: Network, request: Request) -> str:
    op, domain, arg, budgets, deadline = request
    options = {name: value for name, value in zip(BUDGETS, budgets) if value}
    resolver = txtwalk.Resolver(
        network.resolv_conf, host_name=HOST_NAME, deadline=deadline / 1000 or None, **options
    )
    try:
        if op == "record":
            return "ok " + hexed(resolver.get_spf_record(domain))
        if op == "details":
            details = resolver.collect_spf_record_details(domain)
            return " ".join(
                ["ok"]
                + [
                    f"{hexed(kind)}=" + ",".join(map(hexed, values))
                    for kind, values in details.items()
                ]
            )
        if op == "items":
            return "ok " + " ".join(map(hexed, resolver.collect_all_items_recursively(domain, arg)))
        return "ok " + " ".join(map(hexed, resolver.get_all_spf_ips(domain, arg)))
    except txtwalk.SpfError as error:
        return f"fail {error.kind.value} {hexed(error.text)}"


def masked(answer: str) -> str:
    """The client's port in a time-out's line, which differs from run to run, left out."""
    if not answer.startswith("fail "):
        return answer
    kind, text = answer[5:].split(" ", 1)
    line = bytes.fromhex(text).decode("utf-8", "surrogateescape")
    if "->127.0.0.1:53: i/o timeout" in line:
        line = line[: line.index("read udp")] + "read udp ...: i/o timeout"
    return f"fail {kind} {line}"


def test_the_same_answers_as_the_cxx_face(network: Network) -> None:
    program = os.environ.get("TXTWALK_CXX_FACE")
    if not program:
        missing("TXTWALK_CXX_FACE names no build's cxx_face")
    asked = requests()
    lines = "".join(
        "\t".join([op, domain, arg, *map(str, budgets), str(deadline)]) + "\n"
        for op, domain, arg, budgets, deadline in asked
    )
    done = subprocess.run(
        [program, str(network.resolv_conf), HOST_NAME],
        input=lines.encode(),
        capture_output=True,
        timeout=120,
        check=True,
    )
    theirs = done.stdout.decode().splitlines()
    assert len(theirs) == len(asked)
    for request, answer in zip(asked, theirs):
        assert masked(python_answer(network, request)) == masked(answer), request
    # Every kind and every operation's failure is among them.
    kinds = {answer.split()[1] for answer in theirs if answer.startswith("fail ")}
    assert kinds == {"1", "2", "3"}
