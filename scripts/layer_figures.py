#!/usr/bin/env python3
"""The layer figures of modhost and the module host library: the folders' include graph, its
floors (folders in a cycle count as one floor), the arrows that run back up (folder-to-folder
includes inside a cycle), the longest file and the longest function.

    scripts/layer_figures.py [ROOT]
"""
import os
import re
import subprocess
import sys

root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), ".."))
FOLDERS = ("host", "tools/modhost")
INCLUDE = re.compile(r'^#include "([^"]+)"', re.M)


def sources():
    for top in FOLDERS:
        for folder, _, names in os.walk(os.path.join(root, top)):
            for name in names:
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(folder, name), root)


def folder_of(path):
    return os.path.dirname(path)


def graph(files):
    edges = {}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as text:
            for target in INCLUDE.findall(text.read()):
                if not target.startswith(FOLDERS):
                    continue
                a, b = folder_of(path), folder_of(target)
                if a != b:
                    edges.setdefault(a, {}).setdefault(b, []).append((path, target))
    return edges


def components(nodes, edges):
    """Tarjan's strongly connected components."""
    index, low, stack, on, result = {}, {}, [], set(), []

    def visit(v):
        index[v] = low[v] = len(index)
        stack.append(v)
        on.add(v)
        for w in edges.get(v, {}):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            part = set()
            while True:
                w = stack.pop()
                on.discard(w)
                part.add(w)
                if w == v:
                    break
            result.append(part)

    for v in sorted(nodes):
        if v not in index:
            visit(v)
    return result


def longest_function(files):
    """The longest function definition, as universal ctags reads the sources."""
    listing = subprocess.run(["ctags", "--languages=C++", "--kinds-C++=f", "--fields=+ne", "-f", "-"]
                             + [f for f in files if f.endswith(".cpp")], cwd=root,
                             capture_output=True, text=True, check=True).stdout
    best = (0, "", "")
    for line in listing.splitlines():
        fields = line.split("\t")
        extra = dict(f.split(":", 1) for f in fields[3:] if ":" in f)
        if "line" in extra and "end" in extra:
            length = int(extra["end"]) - int(extra["line"]) + 1
            if length > best[0]:
                best = (length, fields[1], fields[0])
    return best


def main():
    files = sorted(sources())
    edges = graph(files)
    nodes = {folder_of(f) for f in files} | {b for a in edges for b in edges[a]}
    parts = components(nodes, edges)
    part_of = {v: n for n, part in enumerate(parts) for v in part}
    # Floors: the longest chain of includes between the cycles' condensation.
    depth = {}

    def floor(n):
        if n not in depth:
            below = {part_of[b] for a in parts[n] for b in edges.get(a, {}) if part_of[b] != n}
            depth[n] = 1 + max((floor(m) for m in below), default=0)
        return depth[n]

    floors = max(floor(n) for n in range(len(parts)))
    back = [(a, b, len(edges[a][b])) for a in sorted(edges) for b in sorted(edges[a]) if part_of[a] == part_of[b]]
    # The arrows back up are the fewer-include direction of each pair of folders in one cycle.
    print(f"folders: {len(nodes)}, floors: {floors}")
    for part in parts:
        if len(part) > 1:
            print("folders on one floor through a cycle: " + ", ".join(sorted(part)))
    print(f"folder-to-folder include arrows inside cycles: {len(back)}"
          f" ({sum(n for _, _, n in back)} include lines)")
    for a, b, n in back:
        print(f"  {a} -> {b}: {n}")
    tools = [f for f in files if f.startswith("tools/modhost")]
    sizes = sorted((sum(1 for _ in open(os.path.join(root, f), encoding="utf-8")), f) for f in tools)
    print(f"longest file: {sizes[-1][1]} ({sizes[-1][0]} lines)")
    length, path, head = longest_function(tools)
    print(f"longest function: {path}: {head} ({length} lines)")


main()
