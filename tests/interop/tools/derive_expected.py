#!/usr/bin/env python3
"""Works out what txtwalk must print for every name of a committed zone, from the zone file alone.

Usage: derive_expected.py ZONE [EXTRA_NAME...] > ../expected/ZONE.txt

Run by hand; its output is reviewed and committed, and the tests read only the committed file.
It answers TXT lookups from the zone files (tests/interop/zones/*.zone, one record per line,
owners written out in full), follows CNAMEs as a resolver would, and expands policies in the
documented order:

  all(D) = ip4(D), then all(T) for every T in redirects*(D) followed by includes*(D), where
  kind*(D) = kind(D), then kind*(V) for every V in kind(D).

A domain k levels below the start along one kind of reference therefore appears 2^(k-1) times.
The first failing lookup, in lookup order, ends the expansion with its error line.
"""

import pathlib
import re
import sys

ZONES = pathlib.Path(__file__).resolve().parent.parent / "zones"
SERVER = "127.0.0.1:53"


def parse_strings(rdata):
    """Decodes the character-strings of a TXT RDATA in zone-file form into one joined text."""
    out = bytearray()
    position = 0
    while position < len(rdata):
        if rdata[position] in " \t":
            position += 1
            continue
        assert rdata[position] == '"', rdata
        position += 1
        while rdata[position] != '"':
            char = rdata[position]
            if char == "\\":
                if rdata[position + 1:position + 4].isdigit():
                    out.append(int(rdata[position + 1:position + 4]))
                    position += 4
                    continue
                out += rdata[position + 1].encode()
                position += 2
                continue
            out += char.encode()
            position += 1
        position += 1
    return bytes(out)


def load_zones():
    records = {}  # lower-case owner without the final dot -> list of (type, data)
    for path in sorted(ZONES.glob("*.zone")):
        for line in path.read_text().splitlines():
            if not line or line[0] in ";$":
                continue
            owner, rtype, rdata = re.match(r"(\S+)\s+(\S+)\s+(.*)$", line).groups()
            owner = owner.rstrip(".").lower()
            if rtype == "TXT":
                records.setdefault(owner, []).append(("TXT", parse_strings(rdata)))
            else:
                records.setdefault(owner, []).append((rtype, rdata.strip()))
    return records


RECORDS = load_zones()
DELEGATIONS = [owner for owner, rrs in RECORDS.items()
               if any(t == "NS" for t, _ in rrs) and owner not in ("example", "test")]


class Failure(Exception):
    pass


def lookup_txt(domain):
    """Returns the TXT texts of domain or raises Failure with the lookup's error text."""
    name = domain.rstrip(".").lower()
    for delegation in DELEGATIONS:
        if name.endswith("." + delegation):
            raise Failure("lookup %s on %s: REFERRAL" % (domain, SERVER))
    for _ in range(8):
        rrs = RECORDS.get(name)
        if rrs is None:
            raise Failure("lookup %s on %s: no such host" % (domain, SERVER))
        cname = [data for t, data in rrs if t == "CNAME"]
        if cname:
            name = cname[0].rstrip(".").lower()
            continue
        texts = [data for t, data in rrs if t == "TXT"]
        if not texts:
            raise Failure("lookup %s on %s: no such host" % (domain, SERVER))
        return texts
    raise AssertionError("CNAME chain too long at " + domain)


def details(domain, path):
    if domain.rstrip(".").lower() in path:
        raise Failure("SPF reference loop detected at %s" % domain)
    try:
        texts = lookup_txt(domain)
    except Failure as failure:
        raise Failure("error looking up TXT records for %s: %s" % (domain, failure)) from None
    record = next((t for t in texts if t[:6] == b"v=spf1"), None)
    if record is None:
        raise Failure("no SPF record found for %s" % domain)
    text = record.decode("latin-1")
    return {
        "ipv4": re.findall(r"ip4:([0-9./]+)", text),
        "includes": re.findall(r"include:([a-z.\-_0-9]+)", text),
        "redirects": re.findall(r"redirect=([a-z.\-_0-9]+)", text),
    }


def collect(domain, kind, path):
    values = details(domain, path)[kind]
    result = list(values)
    for value in values:
        result += collect(value, kind, path + [domain.rstrip(".").lower()])
    return result


def all_ips(domain, path=()):
    path = list(path)
    redirects = collect(domain, "redirects", path)
    includes = collect(domain, "includes", path)
    result = list(details(domain, path)["ipv4"])
    for target in redirects + includes:
        result += all_ips(target, path + [domain.rstrip(".").lower()])
    return result


def main():
    zone = sys.argv[1]
    names = [owner for owner, rrs in RECORDS.items()
             if owner.endswith("." + zone) and any(t in ("TXT", "CNAME") for t, _ in rrs)]
    names += sys.argv[2:]
    print("# What txtwalk prints for the names of zones/%s.zone, through any server that serves it." % zone)
    print("# Each block is \"== NAME STATUS\" and then the lines of standard output.")
    for name in names:
        try:
            lines, status = all_ips(name), 0
        except Failure as failure:
            lines, status = ["Error: %s" % failure], 1
        print("== %s %d" % (name, status))
        for line in lines:
            print(line)


main()
