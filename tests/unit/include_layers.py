#!/usr/bin/env python3
"""Checks that every include of the product's sources runs down the layers, never up.

The layers and their files are listed below, lowest first; docs/design.md explains them. A file may
include files of its own layer and of the layers its entry names. Folders still hold more than one
layer (container/ has the format rules and the container stages), so the layers are lists of files.
A new source file belongs to a layer before this test passes. Usage: include_layers.py SOURCE_ROOT
"""
import fnmatch
import os
import re
import sys

# (layer, the files in it, the layers it may include besides its own)
LAYERS = [
    ("format", ["lz/*", "container/records.h", "container/names.*", "container/signature.cpp",
                "container/trailer.*", "container/crc32.*", "container/record.*",
                "container/signed_image.*", "container/pe_layout.h", "container/stub_mark.h", "container/posix_start.h", "resources/messages.h", "resources/messages.def", "launcher/text.h"], []),
    ("platform", ["launcher/platform/*"], ["format"]),
    ("run state", ["launcher/launcher.h"], ["format", "platform"]),
    ("stages", ["container/container.h", "container/locate.cpp", "container/extract.cpp", "workarea/*"],
     ["format", "platform", "run state"]),
    ("spine", ["launcher/run.cpp", "launcher/report.cpp", "launcher/entry.cpp"],
     ["format", "platform", "run state", "stages"]),
    ("builder", ["builder/*"], ["format"]),
    ("build tools", ["resources/icon/*"], []),
]
PRODUCT_FOLDERS = ["lz", "container", "workarea", "launcher", "resources", "builder"]
SOURCE_SUFFIXES = (".c", ".cpp", ".h", ".def")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.M)


def layer_of(path):
    found = [name for name, patterns, _ in LAYERS if any(fnmatch.fnmatch(path, p) for p in patterns)]
    return found[0] if len(found) == 1 else None if not found else "more than one: " + ", ".join(found)


def resolve(root, including, target):
    """The repository path an include names: beside the including file first, then from the root;
    None for system and generated headers."""
    for base in (os.path.dirname(including), ""):
        path = os.path.normpath(os.path.join(base, target))
        if os.path.isfile(os.path.join(root, path)):
            return path
    return None


def product_sources(root):
    for folder in PRODUCT_FOLDERS:
        for here, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(here, name), root)


def violations(root):
    allowed = {name: set(below) | {name} for name, _, below in LAYERS}
    faults = []
    for path in sorted(product_sources(root)):
        layer = layer_of(path)
        if layer is None or layer.startswith("more than one"):
            faults.append(f"{path}: in {layer or 'no layer'}; list it in one layer of tests/unit/include_layers.py")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            text = f.read()
        for target in INCLUDE.findall(text):
            included = resolve(root, path, target)
            if included is None:
                continue
            other = layer_of(included)
            if other not in allowed[layer]:
                faults.append(f"{path} ({layer}) includes {included} ({other or 'no layer'})")
    return faults


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    faults = violations(root)
    for fault in faults:
        print(fault)
    if not any(True for _ in product_sources(root)):
        print(f"no product sources under {root}")
        return 1
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
