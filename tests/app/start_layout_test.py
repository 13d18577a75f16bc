#!/usr/bin/env python3
"""The application's libraries keep the code a start runs together
(cmake/OrvelStartLayout.cmake): their static constructors lie in a section
of their own (--constructors, where the compiler optimises) and, when the
link reads the list of start functions (--ordered, with lld), the functions
it names come first in their section, before any function it does not name.

    start_layout_test.py BUILD LIST [--constructors] [--ordered]
"""
import os
import re
import subprocess
import sys

LIBRARIES = ("libapp_core.so", "libapp_services.so", "app.so")


def code_sections(path):
    sections = []
    out = subprocess.run(["readelf", "-W", "-S", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        match = re.match(r"\s*\[\s*\d+\]\s+(\.text\S*)\s+\S+\s+([0-9a-f]+)\s+[0-9a-f]+\s+([0-9a-f]+)", line)
        if match:
            start = int(match.group(2), 16)
            sections.append((match.group(1), start, start + int(match.group(3), 16)))
    return sections


def functions(path):
    """Address and names of each function body (aliases share one)."""
    bodies = {}
    out = subprocess.run(["nm", "--defined-only", path], check=True, capture_output=True, text=True).stdout
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[1] in "tTwW":
            bodies.setdefault(int(parts[0], 16), set()).add(parts[2])
    return bodies


def section_of(sections, address):
    for name, start, end in sections:
        if start <= address < end:
            return name
    return None


def check(path, listed, apart, ordered):
    name = os.path.basename(path)
    faults = []
    sections = code_sections(path)
    bodies = functions(path)
    constructors = [a for a, names in bodies.items() if any(n.startswith("_GLOBAL__sub_I_") for n in names)]
    if apart and not constructors:
        faults.append(f"{name} has no static constructor: the check sees nothing")
    scattered = [a for a in constructors if section_of(sections, a) != ".text.startup"]
    if apart and scattered:
        faults.append(f"{name}: {len(scattered)} of {len(constructors)} static constructors lie among the other code")
    if not ordered:
        return faults
    placed = {}
    for address in sorted(bodies):
        section = section_of(sections, address)
        if section:
            placed.setdefault(section, []).append((address, bool(bodies[address] & listed)))
    if not any(is_listed for entries in placed.values() for _, is_listed in entries):
        faults.append(f"{name} defines none of the listed functions: the check sees nothing")
        return faults
    for section, entries in placed.items():
        last_listed = max((a for a, is_listed in entries if is_listed), default=None)
        if last_listed is None:
            continue
        early = [a for a, is_listed in entries if not is_listed and a < last_listed]
        if early:
            faults.append(f"{name}: {len(early)} functions the list does not name lie before listed ones in {section}")
    return faults


def main():
    build, list_path = sys.argv[1], sys.argv[2]
    apart = "--constructors" in sys.argv[3:]
    ordered = "--ordered" in sys.argv[3:]
    with open(list_path, encoding="utf-8") as file:
        listed = {line.strip() for line in file if line.strip() and not line.startswith("#")}
    faults = []
    for library in LIBRARIES:
        faults += check(os.path.join(build, "data", library), listed, apart, ordered)
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
