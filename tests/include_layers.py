#!/usr/bin/env python3
"""The folders of vorpex include only downwards.

Each folder has a layer; a file may include files of its own folder and of
folders in lower layers, never of its own layer's other folders or of a layer
above (so the only include circles left are inside one folder). The throughput
engine and the cluster meet at one named seam in each direction. Unit tests and
fuzz targets are held to the same order. Every folder must have a layer, so a
new one is placed on purpose.

Usage: include_layers.py <source root>   (the folder holding vorpex/ and platform/)
"""

import os
import re
import sys

# Bottom up: the floor, the clock, the leaf subsystems, the reports, the
# single-stream tests, the throughput engine, the cluster, run control on top.
LAYERS = [
    ["platform", "base"],
    ["clock"],
    ["patterns", "libbif", "telemetry"],
    ["report"],
    ["single"],
    ["throughput"],
    ["cluster"],
    ["control"],
]
# The seam between the throughput engine and the cluster: the launch of a
# run's streams and the stream's own side of the barrier and reports switch on
# the stream host, and only they call into the cluster.
SEAMS = {
    ("vorpex/throughput/stream_launch.cpp", "cluster/cluster.h"),
    ("vorpex/throughput/stream_side.cpp", "cluster/cluster.h"),
}
# From the other side, the cluster reaches the engine only through the status
# table (a stream's flag and result, the stop) and the phase table (a test
# number's workload).
ENGINE_DOORS = {"throughput/status_table.h", "throughput/phases.h"}
LAYER_OF = {folder: level for level, folders in enumerate(LAYERS) for folder in folders}

INCLUDE = re.compile(r'^\s*#\s*include\s+"(([^"/]+)/[^"]+)"')


def source_files(root):
    for top in ("vorpex", "platform"):
        for directory, _, names in os.walk(os.path.join(root, top)):
            for name in sorted(names):
                if name.endswith((".h", ".cpp")):
                    yield os.path.join(directory, name)


def folder_of(root, path):
    parts = os.path.relpath(path, root).split(os.sep)
    return parts[0] if parts[0] == "platform" else parts[1]


def faults(root):
    found = []
    for path in source_files(root):
        source = folder_of(root, path)
        if source not in LAYER_OF:
            found.append(f"{path}: folder {source} has no layer in {__file__}")
            continue
        with open(path, encoding="utf-8") as stream:
            for number, line in enumerate(stream, 1):
                match = INCLUDE.match(line)
                if not match or match.group(2) == source:
                    continue
                if (os.path.relpath(path, root), match.group(1)) in SEAMS:
                    continue
                target = match.group(2)
                if source == "cluster" and target == "throughput":
                    if match.group(1) not in ENGINE_DOORS:
                        found.append(f"{path}:{number}: the cluster reaches the engine only "
                                     f"through {' and '.join(sorted(ENGINE_DOORS))}, "
                                     f"not {match.group(1)}")
                    continue
                if LAYER_OF.get(target, len(LAYERS)) >= LAYER_OF[source]:
                    found.append(f"{path}:{number}: {source}/ may not include {match.group(1)}")
    return found


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    found = faults(sys.argv[1])
    for fault in found:
        print(fault)
    if not any(True for _ in source_files(sys.argv[1])):
        sys.exit("no source files found")
    sys.exit(1 if found else 0)


if __name__ == "__main__":
    main()
