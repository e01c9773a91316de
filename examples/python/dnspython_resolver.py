#!/usr/bin/env python3
"""The IPv4 terms of a domain's SPF policy, as the txtwalk command prints them, with the TXT
lookups made by dnspython's resolver (Debian: python3-dnspython) instead of the library's own.

Why: a program that already uses dnspython keeps one resolver, with its settings (servers,
timeouts, TSIG, DNS over TLS or HTTPS), its cache and its logging, for the SPF expansion too. The
library still does everything else: the record reader, the loop and depth checks, the budgets.

Usage: dnspython_resolver.py DOMAIN
"""

from __future__ import annotations

import sys
from typing import Callable, List, Optional

import dns.exception
import dns.resolver

import txtwalk


def dnspython_lookup(
    resolver: Optional[dns.resolver.Resolver] = None,
) -> Callable[[str], List[bytes]]:
    """A txtwalk lookup over `resolver` (default: one over /etc/resolv.conf). Its failure lines
    are worded as the library's own lookup words them, so that the output is the command's."""
    resolver = resolver or dns.resolver.Resolver()
    address = resolver.nameservers[0]
    server = f"[{address}]:{resolver.port}" if ":" in address else f"{address}:{resolver.port}"

    def lookup(name: str) -> List[bytes]:
        try:
            # The name as the policy gives it, without the search list, as one absolute name.
            answer = resolver.resolve(name, "TXT", search=False)
        except (dns.resolver.NXDOMAIN, dns.resolver.NoAnswer):
            raise txtwalk.LookupFailure(f"lookup {name} on {server}: no such host") from None
        except dns.resolver.NoNameservers:
            raise txtwalk.LookupFailure(f"lookup {name} on {server}: server misbehaving") from None
        except dns.exception.Timeout:
            raise txtwalk.LookupFailure(f"lookup {name} on {server}: i/o timeout") from None
        except dns.exception.DNSException as error:
            raise txtwalk.LookupFailure(f"lookup {name} on {server}: {error}") from None
        # A TXT record is a sequence of character-strings: joined, they are its text.
        return [b"".join(record.strings) for record in answer]

    return lookup


def main(argv: List[str], lookup: Callable[[str], List[bytes]]) -> int:
    if len(argv) < 2:
        print(f"Usage: {argv[0]} <domain>")
        return 0
    try:
        addresses = txtwalk.Resolver(lookup=lookup).get_all_spf_ips(argv[1])
    except txtwalk.SpfError as error:
        print(f"Error: {error}")
        return 1
    for address in addresses:
        print(address)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv, dnspython_lookup()))
