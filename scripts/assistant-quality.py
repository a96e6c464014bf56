#!/usr/bin/env python3
"""Measures how well the assistant understands requests, on the program's own bank and vocabulary.

Runs every case of a request corpus on each given factory sound through the evaluation program
(marlin_assistant_eval), then checks the last step of each case against the edit the case
expects. Prints, per category and language, the share of requests understood (not refused as not
understood: a specific refusal such as "There is no delay in this patch." counts as understood) and
the share that made the expected edit, and the time per request.

    scripts/assistant-quality.py --eval build/bench/marlin_assistant_eval \
        --corpus tests/data/assistant/requests.jsonl --sounds warm_pad,acid_bass,poly_keys \
        [--results out.jsonl] [--failures]

Corpus lines: {"id", "category", "lang": "en"|"fr", "steps": [setup..., request], "expect": {...},
"sound": <stem, optional: run once, on that sound only, whichever --sounds are listed>}. The expectation compares the patch before the last step
with the patch after it; its members (all must hold). A refusal saying the patch already is as
asked ("Sync is already on.") counts as correct:
    quality: "<name>|<name>" the change was one of these qualities' recipes or direction moves
    any: [{...}, {...}]      one of the expectations holds
    up / down: ["type.param"] a parameter of a module of that type ("*" any type) went up / down;
                              a top-level path ("master_gain_db", "voice.glide_ms") works too, and
                              "macro.<id or name>" is a macro knob's position; a
                              parameter the patch leaves out stands at its catalogue default
    moved: ["type.param"]     that parameter changed either way
                              (in up, down and moved, "a.x|b.y" means either of them)
    set: {"type.param": v}    that parameter now has the value (numbers within 1 %)
    present: ["type"]         the patch changed and now holds a module of that type
    added / removed: ["type"] one more / fewer module of that type
    kept: ["type"]            as many modules of that type as before
    more / less: ["type"]     a module of that type was added / removed or one of its settings moved
                              up / down
    before: ["a", "b"]        the first effect of type a comes before the first of type b
    routes: true              a modulation route or macro target was added
    changed: true|false       the patch changed / did not
    loaded: true              the patch is the patch as loaded
    refused: true             the request was refused, or left the patch alone (the right answer; also
                              as one of "any", where an honest refusal is as good as the edit)
    reply: "<text>"           the reply starts with this text (a refusal's own sentence)
"""

import argparse
import collections
import json
import re
import statistics
import subprocess
import sys


def modules_of(patch):
    found = []
    for m in patch.get("modules", []) or []:
        found.append(m)
    for m in patch.get("fx", []) or []:
        found.append(m)
    for send in patch.get("sends", []) or []:
        for m in send.get("fx", []) or []:
            found.append(m)
    return found


def param_value(module, name):
    value = (module.get("params") or {}).get(name)
    if isinstance(value, dict):
        value = value.get("value")
    return value


def path_values(patch, spec):
    """Values of a parameter spec, keyed by module id (or the path for top-level members)."""
    if spec.startswith("macro."):
        # A macro knob by its id or its name: its position.
        key = spec.split(".", 1)[1]
        for macro in patch.get("macros", []) or []:
            if key in (macro.get("id"), macro.get("name")):
                return {spec: macro.get("value")}
        return {spec: None}
    if spec.startswith("send."):
        # A send's own setting, "send.level_db" (or "send.<id or *>.level_db"), keyed by the send's id.
        parts = spec.split(".")
        param, which = parts[-1], (parts[1] if len(parts) == 3 else "*")
        return {s.get("id"): s.get(param) for s in patch.get("sends", []) or [] if which in ("*", s.get("id"))}
    if "." not in spec or spec.split(".")[0] in ("voice",):
        node = patch
        for key in spec.split("."):
            node = node.get(key) if isinstance(node, dict) else None
        return {spec: node}
    kind, param = spec.split(".", 1)
    found = {}
    for m in modules_of(patch):
        if kind == "*" or m.get("type") == kind:
            value = param_value(m, param)
            found[m.get("id")] = DEFAULTS.get(m.get("type"), {}).get(param) if value is None else value
    return found


# Each module kind's parameter defaults, read from the evaluation program: a parameter the patch
# leaves out stands at its default.
DEFAULTS = {}


def numeric(v):
    return isinstance(v, (int, float)) and not isinstance(v, bool)


def moved(before, after, spec, way):
    if "|" in spec:
        return any(moved(before, after, one, way) for one in spec.split("|"))
    b, a = path_values(before, spec), path_values(after, spec)
    for key, new in a.items():
        old = b.get(key)
        if way == "up" and numeric(new) and new > (old if numeric(old) else 0.0) + 1e-9:
            return True
        if way == "down" and numeric(new) and new < (old if numeric(old) else 0.0) - 1e-9:
            return True
        if way == "any" and new != old:
            return True
    return False


def count(patch, kind):
    return sum(1 for m in modules_of(patch) if m.get("type") == kind)


def type_moved(before, after, kind, way):
    if way == "up" and count(after, kind) > count(before, kind):
        return True
    if way == "down" and count(after, kind) < count(before, kind):
        return True
    old = {m.get("id"): m for m in modules_of(before) if m.get("type") == kind}
    for m in modules_of(after):
        if m.get("type") != kind or m.get("id") not in old:
            continue
        for name in (m.get("params") or {}):
            n, o = param_value(m, name), param_value(old[m["id"]], name)
            if numeric(n) and numeric(o) and ((way == "up" and n > o) or (way == "down" and n < o)):
                return True
    return False


def effect_order(patch, kind):
    for i, m in enumerate(patch.get("fx", []) or []):
        if m.get("type") == kind:
            return i
    return None


def routes_of(patch):
    routes = len(patch.get("modulations", []) or [])
    for macro in patch.get("macros", []) or []:
        routes += len(macro.get("targets", []) or []) + 1
    return routes


def check(expect, step, before, after, loaded):
    """The list of failed expectations (empty: the expected edit happened)."""
    failed = []
    record = step.get("record") or {}
    if step.get("outcome") == 2 and re.search(r"\balready\b", step.get("reply", ""), re.I) and before == after:
        return []  # "Sync is already on.", "... it is already clean.": the asked state holds
    if "reply" in expect and not step.get("reply", "").startswith(expect["reply"]):
        return ["reply %r, not %r..." % (step.get("reply", ""), expect["reply"])]
    if expect.get("refused"):
        return [] if step.get("outcome") == 2 or before == after else ["not refused"]
    if "any" in expect:
        tried = [check(one, step, before, after, loaded) for one in expect["any"]]
        if not any(not t for t in tried):
            failed.append(" or ".join("; ".join(t) for t in tried))
    if "quality" in expect:
        made = record.get("quality") or (record.get("name") if record.get("name") != "command" else "")
        if made not in expect["quality"].split("|"):
            failed.append("quality %r, not %r" % (made, expect["quality"]))
    for way in ("up", "down"):
        for spec in expect.get(way, []):
            if not moved(before, after, spec, way):
                failed.append("%s not %s" % (spec, way))
    for spec in expect.get("moved", []):
        if not moved(before, after, spec, "any"):
            failed.append("%s not moved" % spec)
    for spec, want in (expect.get("set") or {}).items():
        values = [v for v in path_values(after, spec).values() if v is not None]
        ok = any((numeric(v) and numeric(want) and abs(v - want) <= abs(want) * 0.01 + 1e-9) or v == want
                 for v in values)
        if not ok:
            failed.append("%s is %r, not %r" % (spec, values, want))
    for kind in expect.get("present", []):
        if count(after, kind) == 0 or before == after:
            failed.append("no changed patch with a %s" % kind)
    for kind in expect.get("added", []):
        if count(after, kind) <= count(before, kind):
            failed.append("no %s added" % kind)
    for kind in expect.get("removed", []):
        if count(after, kind) >= count(before, kind):
            failed.append("no %s removed" % kind)
    for kind in expect.get("kept", []):
        if count(after, kind) != count(before, kind):
            failed.append("%s count changed" % kind)
    for kind in expect.get("more", []):
        if not type_moved(before, after, kind, "up"):
            failed.append("no more %s" % kind)
    for kind in expect.get("less", []):
        if not type_moved(before, after, kind, "down"):
            failed.append("no less %s" % kind)
    if "before" in expect:
        first, second = (effect_order(after, k) for k in expect["before"])
        if first is None or second is None or first > second:
            failed.append("%s not before %s" % tuple(expect["before"]))
    if expect.get("routes") and routes_of(after) <= routes_of(before):
        failed.append("no route added")
    if "changed" in expect and (before != after) != expect["changed"]:
        failed.append("patch changed" if before != after else "patch unchanged")
    if expect.get("loaded") and after != loaded:
        failed.append("not the patch as loaded")
    return failed


# Replies that say the request was not understood at all (a specific refusal, such as "There is no
# delay in this patch.", shows the request was understood).
NOT_UNDERSTOOD = ("Not a change MARLIN can make", "Not a change MARLIN knows how to make", "MARLIN does not answer questions",
                  "was not understood", "More or less of what?")


def understood_step(step):
    return step["outcome"] != 2 or not any(marker in step.get("reply", "") for marker in NOT_UNDERSTOOD)


def run_eval(binary, cases):
    text = "".join(json.dumps(c) + "\n" for c in cases)
    done = subprocess.run([binary, "-"], input=text.encode(), stdout=subprocess.PIPE, check=True)
    return [json.loads(line) for line in done.stdout.decode().splitlines() if line.strip()]


def percent(n, d):
    return "%5.1f" % (100.0 * n / d) if d else "    -"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--eval", default="build/bench/marlin_assistant_eval")
    parser.add_argument("--corpus", default="tests/data/assistant/requests.jsonl")
    parser.add_argument("--sounds", default="warm_pad,acid_bass,poly_keys,square_lead,arp_pluck")
    parser.add_argument("--defaults-from", help="the evaluation program that lists the parameter defaults "
                        "(default: --eval; for comparing with an older build)")
    parser.add_argument("--results", help="also write the evaluation program's output here")
    parser.add_argument("--failures", action="store_true", help="list every failed case")
    args = parser.parse_args()

    DEFAULTS.update(json.loads(subprocess.run([args.defaults_from or args.eval, "--defaults"], stdout=subprocess.PIPE, check=True).stdout))
    corpus = [json.loads(l) for l in open(args.corpus, encoding="utf-8") if l.strip()]
    cases = []
    for sound in args.sounds.split(","):
        for entry in corpus:
            if entry.get("sound"):
                continue
            cases.append({"sound": sound, "steps": entry["steps"], "id": entry["id"]})
    # A case written for one sound runs once, on that sound, whichever sounds are listed.
    for entry in corpus:
        if entry.get("sound"):
            cases.append({"sound": entry["sound"], "steps": entry["steps"], "id": entry["id"]})
    results = run_eval(args.eval, cases)
    if args.results:
        with open(args.results, "w", encoding="utf-8") as out:
            for r in results:
                out.write(json.dumps(r) + "\n")

    by_id = {e["id"]: e for e in corpus}
    table = collections.defaultdict(lambda: [0, 0, 0, 0])
    times = []
    failures = []
    for r in results:
        entry = by_id[r["case"]["id"]]
        if r.get("error"):
            failures.append((r.get("sound"), entry, r["error"], ""))
            continue
        steps = r["steps"]
        for s in steps:
            times.append(s["ms"])
        last = steps[-1]
        before = json.loads(steps[-2]["patch"] if len(steps) > 1 else r["loaded"])
        after = json.loads(last["patch"])
        loaded = json.loads(r["loaded"])
        may_refuse = entry["expect"].get("refused") or any(a.get("refused") for a in entry["expect"].get("any", []))
        understood = understood_step(last) or bool(may_refuse)
        failed = check(entry["expect"], last, before, after, loaded) if understood else ["not understood"]
        for key in ((entry["category"], entry["lang"]), ("all", entry["lang"]), ("all", "all")):
            row = table[key]
            row[0] += 1
            row[1] += understood
            row[2] += not failed
            row[3] += last["outcome"] != 2
        if failed:
            failures.append((r["sound"], entry, "; ".join(failed), last["reply"]))

    print("%-16s %-4s %6s %12s %11s %9s" % ("category", "lang", "cases", "not refused%", "understood%", "correct%"))
    for (category, lang), (n, u, c, a) in sorted(table.items(), key=lambda kv: (kv[0][0] == "all", kv[0])):
        print("%-16s %-4s %6d %12s %11s %9s" % (category, lang, n, percent(a, n), percent(u, n), percent(c, n)))
    if times:
        times.sort()
        print("\nrequests timed: %d  median %.1f ms  90th %.1f ms  worst %.1f ms  over 500 ms: %d"
              % (len(times), statistics.median(times), times[int(0.9 * (len(times) - 1))], times[-1],
                 sum(1 for t in times if t > 500.0)))
    if args.failures:
        print("\nfailures:")
        for sound, entry, why, reply in failures:
            print("  [%s] %s %s: %s -- %s | %s" % (entry["category"], sound, entry["id"], " / ".join(entry["steps"]), why, reply))
    return 0


if __name__ == "__main__":
    sys.exit(main())
