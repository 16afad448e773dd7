#!/usr/bin/env python3
"""Fails when a C++ file of the checkout drifts from .clang-format; lists the files that do.

    scripts/check_format.py [checkout]     (--fix rewrites them instead)

The formatter's output differs between major versions, so the one the house style was set
with (14, Debian 12's) is preferred when several are installed.
"""
import os
import shutil
import subprocess
import sys

SUFFIXES = (".cpp", ".h")
SKIP_DIRS = {"build", ".git"}


def sources(root):
    try:
        out = subprocess.run(["git", "-C", root, "ls-files", "-z", "--", "*.cpp", "*.h"],
                             capture_output=True, check=True).stdout
        return sorted(p for p in out.decode().split("\0") if p)
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if d not in SKIP_DIRS]
            found += [os.path.relpath(os.path.join(top, f), root) for f in files if f.endswith(SUFFIXES)]
        return sorted(found)


def main():
    args = [a for a in sys.argv[1:] if a != "--fix"]
    fix = "--fix" in sys.argv[1:]
    root = os.path.abspath(args[0] if args else os.path.join(os.path.dirname(__file__), ".."))
    tool = shutil.which("clang-format-14") or shutil.which("clang-format")
    if tool is None:
        print("clang-format is not installed (scripts/setup.sh installs it)")
        return 1
    files = [rel for rel in sources(root) if os.path.isfile(os.path.join(root, rel))]
    if fix:
        subprocess.run([tool, "-i", "--style=file", *files], cwd=root, check=True)
        return 0
    # One run over every file: it names each file that would change.
    run = subprocess.run([tool, "--dry-run", "--style=file", *files], cwd=root, capture_output=True, text=True)
    drifted = sorted({line.split(":", 1)[0] for line in run.stderr.splitlines() if ": warning: code should be" in line})
    if run.returncode != 0 and not drifted:
        print(run.stderr)
        return 1
    if drifted:
        print(f"{len(drifted)} file(s) differ from .clang-format; run scripts/check_format.py --fix:")
        for rel in drifted:
            print("  " + rel)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
