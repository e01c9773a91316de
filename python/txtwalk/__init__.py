"""txtwalk: a domain's SPF policy (RFC 7208) expanded into every address term it reaches.

The four functions follow a domain's ``redirect=`` and ``include:`` references recursively over
the host's resolver settings (/etc/resolv.conf), with the same limits and the same failure lines
as the ``txtwalk`` command::

    >>> import txtwalk
    >>> txtwalk.get_all_spf_ips("example.com")
    ['192.0.2.0/24', ...]

A failure raises :class:`SpfError`: ``str(error)`` is the line the command prints after
``Error: ``, and ``error.kind`` says whether the domain is worth trying again later.
:class:`Resolver` runs the same four over a settings file, or over a TXT lookup of the caller's
own, with a deadline and budgets of its own.

The module is ctypes over the library's C interface (libtxtwalk-spf.so.0): every call releases
the global interpreter lock while the library waits on the network.
"""

from __future__ import annotations

import ctypes
import enum
import math
import os
import threading
import weakref
from typing import Callable, Dict, Iterable, List, Optional, Sequence, Union

from . import _native

__all__ = [
    "MAX_ARGUMENT_BYTES",
    "FailureKind",
    "LookupFailure",
    "Resolver",
    "SpfError",
    "collect_all_items_recursively",
    "collect_spf_record_details",
    "failure_kind",
    "get_all_spf_ips",
    "get_spf_record",
    "__version__",
]

_lib = _native.library

__version__: str = _lib.txtwalk_spf_version(None).decode("ascii")

# The longest argument passed on. No DNS name exceeds 255 bytes, so every name that a lookup could
# find is far below it; an argument past it is a mistake, refused before the library sees it.
MAX_ARGUMENT_BYTES = 4096

# The library's greatest budget of each kind, which is also its default (txtwalk/spf_c.h).
_BUDGETS = {
    "max_depth": (_native.BUDGET_DEPTH, 64),
    "max_lookups": (_native.BUDGET_LOOKUPS, 100_000),
    "max_addresses": (_native.BUDGET_ADDRESSES, 1_000_000),
    "max_address_bytes": (_native.BUDGET_ADDRESS_BYTES, 33_554_432),
}
# The longest deadline the library is given: 2^32 - 1 ms, about 49 days.
_MAX_DEADLINE_MS = 2**32 - 1

Text = Union[str, bytes]


class FailureKind(enum.Enum):
    """What kind of failure a line is: whether it is worth trying the domain again later.

    The values are the library's numbers (``txtwalk_spf_failure_kind``).
    """

    NO_POLICY = 1
    """No SPF policy at that name: no such name, or no ``v=spf1`` text."""
    TRY_LATER = 2
    """A server, the way to it, the memory or the deadline failed: try again later."""
    PERMANENT = 3
    """The records or the settings: a loop, a chain too deep, a budget, a name refused."""
    UNKNOWN = 4
    """A line the library did not word: a lookup of the caller's own failed."""

    @property
    def label(self) -> str:
        """The library's name of the kind: "no-policy", "try-later", "permanent", "unknown"."""
        return _lib.txtwalk_spf_failure_kind_name(self.value).decode("ascii")


class SpfError(Exception):
    """An expansion failed: ``str(error)`` and ``.text`` are its one line, ``.kind`` its kind.

    The line is exactly what the ``txtwalk`` command prints after ``Error: ``.
    """

    def __init__(self, text: str, kind: FailureKind) -> None:
        super().__init__(text, kind)
        self.text = text
        self.kind = kind

    def __str__(self) -> str:
        return self.text


class LookupFailure(Exception):
    """Raised by a lookup of the caller's own (``Resolver(lookup=...)``) for a name it could not
    look up. ``line`` is its reason, as one line, like the host's lookup's
    ``"lookup DOMAIN on SERVER: REASON"``; the expansion then fails with
    ``"error looking up TXT records for DOMAIN: "`` and the line."""

    def __init__(self, line: str) -> None:
        super().__init__(line)
        self.line = line

    def __str__(self) -> str:
        return self.line


# ---- Arguments ----


def _argument(value: object, what: str) -> bytes:
    """`value` (str, or bytes in UTF-8) as the NUL-terminated UTF-8 the library takes."""
    if isinstance(value, str):
        try:
            data = value.encode("utf-8")
        except UnicodeEncodeError as error:
            raise ValueError(f"{what} is not valid Unicode: {error}") from None
    elif isinstance(value, (bytes, bytearray)):
        data = bytes(value)
        try:
            data.decode("utf-8")
        except UnicodeDecodeError as error:
            raise ValueError(f"{what} is not UTF-8: {error}") from None
    else:
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in data:
        raise ValueError(f"{what} holds a NUL character")
    if len(data) > MAX_ARGUMENT_BYTES:
        raise ValueError(f"{what} is {len(data)} bytes long, more than {MAX_ARGUMENT_BYTES}")
    return data


def _path(value: object) -> bytes:
    try:
        data = os.fsencode(value)  # type: ignore[arg-type]
    except TypeError:
        raise TypeError(
            f"resolv_conf must be a path (str, bytes or os.PathLike), not {type(value).__name__}"
        ) from None
    if b"\0" in data:
        raise ValueError("resolv_conf holds a NUL character")
    return data


def _decoded(pointer: int, length: int) -> str:
    # A TXT text may hold any byte: those that are not UTF-8 come back as lone surrogates, so
    # that text.encode("utf-8", "surrogateescape") gives the record's bytes exactly.
    return ctypes.string_at(pointer, length).decode("utf-8", "surrogateescape")


def _list(handle: int) -> List[str]:
    length = ctypes.c_size_t()
    items = []
    for index in range(_lib.txtwalk_spf_list_size(handle)):
        pointer = _lib.txtwalk_spf_list_item(handle, index, ctypes.byref(length))
        items.append(_decoded(pointer, length.value))
    return items


def _details(handle: int) -> Dict[str, List[str]]:
    details = {}
    for index in range(_lib.txtwalk_spf_details_size(handle)):
        kind = _lib.txtwalk_spf_details_kind(handle, index).decode("utf-8", "surrogateescape")
        details[kind] = _list(_lib.txtwalk_spf_details_values(handle, index))
    return details


def _error(handle: int) -> SpfError:
    length = ctypes.c_size_t()
    text = _decoded(_lib.txtwalk_spf_error_text(handle, ctypes.byref(length)), length.value)
    return SpfError(text, _kind(_lib.txtwalk_spf_error_kind(handle)))


def _kind(number: int) -> FailureKind:
    # A later library of the same SONAME may know a kind that this module does not.
    try:
        return FailureKind(number)
    except ValueError:
        return FailureKind.UNKNOWN


def _run(
    resolver: Optional[Resolver],
    call: Callable,
    arguments: Sequence[bytes],
    read: Callable,
    free: Callable = _lib.txtwalk_spf_list_free,
):
    """One of the four operations: `call` with the resolver's handle (None: the calling thread's
    own), `arguments` and the two out-parameters; the result read by `read`, then freed by `free`,
    and the error freed too."""
    result = ctypes.c_void_p()
    error = ctypes.c_void_p()
    try:
        if resolver is None:
            status = call(None, *arguments, ctypes.byref(result), ctypes.byref(error))
        else:
            status = resolver._call(call, arguments, result, error)
        if status == _native.OK:
            return read(result.value)
        if status == _native.FAILED:
            raise _error(error.value)
        if status == _native.NO_MEMORY:
            raise MemoryError("the SPF library ran out of memory")
        raise RuntimeError(f"the SPF library refused the call (status {status})")
    finally:
        free(result.value)
        _lib.txtwalk_spf_error_free(error.value)


def _record(handle: int) -> str:
    return _list(handle)[0]


def _get_spf_record(resolver, domain):
    return _run(resolver, _lib.txtwalk_spf_get_spf_record, [_argument(domain, "domain")], _record)


def _collect_spf_record_details(resolver, domain):
    return _run(
        resolver,
        _lib.txtwalk_spf_collect_spf_record_details,
        [_argument(domain, "domain")],
        _details,
        _lib.txtwalk_spf_details_free,
    )


def _collect_all_items_recursively(resolver, domain, kind):
    return _run(
        resolver,
        _lib.txtwalk_spf_collect_all_items_recursively,
        [_argument(domain, "domain"), _argument(kind, "kind")],
        _list,
    )


def _get_all_spf_ips(resolver, domain, ip_version):
    return _run(
        resolver,
        _lib.txtwalk_spf_get_all_spf_ips,
        [_argument(domain, "domain"), _argument(ip_version, "ip_version")],
        _list,
    )


# ---- The four functions, over the host's settings ----
# Each thread has a resolver of its own over /etc/resolv.conf and the host's name, made by the
# library at the thread's first call: the functions may be called from any number of threads.


def get_spf_record(domain: Text) -> str:
    """The first TXT text of `domain` that starts with ``v=spf1``.

    Raises SpfError: "error looking up TXT records for D: ..." or "no SPF record found for D".
    """
    return _get_spf_record(None, domain)


def collect_spf_record_details(domain: Text) -> Dict[str, List[str]]:
    """The terms of the domain's SPF record by kind ("ipv4", "ipv6", "includes", "redirects",
    "a"), in the order of the kinds' names; a kind without terms has no entry.

    Raises SpfError as get_spf_record does.
    """
    return _collect_spf_record_details(None, domain)


def collect_all_items_recursively(domain: Text, kind: Text) -> List[str]:
    """The transitive list of `kind` values ("includes", "redirects", ...) reachable from
    `domain`: its direct values, then each one's own list in turn.

    Raises SpfError at the first failed lookup, at a reference loop, past the depth limit or past
    the lookup budget.
    """
    return _collect_all_items_recursively(None, domain, kind)


def get_all_spf_ips(domain: Text, ip_version: Text = "ipv4") -> List[str]:
    """The `ip_version` terms ("ipv4" or "ipv6") of `domain` and of every domain its redirects and
    includes reach, in expansion order, repeats kept: what the ``txtwalk`` command prints.

    Raises SpfError as collect_all_items_recursively does, and past the address budgets.
    """
    return _get_all_spf_ips(None, domain, ip_version)


def failure_kind(line: Text) -> FailureKind:
    """The kind of a failure line: SpfError.text, or a line of the command after ``Error: ``."""
    data = _argument(line, "line")
    return _kind(_lib.txtwalk_spf_failure_kind_of(data, len(data)))


# ---- Resolvers ----

Lookup = Callable[[str], Iterable[Text]]


class Resolver:
    """The four operations over a resolver of their own, with a deadline and budgets.

    ``Resolver(resolv_conf=PATH, host_name=NAME)`` looks names up over real sockets with the
    settings of the resolv.conf file at PATH (default /etc/resolv.conf) and NAME for the search
    list (None: the host's own name, "": none).

    ``Resolver(lookup=CALLABLE)`` looks names up with the caller's own TXT lookup:
    ``CALLABLE(name)`` returns the name's TXT texts in answer order, a list of str or bytes (each
    record's strings joined; an empty list when the name has none), or raises LookupFailure(line).
    Any other exception that it raises ends the call at once and comes out of the method as it was.

    ``deadline`` is the seconds each call may take, None for no limit: a call that reaches it
    fails with "SPF expansion exceeds its deadline of N ms at D" (kind TRY_LATER). The host's
    lookup waits no longer than that; a lookup of the caller's is not interrupted, the deadline is
    checked before it and after it.

    The budgets are each call's limits, from 1 up to the library's own, which is also the
    default: ``max_depth`` levels of references (64), ``max_lookups`` records looked up (100000),
    ``max_addresses`` terms collected (1000000), ``max_address_bytes`` bytes of their text
    (33554432).

    A Resolver may be shared by threads: their calls take turns. A lookup may not call the
    resolver that called it (RuntimeError); it may call another one, or the module's functions.
    """

    def __init__(
        self,
        resolv_conf: Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", None] = None,
        *,
        host_name: Optional[Text] = None,
        lookup: Optional[Lookup] = None,
        deadline: Optional[float] = None,
        max_depth: Optional[int] = None,
        max_lookups: Optional[int] = None,
        max_addresses: Optional[int] = None,
        max_address_bytes: Optional[int] = None,
    ) -> None:
        self._handle: Optional[int] = None
        self._lock = threading.Lock()
        self._owner: Optional[int] = None
        self._raised: Optional[BaseException] = None
        self._lookup = lookup
        self._callback = None
        budgets = {
            "max_depth": max_depth,
            "max_lookups": max_lookups,
            "max_addresses": max_addresses,
            "max_address_bytes": max_address_bytes,
        }
        for name, value in budgets.items():
            _check_budget(name, value)
        milliseconds = _deadline_milliseconds(deadline)

        handle = ctypes.c_void_p()
        if lookup is not None:
            if not callable(lookup):
                raise TypeError(f"lookup must be callable, not {type(lookup).__name__}")
            if resolv_conf is not None or host_name is not None:
                raise TypeError("a Resolver takes lookup, or resolv_conf and host_name: not both")
            # Through a weak reference: the callback, kept while the library's resolver lives,
            # must not keep this object alive, or its resolver would be freed only by the cycle
            # collector.
            self._callback = _native.LOOKUP_FUNCTION(_answering(weakref.ref(self)))
            status = _lib.txtwalk_spf_resolver_new_lookup(
                self._callback, None, ctypes.byref(handle)
            )
        else:
            path = _path("/etc/resolv.conf" if resolv_conf is None else resolv_conf)
            name = None if host_name is None else _argument(host_name, "host_name")
            status = _lib.txtwalk_spf_resolver_new(path, name, ctypes.byref(handle))
        if status == _native.NO_MEMORY:
            raise MemoryError("the SPF library ran out of memory")
        if status != _native.OK:
            raise RuntimeError(f"the SPF library refused to make a resolver (status {status})")
        self._handle = handle.value

        self._deadline = deadline
        if milliseconds:
            _checked(_lib.txtwalk_spf_resolver_set_deadline(self._handle, milliseconds), "deadline")
        self._budgets = {
            name: _BUDGETS[name][1] if value is None else value for name, value in budgets.items()
        }
        for name, value in budgets.items():
            if value is not None:
                status = _lib.txtwalk_spf_resolver_set_budget(
                    self._handle, _BUDGETS[name][0], value
                )
                _checked(status, name)

    def __del__(self) -> None:
        handle, self._handle = getattr(self, "_handle", None), None
        if handle:
            _lib.txtwalk_spf_resolver_free(handle)

    def __repr__(self) -> str:
        over = "lookup=" + repr(self._lookup) if self._lookup is not None else "host's lookup"
        return f"<txtwalk.Resolver {over}, deadline={self.deadline!r}>"

    # The options, read-only: a resolver keeps the ones it was made with.
    @property
    def deadline(self) -> Optional[float]:
        """The seconds each call may take, as given; None for no limit."""
        return self._deadline

    @property
    def max_depth(self) -> int:
        """Levels of references below the domain that a call may follow."""
        return self._budgets["max_depth"]

    @property
    def max_lookups(self) -> int:
        """Records a call may look up."""
        return self._budgets["max_lookups"]

    @property
    def max_addresses(self) -> int:
        """Address terms a call may collect."""
        return self._budgets["max_addresses"]

    @property
    def max_address_bytes(self) -> int:
        """Bytes of address terms' text a call may collect."""
        return self._budgets["max_address_bytes"]

    def get_spf_record(self, domain: Text) -> str:
        """As txtwalk.get_spf_record, over this resolver."""
        return _get_spf_record(self, domain)

    def collect_spf_record_details(self, domain: Text) -> Dict[str, List[str]]:
        """As txtwalk.collect_spf_record_details, over this resolver."""
        return _collect_spf_record_details(self, domain)

    def collect_all_items_recursively(self, domain: Text, kind: Text) -> List[str]:
        """As txtwalk.collect_all_items_recursively, over this resolver."""
        return _collect_all_items_recursively(self, domain, kind)

    def get_all_spf_ips(self, domain: Text, ip_version: Text = "ipv4") -> List[str]:
        """As txtwalk.get_all_spf_ips, over this resolver."""
        return _get_all_spf_ips(self, domain, ip_version)

    # The library's resolver is for one thread at a time: calls take turns on the lock. A call
    # from inside this resolver's own lookup would wait for itself; the library would refuse it
    # too, so it is refused here first.
    def _call(self, call, arguments, result, error) -> int:
        me = threading.get_ident()
        if self._owner == me:
            raise RuntimeError("a lookup may not call the txtwalk.Resolver that called it")
        with self._lock:
            self._owner = me
            try:
                status = call(self._handle, *arguments, ctypes.byref(result), ctypes.byref(error))
            finally:
                self._owner = None
                raised, self._raised = self._raised, None
            if status == _native.ABORTED and raised is not None:
                raise raised
            return status

    def _answer(self, name_pointer: Optional[int], name_length: int, answer: int) -> int:
        """The library's lookup callback: 0 once `answer` holds the texts or the failure, 1 (the
        call ends) when the caller's lookup raised or answered wrongly, its exception kept."""
        try:
            name = _decoded(name_pointer, name_length)
            try:
                texts = self._lookup(name)  # type: ignore[misc]
            except LookupFailure as failure:
                line = _lookup_text(failure.line, "LookupFailure's line", name)
                _added(_lib.txtwalk_spf_answer_fail(answer, line, len(line)))
                return 0
            if isinstance(texts, (str, bytes, bytearray)) or not isinstance(texts, (list, tuple)):
                raise TypeError(
                    f"the lookup of {name!r} must return a list of str or bytes, "
                    f"not {type(texts).__name__}"
                )
            for text in texts:
                data = _lookup_text(text, "a TXT text", name)
                _added(_lib.txtwalk_spf_answer_add_text(answer, data, len(data)))
            return 0
        except BaseException as error:  # noqa: B036 - every exception ends the call, as it was.
            self._raised = error
            return 1


def _answering(
    resolver: "weakref.ref[Resolver]",
) -> Callable[[object, Optional[int], int, int], int]:
    def answer(_context: object, name: Optional[int], length: int, answer: int) -> int:
        live = resolver()
        # The library calls back only during a call of the resolver, which holds it alive.
        return 1 if live is None else live._answer(name, length, answer)

    return answer


def _lookup_text(value: object, what: str, name: str) -> bytes:
    if isinstance(value, str):
        try:
            return value.encode("utf-8", "surrogateescape")
        except UnicodeEncodeError as error:
            raise ValueError(f"{what} for {name!r} is not valid Unicode: {error}") from None
    if isinstance(value, (bytes, bytearray)):
        return bytes(value)
    raise TypeError(f"{what} for {name!r} must be str or bytes, not {type(value).__name__}")


def _added(status: int) -> None:
    if status != _native.OK:
        raise RuntimeError(f"the SPF library refused the lookup's answer (status {status})")


def _check_budget(name: str, value: object) -> None:
    if value is None:
        return
    if isinstance(value, bool) or not isinstance(value, int):
        raise TypeError(f"{name} must be an int, not {type(value).__name__}")
    greatest = _BUDGETS[name][1]
    if not 1 <= value <= greatest:
        raise ValueError(f"{name} must be from 1 to {greatest}, not {value}")


def _deadline_milliseconds(deadline: object) -> int:
    if deadline is None:
        return 0
    if isinstance(deadline, bool) or not isinstance(deadline, (int, float)):
        raise TypeError(f"deadline must be seconds (int or float), not {type(deadline).__name__}")
    if not math.isfinite(deadline) or deadline <= 0:
        raise ValueError(f"deadline must be a positive number of seconds, not {deadline}")
    milliseconds = math.ceil(deadline * 1000)
    if milliseconds > _MAX_DEADLINE_MS:
        raise ValueError(
            f"deadline must be at most {_MAX_DEADLINE_MS / 1000:.0f} s, not {deadline}"
        )
    return milliseconds


def _checked(status: int, what: str) -> None:
    if status != _native.OK:
        raise ValueError(f"the SPF library refused {what} (status {status})")
