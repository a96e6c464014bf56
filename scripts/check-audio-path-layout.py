#!/usr/bin/env python3
"""Checks that a deliverable lays the audio path's code out in the order of its list, and that its calls
into shared libraries are bound when it is loaded.

usage: check-audio-path-layout.py MODULE ORDER_FILE

ORDER_FILE is cmake/audio-path-order.txt, the functions the first notes after a load run, in the order
the link is to lay them out one after the other (cmake/AudioPathLayout.cmake). The list goes stale when
functions are renamed or removed (they are then missing from MODULE), and the layout is lost when the
link stops reading it (another linker, a dropped option): both pass every other test and only make the
first note-on block slower. Most listed functions must be in MODULE, and most pairs of them that follow
each other in the list must follow each other in MODULE (the next one starting where the previous ends,
up to alignment). A few may lie elsewhere: those of libraries not compiled one section per function,
which the link cannot place.

A module bound lazily (the link lost -z now) looks up each shared-library function on its first call,
and the audio path makes several of those first calls in the block where the first notes start.
"""
import subprocess
import sys

# Least share of listed functions present in the module, and of consecutive pairs laid out in order.
LEAST_PRESENT = 0.9
LEAST_ADJACENT = 0.9
# Most padding between two functions laid out one after the other.
ALIGNMENT = 64


def bound_at_load(module):
    run = subprocess.run(["readelf", "-d", module], capture_output=True, text=True)
    if run.returncode != 0:
        return f"readelf cannot read {module}: {run.stderr.strip()}"
    for line in run.stdout.splitlines():
        words = line.split()
        if "(FLAGS)" in words and "BIND_NOW" in words or "(FLAGS_1)" in words and "NOW" in words:
            return None
    return f"{module} binds its calls into shared libraries lazily, on each function's first call (link it with -z now)"


def check(module, order_file):
    names = [line.strip()[len(".text."):] for line in open(order_file) if line.strip().startswith(".text.")]
    if not names:
        return f"{order_file} lists no functions"
    run = subprocess.run(["nm", "-S", "--defined-only", module], capture_output=True, text=True)
    if run.returncode != 0:
        return f"nm cannot read {module}: {run.stderr.strip()}"
    out = run.stdout
    where = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 4 and parts[2] in "tT":
            where.setdefault(parts[3], (int(parts[0], 16), int(parts[1], 16)))
    present = [n for n in names if n in where]
    if len(present) < LEAST_PRESENT * len(names):
        missing = next(n for n in names if n not in where)
        return f"only {len(present)} of {len(names)} listed functions are in {module} (first missing: {missing}): the list is stale"
    pairs = list(zip(present, present[1:]))
    apart = [(a, b) for a, b in pairs if not 0 <= where[b][0] - (where[a][0] + where[a][1]) < ALIGNMENT]
    if len(pairs) - len(apart) < LEAST_ADJACENT * len(pairs):
        a, b = apart[0]
        return (f"only {len(pairs) - len(apart)} of {len(pairs)} consecutive listed functions are laid out one after"
                f" the other (first apart: {a} at {where[a][0]:#x}, {b} at {where[b][0]:#x}): the order is not applied")
    print(f"{len(present)} of {len(names)} listed functions present, {len(pairs) - len(apart)} of {len(pairs)} pairs in order")
    return None


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    problem = check(sys.argv[1], sys.argv[2]) or bound_at_load(sys.argv[1])
    if problem:
        sys.exit(problem)
