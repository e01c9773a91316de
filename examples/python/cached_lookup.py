#!/usr/bin/env python3
"""The IPv4 terms of a domain's SPF policy, as the txtwalk command prints them, through a cache of
TXT answers for this one run, in front of the host's lookup: dnspython's resolver over the host's
/etc/resolv.conf (dnspython_resolver.py beside this file).

Why a cache: the expansion asks for the same names again and again. A policy reached along two
paths is looked up once for each, and a domain k levels down a chain of includes is visited
2^(k-1) times. In front of a resolver that limits the rate of queries (a shared recursive
resolver, a provider's DNS API) every repeat costs a query, and perhaps a wait; the cache answers
it from memory. It lives for one run, so no answer outlives its TTL by much, and the addresses
printed are the same as without it.

Usage: cached_lookup.py DOMAIN
"""

from __future__ import annotations

import sys
from typing import Callable, Dict, List, Union

import txtwalk
from dnspython_resolver import dnspython_lookup, main

Answer = Union[List[bytes], txtwalk.LookupFailure]


def cached(lookup: Callable[[str], List[bytes]]) -> Callable[[str], List[bytes]]:
    """`lookup` behind a cache of every answer it gave, failures too, keyed by the name asked."""
    answers: Dict[str, Answer] = {}

    def cached_lookup(name: str) -> List[bytes]:
        if name not in answers:
            try:
                answers[name] = lookup(name)
            except txtwalk.LookupFailure as failure:
                answers[name] = failure
        answer = answers[name]
        if isinstance(answer, txtwalk.LookupFailure):
            raise txtwalk.LookupFailure(answer.line)
        return answer

    return cached_lookup


if __name__ == "__main__":
    sys.exit(main(sys.argv, cached(dnspython_lookup())))
