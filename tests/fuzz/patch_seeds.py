#!/usr/bin/env python3
"""Writes large patch seeds into the folder given, for the patch fuzzer: the seed corpus in the
tree stays small, and inputs of this size are where the reader and the writer once disagreed (a
patch the reader took that its own writer made too long to reopen). Built when the fuzzer runs,
never committed."""
import json
import os
import sys


def patch(extra):
    doc = {
        "format": 3,
        "name": "Large",
        "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
        "connections": [{"from": "osc1", "to": "out"}],
    }
    doc.update(extra)
    return doc


def compact(doc):
    return json.dumps(doc, separators=(",", ":"))


def main(folder):
    os.makedirs(folder, exist_ok=True)
    seeds = {
        # Many short texts: indenting adds more to it than the texts hold.
        "large-tips.json": compact(patch({"tips": ["t" * 20] * 40000})),
        # Many modules and routes, each a small object.
        "large-routes.json": compact(patch({
            "modules": [{"id": "osc%d" % i, "type": "osc", "params": {"pitch": 0.5, "wave": "saw"}} for i in range(2000)]
                       + [{"id": "lfo1", "type": "lfo"}, {"id": "out", "type": "output"}],
            "connections": [{"from": "osc%d" % i, "to": "out"} for i in range(2000)],
            "modulations": [{"from": "lfo1", "to": "osc%d.pitch" % (i % 2000), "amount": 0.1} for i in range(6000)],
        })),
        # Numbers given short and written long, past the size where the written form is checked.
        "large-numbers.json": compact(patch({"extra": "@"})).replace('"@"', "[" + ",".join(["[" + ",".join(["1E5"] * 100000) + "]"] * 6) + "]"),
    }
    for name, text in seeds.items():
        with open(os.path.join(folder, name), "w", encoding="utf-8") as f:
            f.write(text)


if __name__ == "__main__":
    main(sys.argv[1])
