#!/usr/bin/python3
"""Checks that every #include goes down the declared layers.

The library's folders (src/) are layered in src/layers.txt and the
emulator's (sim/) in sim/layers.txt, from the ground up: a file may include
headers of its own folder and of folders listed above it (lower layers),
never of a folder listed after it. The command line (tools/) and jitter
tolerance (jtol/) are clients of the installed headers: they include nothing
of src/. The emulator checks the library and shares none of its code.

Prints one line per fault, naming the file and line, and exits 1 if any.
"""
import os
import re
import sys

INCLUDE = re.compile(r'\s*#\s*include\s+"([^"]+)"')
SOURCES = (".h", ".hpp", ".cpp", ".cc", ".c", ".inc")


def read_layers(path):
    """The folder names of a layers file in order; '#' starts a comment."""
    layers = []
    with open(path) as f:
        for line in f:
            name = line.split("#", 1)[0].strip()
            if name:
                layers.append(name)
    return layers


def includes_under(root):
    """(file relative to root, line number, included path) for every file under root."""
    for directory, _, files in os.walk(root):
        for name in sorted(files):
            if not name.endswith(SOURCES):
                continue
            path = os.path.join(directory, name)
            with open(path, errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if match:
                        yield os.path.relpath(path, root), number, match.group(1)


def check_layered(tree, top, faults):
    """The includes of tree/top against top/layers.txt."""
    root = os.path.join(tree, top)
    layers = read_layers(os.path.join(root, "layers.txt"))
    rank = {name: i for i, name in enumerate(layers)}
    folders = sorted(d for d in os.listdir(root) if os.path.isdir(os.path.join(root, d)))
    for folder in folders:
        if folder not in rank and any(f.endswith(SOURCES) for _, _, fs in os.walk(os.path.join(root, folder)) for f in fs):
            faults.append(f"{top}/{folder}: a folder of code that {top}/layers.txt does not place")
    edges = {}
    for relative, number, included in includes_under(root):
        parts = relative.split(os.sep)
        if len(parts) < 2:
            continue  # a file at the top of the tree sits above every layer
        own, target = parts[0], included.split("/")[0]
        if "/" not in included or target not in rank or own not in rank or target == own:
            continue
        edges.setdefault(own, set()).add(target)
        if rank[target] > rank[own]:
            faults.append(f"{top}/{relative}:{number}: {own} includes {included} of {target}, a layer above it")
    for cycle in folder_cycles(edges):
        faults.append(f"{top}: folders include each other in a cycle: {' -> '.join(cycle)}")


def folder_cycles(edges):
    """Each cycle of the folder graph once, as a closed path."""
    cycles, done = [], set()

    def walk(node, path):
        for nxt in sorted(edges.get(node, ())):
            if nxt in path:
                cycle = path[path.index(nxt):] + [nxt]
                key = frozenset(cycle)
                if key not in done:
                    done.add(key)
                    cycles.append(cycle)
            elif nxt not in finished:
                walk(nxt, path + [nxt])
        finished.add(node)

    finished = set()
    for start in sorted(edges):
        if start not in finished:
            walk(start, [start])
    return cycles


def check_clients(tree, top, faults, forbidden):
    """A client of the library's installed headers: nothing of src/."""
    root = os.path.join(tree, top)
    if not os.path.isdir(root):
        return
    for relative, number, included in includes_under(root):
        if os.path.exists(os.path.join(root, os.path.dirname(relative), included)) or os.path.exists(
                os.path.join(root, included)):
            continue  # its own file
        if included.split("/")[0] in forbidden:
            faults.append(f"{top}/{relative}:{number}: includes {included} of the library's inside")


def check(tree):
    faults = []
    check_layered(tree, "src", faults)
    if os.path.exists(os.path.join(tree, "sim", "layers.txt")):
        check_layered(tree, "sim", faults)
    inside = set(read_layers(os.path.join(tree, "src", "layers.txt")))
    for client in ("tools", "jtol", "sim"):
        check_clients(tree, client, faults, inside)
    return faults


def main(argv):
    tree = argv[1] if len(argv) > 1 else os.getcwd()
    faults = check(tree)
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers")
        return 1
    print("every include goes down the layers")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
