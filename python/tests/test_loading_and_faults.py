"""How the module finds the library, and what it does with the answers the library gives only when
something is badly wrong (memory gone, an argument refused): each made here by a stand-in for one
of the library's functions."""

from __future__ import annotations

import importlib.util
import os
import shutil
import subprocess
import sys

import pytest

import txtwalk
from txtwalk import _native

from conftest import ROOT, missing, python_environment


def load_native(monkeypatch: pytest.MonkeyPatch, library: str) -> None:
    """Runs the loader afresh with `library` named in the environment."""
    monkeypatch.setenv(_native.LIBRARY_VARIABLE, library)
    spec = importlib.util.spec_from_file_location("txtwalk_native_again", _native.__file__)
    assert spec is not None and spec.loader is not None
    spec.loader.exec_module(importlib.util.module_from_spec(spec))


def test_a_missing_library_is_an_import_error_that_names_it(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    with pytest.raises(ImportError) as failed:
        load_native(monkeypatch, "/nonexistent/libtxtwalk-spf.so.0")
    assert "libtxtwalk-spf.so.0" in str(failed.value) and "libtxtwalk-spf0" in str(failed.value)
    # As a program sees it.
    environment = dict(python_environment(), **{_native.LIBRARY_VARIABLE: "/nonexistent/lib.so"})
    done = subprocess.run(
        [sys.executable, "-c", "import txtwalk"],
        capture_output=True,
        text=True,
        env=environment,
        cwd="/",
        timeout=60,
    )
    assert done.returncode == 1
    assert "ImportError: txtwalk needs the SPF library libtxtwalk-spf.so.0" in done.stderr


def test_the_library_is_found_by_its_soname() -> None:
    library = os.environ.get(_native.LIBRARY_VARIABLE)
    if not library:
        missing(f"{_native.LIBRARY_VARIABLE} names no build's library")
    # The folder of the build's library, on the loader's path: found as an installed one is.
    environment = python_environment()
    del environment[_native.LIBRARY_VARIABLE]
    environment["LD_LIBRARY_PATH"] = os.path.dirname(library)
    done = subprocess.run(
        [sys.executable, "-c", "import txtwalk, txtwalk._native as n; print(n.library._name)"],
        capture_output=True,
        text=True,
        env=environment,
        cwd="/",
        timeout=60,
    )
    assert done.stdout == f"{_native.SONAME}\n", done.stderr


def test_a_library_without_the_interface_is_an_import_error(
    monkeypatch: pytest.MonkeyPatch,
) -> None:
    with pytest.raises(ImportError) as failed:
        load_native(monkeypatch, "libc.so.6")
    assert "txtwalk_spf_version" in str(failed.value)


def refusing(status: int):
    return lambda *arguments: status


def test_statuses_that_only_a_broken_library_gives(monkeypatch: pytest.MonkeyPatch) -> None:
    library = txtwalk._lib
    for name, status, error in (
        ("txtwalk_spf_resolver_new_lookup", _native.NO_MEMORY, MemoryError),
        ("txtwalk_spf_resolver_new_lookup", _native.INVALID, RuntimeError),
        ("txtwalk_spf_resolver_set_deadline", _native.INVALID, ValueError),
        ("txtwalk_spf_resolver_set_budget", _native.INVALID, ValueError),
    ):
        with monkeypatch.context() as patched:
            patched.setattr(library, name, refusing(status))
            with pytest.raises(error):
                txtwalk.Resolver(lookup=lambda name: [], deadline=1, max_depth=3)

    resolver = txtwalk.Resolver(lookup=lambda name: ["v=spf1 ip4:192.0.2.1"])
    with monkeypatch.context() as patched:
        patched.setattr(library, "txtwalk_spf_answer_add_text", refusing(_native.INVALID))
        with pytest.raises(RuntimeError, match="refused the lookup's answer"):
            resolver.get_all_spf_ips("a.example")
    for status, error in ((_native.NO_MEMORY, MemoryError), (_native.INVALID, RuntimeError)):
        with monkeypatch.context() as patched:
            patched.setattr(
                library, "txtwalk_spf_get_spf_record", lambda *arguments, status=status: status
            )
            with pytest.raises(error):
                txtwalk.get_spf_record("a.example")
    assert resolver.get_all_spf_ips("a.example") == ["192.0.2.1"]


def test_pip_installs_the_module_offline(tmp_path) -> None:
    # From a copy, since setuptools writes its build folders beside pyproject.toml.
    source = tmp_path / "source"
    shutil.copytree(ROOT / "python", source, ignore=shutil.ignore_patterns("tests", "__pycache__"))
    target = tmp_path / "installed"
    done = subprocess.run(
        [
            sys.executable,
            "-m",
            "pip",
            "install",
            "--quiet",
            "--no-build-isolation",
            "--no-deps",
            "--no-index",
            "--disable-pip-version-check",
            "--target",
            str(target),
            str(source),
        ],
        capture_output=True,
        text=True,
        env=dict(python_environment(), PIP_ROOT_USER_ACTION="ignore"),
        timeout=120,
    )
    if done.returncode != 0 and "No module named pip" in done.stderr:
        missing("no pip (Debian: python3-pip)")
    assert done.returncode == 0, done.stderr
    assert sorted(p.name for p in (target / "txtwalk").iterdir() if p.suffix != "") == [
        "__init__.py",
        "_native.py",
        "py.typed",
    ]
    environment = dict(python_environment(), PYTHONPATH=str(target))
    version = subprocess.run(
        [sys.executable, "-c", "import txtwalk; print(txtwalk.__version__)"],
        capture_output=True,
        text=True,
        env=environment,
        cwd="/",
        timeout=60,
    )
    assert version.stdout == f"{txtwalk.__version__}\n", version.stderr
    # The distribution's version is the library's.
    assert (
        next(target.glob("txtwalk-*.dist-info")).name == f"txtwalk-{txtwalk.__version__}.dist-info"
    )


def test_a_kind_this_module_does_not_know_is_unknown(monkeypatch: pytest.MonkeyPatch) -> None:
    monkeypatch.setattr(txtwalk._lib, "txtwalk_spf_failure_kind_of", refusing(9))
    assert (
        txtwalk.failure_kind("SPF reference loop detected at a.example")
        is txtwalk.FailureKind.UNKNOWN
    )
