"""The MATLAB build lines of the Octave and MATLAB guide against the CMake
targets: one `mex` line for every command of commands/, and each line names
exactly the sources (after its globs are expanded, from the repository's
root) that the command's target and the libraries it links compile, and
include folders that exist.

Usage: check_matlab_lines.py <repository> <octave.md> <command_sources.txt>"""
import glob
import os
import re
import sys


def main(root, guide, listing):
    expected = {}
    for line in open(listing):
        name, _, sources = line.strip().partition(": ")
        if name:
            expected[name] = set(filter(None, sources.split(";")))
    text = open(guide).read()
    blocks = re.findall(r"```matlab\n(.*?)```", text, re.S)
    lines = [line for block in blocks for line in block.splitlines() if line.startswith("mex ")]
    faults = []
    given = {}
    for line in lines:
        words = line.split()[1:]
        sources, includes = set(), []
        for word in words:
            if word.startswith("-I"):
                includes.append(word[2:])
            elif not word.startswith("-"):
                found = sorted(os.path.relpath(p, root) for p in glob.glob(os.path.join(root, word)))
                if not found:
                    faults.append(f"{word}: no such file")
                sources.update(found)
        commands = [s for s in sources if re.fullmatch(r"commands/dunvel_\w+\.cpp", s)]
        if len(commands) != 1:
            faults.append(f"a line names {len(commands)} commands: {line}")
            continue
        name = os.path.basename(commands[0])[:-4]
        given[name] = sources
        for folder in includes:
            if not os.path.isdir(os.path.join(root, folder)):
                faults.append(f"{name}: -I{folder} is no folder")
    for name in sorted(set(expected) - set(given)):
        faults.append(f"{name} has no line")
    for name in sorted(set(given) - set(expected)):
        faults.append(f"{name} has a line but no CMake target")
    for name in sorted(set(given) & set(expected)):
        missing, extra = expected[name] - given[name], given[name] - expected[name]
        if missing:
            faults.append(f"{name} lacks {sorted(missing)}")
        if extra:
            faults.append(f"{name} compiles what its target does not: {sorted(extra)}")
    if faults:
        print("the MATLAB build lines of " + guide + ":\n  " + "\n  ".join(faults))
        return 1
    print(f"the MATLAB build lines: {len(given)} commands, each with its target's sources")
    return 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
