"""Threads: the module releases the interpreter's lock while the library waits, so that two
threads' lookups overlap (a bound on wall time: the timing pass), and a Resolver shared by threads
takes their calls in turn. Memory: every object the library hands out is freed, so that 10,000
calls leave the resident set where it was."""

from __future__ import annotations

import os
import threading
import time
from typing import Callable, List

import pytest

import txtwalk

from conftest import HOST_NAME, PRELOAD, Network

# Each of these names' one TXT lookup waits 300 ms at the server (zone.scenario).
SLOW = {"slow1.example": "v=spf1 ip4:10.3.0.1", "slow2.example": "v=spf1 ip4:10.3.0.2"}


def together(calls: List[Callable[[], object]]) -> "tuple[float, list]":
    """The calls, each in a thread of its own started at once; the seconds they took together and
    their results."""
    results: list = [None] * len(calls)
    start = threading.Barrier(len(calls) + 1)

    def run(index: int) -> None:
        start.wait()
        results[index] = calls[index]()

    threads = [threading.Thread(target=run, args=(i,)) for i in range(len(calls))]
    for thread in threads:
        thread.start()
    start.wait()
    began = time.monotonic()
    for thread in threads:
        thread.join()
    return time.monotonic() - began, results


@pytest.mark.timing
def test_two_threads_lookups_overlap(network: Network) -> None:
    resolvers = [txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME) for _ in SLOW]
    ways = {
        "a resolver each": [lambda r=r, d=d: r.get_spf_record(d) for r, d in zip(resolvers, SLOW)],
        "the functions": [lambda d=d: txtwalk.get_spf_record(d) for d in SLOW],
    }
    for way, calls in ways.items():
        seconds, records = together(calls)
        assert records == list(SLOW.values()), way
        # One after the other they would take 600 ms.
        assert seconds < 0.5, f"{way}: {seconds:.3f} s"


def test_a_shared_resolver_takes_calls_in_turn(network: Network) -> None:
    shared = txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME)
    expected = shared.get_all_spf_ips("top.example")
    rounds = 10
    _, results = together(
        [lambda: [shared.get_all_spf_ips("top.example") for _ in range(rounds)] for _ in range(2)]
    )
    assert results == [[expected] * rounds] * 2


def resident_kib() -> int:
    with open("/proc/self/statm") as statm:
        return int(statm.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


ZONE = {
    "a.example": ["v=spf1 ip4:192.0.2.1 ip6:2001:db8::1 include:b.example redirect=c.example"],
    "b.example": ["v=spf1 ip4:192.0.2.2 " + " ".join(f"ip4:10.0.0.{i}" for i in range(50))],
    "c.example": ["other", "v=spf1 ip4:192.0.2.3 -all"],
}


class Stop(Exception):
    pass


def lookup(name: str) -> List[str]:
    if name == "stop.example":
        raise Stop()
    if name not in ZONE:
        raise txtwalk.LookupFailure(f"lookup {name} on zone: no such host")
    return ZONE[name]


def one_of_each() -> None:
    """A call of each kind, each result or failure handed out and dropped."""
    resolver = txtwalk.Resolver(lookup=lookup, deadline=60, max_lookups=1000)
    resolver.get_all_spf_ips("a.example")
    resolver.get_spf_record("c.example")
    resolver.collect_spf_record_details("a.example")
    resolver.collect_all_items_recursively("a.example", "includes")
    for failing, error in (("missing.example", txtwalk.SpfError), ("stop.example", Stop)):
        try:
            resolver.get_all_spf_ips(failing)
        except error:
            pass


def test_ten_thousand_calls_leave_the_resident_set_flat(network: Network) -> None:
    host = txtwalk.Resolver(network.resolv_conf, host_name=HOST_NAME)

    def over_the_network() -> None:
        host.get_all_spf_ips("inc.example")
        try:
            txtwalk.get_all_spf_ips("nospf.example")
        except txtwalk.SpfError:
            pass

    for calls, rounds in ((one_of_each, 1_700), (over_the_network, 500)):
        for _ in range(rounds // 5):
            calls()
        before = resident_kib()
        for _ in range(rounds):
            calls()
        grown = resident_kib() - before
        # 7 calls a round over the lookup (a resolver made, 4 results, 2 failures), 2 over the
        # network: a leak of 50 bytes a call would show. Under the sanitizers freed memory waits
        # in quarantine, so only their reports count there.
        if not PRELOAD:
            assert grown < 512, f"{calls.__name__}: {grown} KiB more after {rounds} rounds"
