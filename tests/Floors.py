#!/usr/bin/env python3
"""The floors of the source tree: an include may name a header of its own folder or of a folder
below it, never one above or beside it; the heart and everything under it include no Qt; the
command line reaches the file services only through the jobs.

Usage: Floors.py SOURCE_DIR. Prints each include that breaks a rule and fails if there is one.
"""
import os
import re
import sys

# What each folder may include besides itself.
BASE = {"base"}
BELOW = {
    "base": set(),
    "files": BASE,
    "codec": BASE,
    "batch": BASE | {"files", "codec"},
    "desk": BASE | {"files", "codec", "batch"},
    "ui": BASE | {"files", "codec", "batch", "desk"},
    "win32": BASE | {"files", "codec", "batch", "desk"},
    "cli": BASE | {"codec", "batch"},
    "app": BASE | {"files", "codec", "batch", "desk", "ui"},
}
TOOLKIT_FREE = {"base", "files", "codec", "batch", "desk"}
INCLUDE = re.compile(r'\s*#\s*include\s+([<"])([^>"]+)[>"]')


def main(root):
    broken = []
    for folder, allowed in BELOW.items():
        for path, _, names in os.walk(os.path.join(root, folder)):
            for name in sorted(names):
                if not name.endswith((".h", ".cpp", ".inc", ".in")):
                    continue
                file = os.path.join(path, name)
                with open(file, encoding="utf-8", errors="replace") as text:
                    for number, line in enumerate(text, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        quote, header = match.groups()
                        top = header.split("/", 1)[0]
                        if quote == '"' and top in BELOW and top != folder and top not in allowed:
                            broken.append(f"{file}:{number}: {folder}/ includes {header}")
                        if folder in TOOLKIT_FREE and quote == "<" and header.startswith("Q"):
                            broken.append(f"{file}:{number}: Qt in {folder}/: {header}")
    for line in broken:
        print(line)
    return 1 if broken else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
