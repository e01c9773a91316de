"""The examples under examples/python, run as a user runs them, print what the command prints,
and the cached one asks for each name once."""

from __future__ import annotations

import subprocess
import sys
from collections import Counter

import pytest

from conftest import ROOT, Network, missing, python_environment

EXAMPLES = ROOT / "examples" / "python"
DOMAINS = ["top.example", "nosuch.example", "nospf.example", "loop.example", "servfail.example"]


def run_example(name: str, domain: str) -> "tuple[str, int]":
    done = subprocess.run(
        [sys.executable, str(EXAMPLES / name), domain],
        capture_output=True,
        env=python_environment(),
        timeout=60,
    )
    assert done.stderr == b"", done.stderr.decode(errors="replace")
    return done.stdout.decode(), done.returncode


@pytest.fixture(scope="module")
def dnspython() -> None:
    try:
        import dns.resolver  # noqa: F401
    except ImportError:
        missing("no dnspython (Debian: python3-dnspython)")


@pytest.mark.parametrize("domain", DOMAINS)
def test_the_examples_print_what_the_command_prints(
    network: Network, dnspython: None, domain: str
) -> None:
    mark = network.server.mark()
    expected = network.command(domain)
    command_names = [query.split()[1] for query in network.server.queries(mark)]

    mark = network.server.mark()
    assert run_example("dnspython_resolver.py", domain) == expected
    assert [query.split()[1] for query in network.server.queries(mark)] == command_names

    mark = network.server.mark()
    assert run_example("cached_lookup.py", domain) == expected
    names = [query.split()[1] for query in network.server.queries(mark)]
    assert Counter(names) == Counter(set(command_names)) or domain == "servfail.example"


def test_the_examples_usage_line(dnspython: None) -> None:
    done = subprocess.run(
        [sys.executable, str(EXAMPLES / "dnspython_resolver.py")],
        capture_output=True,
        text=True,
        env=python_environment(),
        timeout=60,
    )
    assert (done.stdout.endswith(" <domain>\n"), done.returncode) == (True, 0)
