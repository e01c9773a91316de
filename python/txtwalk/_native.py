"""The C library, loaded by its SONAME, and the prototypes of its interface (txtwalk/spf_c.h).

Every handle the library gives out is a ``c_void_p`` here: this module only passes them back to
the library, never reads through them.
"""

from __future__ import annotations

import ctypes
import os

SONAME = "libtxtwalk-spf.so.0"
# A build tree's library instead of the installed one, by its path: for the project's own tests.
LIBRARY_VARIABLE = "TXTWALK_SPF_LIBRARY"

# txtwalk_spf_status
OK = 0
FAILED = 1
INVALID = 2
NO_MEMORY = 3
ABORTED = 4

# txtwalk_spf_budget
BUDGET_DEPTH = 0
BUDGET_LOOKUPS = 1
BUDGET_ADDRESSES = 2
BUDGET_ADDRESS_BYTES = 3

# int (*txtwalk_spf_lookup_fn)(void *context, const char *name, size_t name_length,
#                              txtwalk_spf_answer *answer)
LOOKUP_FUNCTION = ctypes.CFUNCTYPE(
    ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t, ctypes.c_void_p
)

_status = ctypes.c_int
_handle = ctypes.c_void_p
_out = ctypes.POINTER(ctypes.c_void_p)
_text = ctypes.c_char_p
_size = ctypes.c_size_t

# name: (result type, argument types)
_PROTOTYPES = {
    "txtwalk_spf_version": (_text, [ctypes.POINTER(ctypes.c_int)]),
    "txtwalk_spf_resolver_new": (_status, [_text, _text, _out]),
    "txtwalk_spf_resolver_new_lookup": (_status, [LOOKUP_FUNCTION, _handle, _out]),
    "txtwalk_spf_resolver_free": (None, [_handle]),
    "txtwalk_spf_resolver_set_deadline": (_status, [_handle, ctypes.c_ulong]),
    "txtwalk_spf_resolver_set_budget": (_status, [_handle, ctypes.c_int, _size]),
    "txtwalk_spf_answer_add_text": (_status, [_handle, _text, _size]),
    "txtwalk_spf_answer_fail": (_status, [_handle, _text, _size]),
    "txtwalk_spf_get_spf_record": (_status, [_handle, _text, _out, _out]),
    "txtwalk_spf_collect_spf_record_details": (_status, [_handle, _text, _out, _out]),
    "txtwalk_spf_collect_all_items_recursively": (_status, [_handle, _text, _text, _out, _out]),
    "txtwalk_spf_get_all_spf_ips": (_status, [_handle, _text, _text, _out, _out]),
    "txtwalk_spf_list_size": (_size, [_handle]),
    # The entries are read with their lengths (a TXT text may hold a NUL byte): a plain address.
    "txtwalk_spf_list_item": (ctypes.c_void_p, [_handle, _size, ctypes.POINTER(_size)]),
    "txtwalk_spf_list_free": (None, [_handle]),
    "txtwalk_spf_details_size": (_size, [_handle]),
    "txtwalk_spf_details_kind": (ctypes.c_char_p, [_handle, _size]),
    "txtwalk_spf_details_values": (_handle, [_handle, _size]),
    "txtwalk_spf_details_free": (None, [_handle]),
    "txtwalk_spf_error_text": (ctypes.c_void_p, [_handle, ctypes.POINTER(_size)]),
    "txtwalk_spf_error_kind": (ctypes.c_int, [_handle]),
    "txtwalk_spf_error_free": (None, [_handle]),
    "txtwalk_spf_failure_kind_of": (ctypes.c_int, [_text, _size]),
    "txtwalk_spf_failure_kind_name": (ctypes.c_char_p, [ctypes.c_int]),
}


def _load() -> ctypes.CDLL:
    path = os.environ.get(LIBRARY_VARIABLE) or SONAME
    try:
        # CDLL, not PyDLL: each call releases the global interpreter lock while the library
        # waits on the network, so that other threads run meanwhile.
        library = ctypes.CDLL(path)
    except OSError as error:
        where = f" (from ${LIBRARY_VARIABLE})" if path != SONAME else ""
        raise ImportError(
            f"txtwalk needs the SPF library {SONAME}{where}, which could not be loaded: {error}."
            " Install the libtxtwalk-spf0 package, or name a build tree's library in"
            f" ${LIBRARY_VARIABLE}.",
            name="txtwalk",
            path=path,
        ) from error
    for name, (result, arguments) in _PROTOTYPES.items():
        try:
            function = getattr(library, name)
        except AttributeError as error:
            raise ImportError(
                f"txtwalk needs {name} in the SPF library {path}, which lacks it: "
                "the library is older than this module",
                name="txtwalk",
                path=path,
            ) from error
        function.restype = result
        function.argtypes = arguments
    return library


library = _load()
