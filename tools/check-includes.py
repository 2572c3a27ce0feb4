#!/usr/bin/env python3
"""Fails on an include that breaks the folders' ladder (docs/architecture.md).

Each folder of the program may include its own headers and those of the
folders listed for it; a folder never includes one above it. A platform
file's name ends in _linux, _x11, _posix or _windows and has a shared header
of its stem beside it, unless it is a program of its own (platform/ keeps its
implementations in folders).
Window classes and tests carry no #ifdef Q_OS_...: CMake chooses the files.
"""
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent

ALLOWED = {
    "resources": {"resources"},
    "platform": {"platform"},
    "widgets": {"widgets", "platform", "resources"},
    "hotkeys": {"hotkeys", "platform", "resources"},
    "service": {"service", "platform", "resources"},
    "game": {"game", "platform", "resources"},
    "settings": {"settings", "platform", "resources", "widgets", "hotkeys", "game", "service"},
    "app": {"app", "platform", "resources", "widgets", "hotkeys", "game", "service", "settings"},
    "hooklib": {"hooklib"},
}
# The key table and the hook protocol, compiled into the hook modules too.
HOOK_SHARED = {
    "hotkeys/hotkeyprotocol.h",
    "hotkeys/layoutkeys.h",
    "hotkeys/virtualkeycodes.h",
    "hotkeys/virtualkeys.h",
}
PLATFORMS = ("linux", "x11", "posix", "windows")
NO_OS_SWITCH = ("app", "settings", "widgets", "service", "game", "tests")
SOURCE = (".cpp", ".h", ".c")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
OS_SWITCH = re.compile(r"^\s*#\s*(?:if|ifdef|ifndef|elif)\b.*\bQ_OS_", re.M)


def problems():
    for path in sorted(ROOT.rglob("*")):
        if path.suffix not in SOURCE or not path.is_file():
            continue
        relative = path.relative_to(ROOT)
        top = relative.parts[0]
        if top.startswith("build") or top.startswith("."):
            continue
        text = path.read_text(encoding="utf-8", errors="replace")
        if top in NO_OS_SWITCH:
            for match in OS_SWITCH.finditer(text):
                line = text.count("\n", 0, match.start()) + 1
                yield f"{relative}:{line}: an #if on Q_OS_: let CMake choose a platform file"
        if top not in ALLOWED:
            continue
        for match in INCLUDE.finditer(text):
            included = match.group(1)
            line = text.count("\n", 0, match.start()) + 1
            if "/" not in included:
                # The same folder's header, a generated form or moc file.
                continue
            folder = included.split("/")[0]
            if folder in ALLOWED[top] or (top == "hooklib" and included in HOOK_SHARED):
                continue
            yield f"{relative}:{line}: {top}/ may not include {included}"
        stem, _, suffix = path.stem.rpartition("_")
        if stem and suffix in PLATFORMS and path.suffix == ".cpp" and top != "platform":
            # A program of its own (the log relay) implements no header.
            if not (path.parent / f"{stem}.h").is_file() and not re.search(r"^int main\(", text, re.M):
                yield f"{relative}: a platform file without its shared header {stem}.h beside it"


def main():
    found = list(problems())
    for problem in found:
        print(problem)
    if found:
        print(f"check-includes: {len(found)} include(s) break the rules of docs/architecture.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
