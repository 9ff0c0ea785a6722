#!/usr/bin/env python3
"""guide_files.py GUIDE.md FOLDER: writes the files a guide holds whole into FOLDER.

A fenced code block whose info string names a file (```cpp file=my_module.cpp) is part of that
file; the blocks of one file, in the order of the page, are the whole file. Blocks without a
file name are fragments and are left out. Fails when the page names no file, or a name leaves
the folder.
"""
import os
import re
import sys

FENCE = re.compile(r"^```\s*(\S*)(.*)$")
FILE = re.compile(r"(?:^|\s)file=(\S+)")


def files_of(lines):
    files = {}
    name = None
    inside = False
    for number, line in enumerate(lines, 1):
        fence = FENCE.match(line.rstrip("\n"))
        if not inside and fence:
            inside = True
            found = FILE.search(fence.group(2))
            name = found.group(1) if found else None
            if name is not None and (os.path.isabs(name) or ".." in name.split("/")):
                sys.exit("guide_files.py: line %d: the file %s leaves the folder" % (number, name))
            if name is not None and name in files:
                files[name].append("\n")
            elif name is not None:
                files[name] = []
        elif inside and line.rstrip("\n") == "```":
            inside = False
            name = None
        elif inside and name is not None:
            files[name].append(line)
    if inside:
        sys.exit("guide_files.py: a code block is not closed")
    return files


def main():
    if len(sys.argv) != 3:
        sys.exit("usage: guide_files.py GUIDE.md FOLDER")
    with open(sys.argv[1], encoding="utf-8") as guide:
        files = files_of(guide.readlines())
    if not files:
        sys.exit("guide_files.py: %s names no file in its code blocks" % sys.argv[1])
    for name, lines in files.items():
        path = os.path.join(sys.argv[2], name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.writelines(lines)
        print("%s: %d lines" % (path, len(lines)))


if __name__ == "__main__":
    main()
