"""Bad arguments get TypeError or ValueError before the library sees them, and a lookup of the
caller's that misbehaves ends the call with an exception, never a crash: it returns the wrong
type, raises, sleeps past the deadline, or calls its own resolver again. None of this needs a
name server."""

from __future__ import annotations

import gc
import pickle
import time
import traceback
import weakref
from typing import List

import pytest

import txtwalk
from txtwalk import FailureKind

ZONE = {
    "a.example": ["v=spf1 ip4:192.0.2.1 include:b.example -all"],
    "b.example": [b"v=spf1 ip4:192.0.2.2 ip6:2001:db8::2 -all"],
}


def zone_lookup(name: str) -> List[object]:
    if name not in ZONE:
        raise txtwalk.LookupFailure(f"lookup {name} on zone: no such host")
    return list(ZONE[name])


def resolver_answering(answer) -> txtwalk.Resolver:
    return txtwalk.Resolver(lookup=lambda name: answer)


# ---- Arguments ----

# argument value, the exception
# fmt: off
BAD_NAMES = [
    (None, TypeError),
    (42, TypeError),
    (["a.example"], TypeError),
    (b"\xff\xfe.example", ValueError),
    ("\udc80.example", ValueError),
    ("a\0.example", ValueError),
    (b"a\0.example", ValueError),
    ("x" * (1 << 20), ValueError),
]
# fmt: on


def operations(target):
    """Each operation as a function of one argument that is bad, the others good."""
    return {
        "get_spf_record": lambda v: target.get_spf_record(v),
        "collect_spf_record_details": lambda v: target.collect_spf_record_details(v),
        "collect_all_items_recursively domain": lambda v: target.collect_all_items_recursively(
            v, "includes"
        ),
        "collect_all_items_recursively kind": lambda v: target.collect_all_items_recursively(
            "a.example", v
        ),
        "get_all_spf_ips domain": lambda v: target.get_all_spf_ips(v),
        "get_all_spf_ips ip_version": lambda v: target.get_all_spf_ips("a.example", v),
    }


@pytest.mark.parametrize("value, error", BAD_NAMES, ids=[repr(v)[:20] for v, _ in BAD_NAMES])
def test_bad_arguments_are_refused(value: object, error: type) -> None:
    own = txtwalk.Resolver(lookup=zone_lookup)
    for target in (txtwalk, own):
        for name, operation in operations(target).items():
            with pytest.raises(error):
                operation(value)
    with pytest.raises(error):
        txtwalk.failure_kind(value)  # type: ignore[arg-type]
    # Nothing reached the library, and the resolver still answers.
    assert own.get_all_spf_ips("a.example") == ["192.0.2.1", "192.0.2.2"]


def test_arguments_up_to_the_limit_reach_the_library() -> None:
    longest = "x" * txtwalk.MAX_ARGUMENT_BYTES
    with pytest.raises(txtwalk.SpfError) as failed:
        txtwalk.Resolver(lookup=zone_lookup).get_all_spf_ips(longest)
    assert failed.value.text == (
        f"error looking up TXT records for {longest}: lookup {longest} on zone: no such host"
    )
    with pytest.raises(ValueError):
        txtwalk.Resolver(lookup=zone_lookup).get_all_spf_ips(longest + "x")


# keyword arguments of Resolver, the exception
# fmt: off
BAD_RESOLVERS = [
    ({"resolv_conf": 42}, TypeError),
    ({"resolv_conf": "/etc/resolv.conf\0x"}, ValueError),
    ({"host_name": 42}, TypeError),
    ({"host_name": "a\0b"}, ValueError),
    ({"lookup": 42}, TypeError),
    ({"lookup": zone_lookup, "resolv_conf": "/etc/resolv.conf"}, TypeError),
    ({"lookup": zone_lookup, "host_name": ""}, TypeError),
    ({"deadline": "1"}, TypeError),
    ({"deadline": True}, TypeError),
    ({"deadline": 0}, ValueError),
    ({"deadline": -1.0}, ValueError),
    ({"deadline": float("nan")}, ValueError),
    ({"deadline": float("inf")}, ValueError),
    ({"deadline": 1e10}, ValueError),
    ({"max_depth": 0}, ValueError),
    ({"max_depth": 65}, ValueError),
    ({"max_depth": 2.0}, TypeError),
    ({"max_lookups": True}, TypeError),
    ({"max_lookups": 100_001}, ValueError),
    ({"max_addresses": "3"}, TypeError),
    ({"max_addresses": 1_000_001}, ValueError),
    ({"max_address_bytes": -1}, ValueError),
    ({"max_address_bytes": 33_554_433}, ValueError),
]
# fmt: on


@pytest.mark.parametrize(
    "options, error", BAD_RESOLVERS, ids=[str(o)[:40] for o, _ in BAD_RESOLVERS]
)
def test_bad_resolver_options_are_refused(options: dict, error: type) -> None:
    with pytest.raises(error):
        txtwalk.Resolver(**options)


def test_the_budgets_reach_up_to_the_librarys_own() -> None:
    # The library takes each budget's greatest value (and refuses one more, above).
    greatest = txtwalk.Resolver(
        lookup=zone_lookup,
        max_depth=64,
        max_lookups=100_000,
        max_addresses=1_000_000,
        max_address_bytes=33_554_432,
        deadline=3600,
    )
    assert greatest.get_all_spf_ips("a.example") == ["192.0.2.1", "192.0.2.2"]
    least = txtwalk.Resolver(lookup=zone_lookup, max_depth=1, max_lookups=4)
    assert (least.max_depth, least.max_lookups, least.max_addresses) == (1, 4, 1_000_000)
    assert "deadline=None" in repr(least)
    with pytest.raises(AttributeError):
        least.max_depth = 64  # type: ignore[misc]


# ---- What a lookup gives back ----

# what the lookup returns, the exception
# fmt: off
WRONG_ANSWERS = [
    (None, TypeError),
    ("v=spf1 ip4:192.0.2.1", TypeError),
    (b"v=spf1 ip4:192.0.2.1", TypeError),
    (42, TypeError),
    ({"v=spf1"}, TypeError),
    (iter(["v=spf1"]), TypeError),
    ([42], TypeError),
    ([None], TypeError),
    (["v=spf1", 1.5], TypeError),
    (["\ud800"], ValueError),
]
# fmt: on


@pytest.mark.parametrize(
    "answer, error", WRONG_ANSWERS, ids=[repr(a)[:20] for a, _ in WRONG_ANSWERS]
)
def test_a_wrong_answer_ends_the_call(answer: object, error: type) -> None:
    with pytest.raises(error) as raised:
        resolver_answering(answer).get_all_spf_ips("a.example")
    assert "'a.example'" in str(raised.value)


def test_texts_of_any_bytes_and_empty_answers() -> None:
    texts = ["hello", bytearray(b"v=spf1 ip4:192.0.2.3 exp=\x80\x00 -all")]
    assert (
        resolver_answering(texts).get_spf_record("a.example").encode("utf-8", "surrogateescape")
        == b"v=spf1 ip4:192.0.2.3 exp=\x80\x00 -all"
    )
    # A surrogate that stands for a byte is that byte again.
    assert (
        resolver_answering(["v=spf1 ip4:\udc80"]).get_spf_record("a.example") == "v=spf1 ip4:\udc80"
    )
    for empty in ([], ()):
        with pytest.raises(txtwalk.SpfError) as failed:
            resolver_answering(empty).get_all_spf_ips("a.example")
        assert (failed.value.text, failed.value.kind) == (
            "no SPF record found for a.example",
            FailureKind.NO_POLICY,
        )


# the failure's line, the text of the SpfError (None: TypeError)
# fmt: off
FAILURE_LINES = [
    ("lookup a.example on zone: no such host", "lookup a.example on zone: no such host"),
    (b"lookup a.example: refused here", "lookup a.example: refused here"),
    ("", ""),
    (42, None),
    (None, None),
]
# fmt: on


@pytest.mark.parametrize("line, text", FAILURE_LINES, ids=[repr(f)[:20] for f, _ in FAILURE_LINES])
def test_lookup_failure_lines(line: object, text: object) -> None:
    def failing(name: str) -> List[str]:
        raise txtwalk.LookupFailure(line)  # type: ignore[arg-type]

    resolver = txtwalk.Resolver(lookup=failing)
    if text is None:
        with pytest.raises(TypeError):
            resolver.get_all_spf_ips("a.example")
        return
    with pytest.raises(txtwalk.SpfError) as failed:
        resolver.get_all_spf_ips("a.example")
    assert failed.value.text == f"error looking up TXT records for a.example: {text}"
    assert failed.value.kind is FailureKind.UNKNOWN
    assert str(failed.value) == failed.value.text
    assert failed.value.kind is txtwalk.failure_kind(failed.value.text)


# ---- A lookup that raises ----


class Unexpected(Exception):
    pass


@pytest.mark.parametrize(
    "exception",
    [Unexpected("boom"), KeyError("a"), KeyboardInterrupt(), MemoryError(), SystemExit(3)],
)
def test_an_exception_of_the_lookup_comes_out_as_it_was(exception: BaseException) -> None:
    calls = []

    def lookup(name: str) -> List[object]:
        calls.append(name)
        if name == "b.example" and len(calls) < 4:
            raise exception
        return zone_lookup(name)

    resolver = txtwalk.Resolver(lookup=lookup)
    with pytest.raises(type(exception)) as raised:
        resolver.get_all_spf_ips("a.example")
    assert raised.value is exception
    # Its traceback still reaches into the lookup.
    frames = [frame.f_code.co_name for frame, _ in traceback.walk_tb(raised.value.__traceback__)]
    assert "lookup" in frames
    # The call ended at once; the resolver's next call gives the right answer.
    assert calls == ["a.example", "a.example", "b.example"]
    assert resolver.get_all_spf_ips("a.example") == ["192.0.2.1", "192.0.2.2"]


def test_a_lookup_that_sleeps_past_the_deadline() -> None:
    def slow(name: str) -> List[object]:
        time.sleep(0.06)
        return zone_lookup(name)

    resolver = txtwalk.Resolver(lookup=slow, deadline=0.05)
    start = time.monotonic()
    with pytest.raises(txtwalk.SpfError) as failed:
        resolver.get_all_spf_ips("a.example")
    assert (failed.value.text, failed.value.kind) == (
        "SPF expansion exceeds its deadline of 50 ms at a.example",
        FailureKind.TRY_LATER,
    )
    # Checked after the first lookup: no second one was made.
    assert time.monotonic() - start < 0.5


def test_a_lookup_may_not_call_its_own_resolver() -> None:
    seen: List[BaseException] = []

    def reentering(name: str) -> List[object]:
        try:
            resolver.get_spf_record("b.example")
        except RuntimeError as error:
            seen.append(error)
            if name == "b.example":
                raise
        return zone_lookup(name)

    resolver = txtwalk.Resolver(lookup=reentering)
    # Caught inside, the refusal leaves the call going; let through, it ends the call.
    assert resolver.get_spf_record("a.example") == ZONE["a.example"][0]
    with pytest.raises(RuntimeError) as raised:
        resolver.get_all_spf_ips("a.example")
    assert raised.value is seen[-1]
    assert "may not call" in str(raised.value)


def test_a_lookup_may_call_another_resolver() -> None:
    inner = txtwalk.Resolver(lookup=zone_lookup)

    def through_inner(name: str) -> List[object]:
        return [inner.get_spf_record(name)]

    outer = txtwalk.Resolver(lookup=through_inner)
    assert outer.get_all_spf_ips("a.example", "ipv6") == ["2001:db8::2"]


# ---- The values handed out ----


def test_errors_and_kinds() -> None:
    error = txtwalk.SpfError("no SPF record found for a.example", FailureKind.NO_POLICY)
    again = pickle.loads(pickle.dumps(error))
    assert (again.text, again.kind, str(again)) == (error.text, error.kind, error.text)
    assert [kind.value for kind in FailureKind] == [1, 2, 3, 4]
    assert [kind.label for kind in FailureKind] == [
        "no-policy",
        "try-later",
        "permanent",
        "unknown",
    ]
    assert str(txtwalk.LookupFailure("lookup x: y")) == "lookup x: y"
    assert txtwalk.failure_kind("a line of no one's") is FailureKind.UNKNOWN
    version = txtwalk.__version__.split(".")
    assert len(version) == 3 and all(part.isdigit() for part in version)


def test_a_resolver_is_freed_when_dropped() -> None:
    resolver = txtwalk.Resolver(lookup=zone_lookup)
    resolver.get_all_spf_ips("a.example")
    gone = weakref.ref(resolver)
    del resolver
    # No cycle keeps it: it goes at once, without the cycle collector.
    assert gone() is None
    gc.collect()
