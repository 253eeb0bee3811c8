#!/usr/bin/env python3
"""Prints the slowest tests of a ctest run from the JUnit file it wrote (--output-junit)."""
import sys
import xml.etree.ElementTree as ET


def main():
    if len(sys.argv) < 2:
        print("usage: slowest-tests.py <junit.xml> [count]", file=sys.stderr)
        return 2
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except (OSError, ET.ParseError) as e:
        print(f"no test times: {e}", file=sys.stderr)
        return 0
    cases = []
    for case in root.iter("testcase"):
        try:
            seconds = float(case.get("time", "0"))
        except ValueError:
            continue
        cases.append((seconds, case.get("name", "?"), case.get("status", "")))
    cases.sort(reverse=True)
    total = sum(c[0] for c in cases)
    print(f"-- the {min(count, len(cases))} slowest of {len(cases)} tests ({total:.0f} s of test time):")
    for seconds, name, status in cases[:count]:
        mark = "" if status in ("run", "") else f"  [{status}]"
        print(f"  {seconds:8.2f} s  {name}{mark}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
