#!/usr/bin/env python3
"""Fails when a file under src/ includes a file of a folder higher up the layer list.

The list is the one the README states at the top of its layout section, in the line that
starts with "Layers, low to high:"; a folder may include its own files and those of every
folder before it. A folder of src/ that the list does not name fails the check too, so that a
new folder takes its place in the list before it takes any includes.

    scripts/check_includes.py [source root]   (default: the checkout this script is in)
"""

import pathlib
import re
import sys

LIST_MARKER = "Layers, low to high:"
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layers(readme):
    for line in readme.read_text(encoding="utf-8").splitlines():
        if LIST_MARKER in line:
            names = re.findall(r"`([a-z_]+)/?`", line.split(LIST_MARKER, 1)[1])
            if names:
                return names
    sys.exit(f"{readme}: no line with '{LIST_MARKER}' naming the layers")


def main():
    root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
    src = root / "src"
    layers = read_layers(root / "README.md")
    rank = {name: i for i, name in enumerate(layers)}

    faults = []
    for folder in sorted(p.name for p in src.iterdir() if p.is_dir()):
        if folder not in rank:
            faults.append(f"src/{folder}/: a folder the layer list in README.md does not name")

    for path in sorted(src.rglob("*")):
        if path.suffix not in (".h", ".hpp", ".cpp", ".c", ".mm") or not path.is_file():
            continue
        own = path.relative_to(src).parts[0]
        if own not in rank:
            continue
        for number, line in enumerate(path.read_text(encoding="utf-8", errors="replace").splitlines(), 1):
            match = INCLUDE.match(line)
            if match is None or "/" not in match.group(1):
                continue
            target = match.group(1).split("/", 1)[0]
            if target in rank and rank[target] > rank[own]:
                faults.append(f"{path.relative_to(root)}:{number}: {own}/ includes \"{match.group(1)}\", "
                              f"but {target}/ comes after {own}/ in the layer list")

    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) against the layer order: " + ", ".join(layers))
        return 1
    print("Every include under src/ follows the layer order: " + ", ".join(layers))
    return 0


if __name__ == "__main__":
    sys.exit(main())
