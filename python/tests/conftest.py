"""What the module's tests share: the test name server on 127.0.0.1:53 serving zone.scenario, the
settings that point /etc/resolv.conf at it, and the txtwalk command to compare with.

The name server and the command come from a build tree, named by the environment (ctest sets it:
tests/python/CMakeLists.txt): TXTWALK_TEST_NAME_SERVER and TXTWALK_BINARY, with the library in
TXTWALK_SPF_LIBRARY. Tests that need them run only inside a private network namespace
(scripts/lib/in_netns.sh), where binding port 53 and mounting over /etc/resolv.conf stay private;
elsewhere they are skipped, or fail under TXTWALK_NO_SKIP=1.
"""

from __future__ import annotations

import os
import pathlib
import re
import signal
import subprocess
import sys
import time
from typing import List, Optional, Tuple

import pytest

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parents[1]
SCENARIO = HERE / "zone.scenario"
# A host name without a dot gives no search list: each name is asked once, as given.
HOST_NAME = "python-test"

# The sanitizers' runtime, preloaded into this interpreter only: the command and the name server
# carry their own (tests/python/run_pytest.sh).
PRELOAD = os.environ.pop("LD_PRELOAD", None)


def missing(reason: str) -> None:
    """Skips the test for what this host lacks; fails it where nothing may be skipped."""
    if os.environ.get("TXTWALK_NO_SKIP") == "1":
        pytest.fail(f"{reason} (TXTWALK_NO_SKIP=1: nothing may be skipped here)")
    pytest.skip(reason)


def python_environment() -> dict:
    """The environment for another interpreter that imports the module (the examples)."""
    environment = dict(os.environ, PYTHONPATH=str(ROOT / "python"), PYTHONDONTWRITEBYTECODE="1")
    if PRELOAD:
        environment["LD_PRELOAD"] = PRELOAD
    return environment


class NameServer:
    """The test name server, and the names it was asked for since a mark."""

    def __init__(self, work: pathlib.Path, binary: str) -> None:
        self.log = work / "queries.log"
        ready = work / "ready"
        self.process = subprocess.Popen(
            [
                binary,
                "--listen",
                "127.0.0.1:53",
                "--scenario",
                str(SCENARIO),
                "--log",
                str(self.log),
                "--ready-file",
                str(ready),
                "--max-seconds",
                "600",
            ],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
        )
        deadline = time.monotonic() + 10
        while not ready.exists():
            if self.process.poll() is not None or time.monotonic() > deadline:
                self.stop()
                raise RuntimeError(f"the test name server did not start: {self.problem()}")
            time.sleep(0.02)

    def problem(self) -> str:
        return self.process.stderr.read().decode(errors="replace") if self.process.stderr else ""

    def mark(self) -> int:
        return self.log.stat().st_size

    def queries(self, since: int) -> List[str]:
        """The queries logged since `since`, each as "TRANSPORT NAME"."""
        with open(self.log, "rb") as log:
            log.seek(since)
            lines = log.read().decode(errors="replace").splitlines()
        return [
            f"{line.split()[0]} {match.group(1)}"
            for line in lines
            if (match := re.search(r" q=(\S+)", line))
        ]

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Network:
    """The private namespace's DNS as the tests see it."""

    def __init__(self, server: NameServer, resolv_conf: pathlib.Path, command: str) -> None:
        self.server = server
        self.resolv_conf = resolv_conf
        self.command_path = command

    def command(self, domain: str) -> Tuple[str, int]:
        """What the txtwalk command prints for `domain`, and its exit status."""
        done = subprocess.run([self.command_path, domain], capture_output=True, timeout=60)
        assert done.stderr == b"", done.stderr
        return done.stdout.decode("utf-8", "surrogateescape"), done.returncode


def _private_namespace() -> Optional[str]:
    """None inside a private namespace (scripts/lib/netns_guard.sh), else why not."""
    guard = subprocess.run(
        [str(ROOT / "scripts/lib/netns_guard.sh"), "python tests"], capture_output=True, text=True
    )
    return None if guard.returncode == 0 else guard.stderr.strip()


@pytest.fixture(scope="session")
def network(tmp_path_factory: pytest.TempPathFactory):
    server_binary = os.environ.get("TXTWALK_TEST_NAME_SERVER")
    command = os.environ.get("TXTWALK_BINARY")
    if not server_binary or not command:
        missing("TXTWALK_TEST_NAME_SERVER and TXTWALK_BINARY name no build's programs")
    problem = _private_namespace()
    if problem:
        missing(f"not in a private network namespace: {problem}")
    work = tmp_path_factory.mktemp("network")
    resolv_conf = work / "resolv.conf"
    resolv_conf.write_text("nameserver 127.0.0.1\noptions attempts:1 timeout:1\n")
    subprocess.run(["mount", "--bind", str(resolv_conf), "/etc/resolv.conf"], check=True)
    subprocess.run(["hostname", HOST_NAME], check=True)
    server = NameServer(work, server_binary)
    try:
        yield Network(server, resolv_conf, command)
    finally:
        server.stop()
        subprocess.run(["umount", "/etc/resolv.conf"], check=False)
