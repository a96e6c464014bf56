#!/usr/bin/env python3
"""Writes resources/commands/real_words.txt: common English words that the typo corrector
must leave alone.

The words come from the SCOWL lists of Debian's "scowl" package (sizes 10 and 20, the most
common English and American words). A word is left out when the assistant already knows it.
A word within the corrector's reach of a word the assistant knows would stop the corrector from
fixing a slip that happens to spell it ("relay" for "delay"), so such near words are kept only
when they are among the most common words (size 10), which people type on purpose far more often
than they mistype a vocabulary word into them ("write" is not a slip for "white", nor "tight" for
"eight"); they are written in a block of their own after a marker line. A few common words that
are also the usual misspelling of a music word ("base" for "bass") are left out all the same.

No common-English list holds the names of instruments or the sound words players type ("a real
clavinet", "too much ding"), yet a player means them as typed: turned into the vocabulary word a
slip away ("clarinet", "ring") they ask for another sound. They are kept, near or not, in a block
of their own.

    apt-get install scowl
    python3 scripts/make-real-words.py

The build does not run this script; run it again after the vocabulary changes.
"""
import json
import pathlib
import re
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parent.parent
COMMANDS = ROOT / "resources" / "commands"
SCOWL = pathlib.Path("/usr/share/dict/scowl")
LISTS = ["english-words.10", "american-words.10", "english-words.20", "american-words.20"]
MOST_COMMON = ["english-words.10", "american-words.10"]
NEAR_MARKER = "# Common words kept although a slip away from a vocabulary word:"
# Common words that are more often a slip for a music word than meant as themselves.
SLIPS = {"base", "bases", "basis"}
# Words the corrector knows without the language files (music words it is built with).
BUILT_IN = ("melody melodie sequence sequencer pattern bassline riff motif scale scales gamme major minor majeur "
            "mineur dorian phrygian lydian mixolydian pentatonic harmonic blues chromatic dorien phrygien lydien "
            "mixolydien pentatonique harmonique chromatique tempo bpm slower faster speed slow half double "
            "ralentis accelere cable cables unconnected connected")
# Instruments and sound words a player types on purpose, which the SCOWL common lists lack.
SOUND_WORDS = ("clavinet clavinets clav clavs harpsichord clavichord celesta celeste glockenspiel glock xylophone "
               "vibraphone marimba kalimba mbira dulcimer zither harp harps harmonium accordion harmonica melodica "
               "mellotron wurlitzer wurly rhodes hammond theremin sitar koto banjo ukulele mandolin oboe bassoon "
               "cello viola tuba trombone saxophone trumpet cornet flugelhorn piccolo ocarina bagpipes didgeridoo "
               "timpani tabla conga congas bongo bongos cajon cowbell tambourine shaker gong gongs cymbal cymbals "
               "ding dings dinging plink plinks plinky plonk plonky "
               "tinkle twang twangs twangy boing thump thumps thumpy thud thuds whomp womp zap zaps zappy "
               "bloop bloops blip blips chirp chirps chirpy chime chimes chiming donk chug chuggy zing zingy")
SOUND_MARKER = "# Instruments and sound words, kept although a slip away from a vocabulary word:"
PROSE = re.compile(r"why|about|explain|tip")


def fold(text):
    text = unicodedata.normalize("NFKD", text.lower())
    return "".join(c for c in text if not unicodedata.combining(c))


def words_of(text):
    return [w for w in re.split(r"[^a-z0-9]+", fold(text.replace("_", " "))) if w]


def is_prose(name):
    return bool(PROSE.search(name)) or name == "message"


def collect(value, out):
    if isinstance(value, str):
        out.update(words_of(value))
    elif isinstance(value, list):
        for item in value:
            collect(item, out)
    elif isinstance(value, dict):
        for name, item in value.items():
            if is_prose(name):
                continue
            out.update(words_of(name))
            collect(item, out)


def catalogue_words():
    pattern = re.compile(r'\b(?:number|wholeNumber|frequency|logTime|choice|toggleOn|toggleOff|kind)\s*\(\s*"([a-z_0-9]+)"')
    found = set()
    for source in (ROOT / "src" / "patch").glob("Catalogue*.cpp"):
        for ident in pattern.findall(source.read_text(encoding="utf-8")):
            found.update(words_of(ident))
    return found


def distance(a, b, limit):
    """Optimal string alignment distance, or limit + 1 once it is certain to exceed limit."""
    if abs(len(a) - len(b)) > limit:
        return limit + 1
    prev2, prev = None, list(range(len(b) + 1))
    for i in range(1, len(a) + 1):
        cur = [i] + [0] * len(b)
        for j in range(1, len(b) + 1):
            cost = 0 if a[i - 1] == b[j - 1] else 1
            cur[j] = min(prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + cost)
            if i > 1 and j > 1 and a[i - 1] == b[j - 2] and a[i - 2] == b[j - 1]:
                cur[j] = min(cur[j], prev2[j - 2] + 1)
        if min(cur) > limit:
            return limit + 1
        prev2, prev = prev, cur
    return prev[-1]


def within_reach(word, target):
    """True when the corrector could turn word into target (the rule it applies to unknown words)."""
    reach = 1 if len(word) < 6 else 2
    d = distance(word, target, reach)
    return d <= reach and (d < 2 or word[0] == target[0])


def main():
    known = set()
    for name in ("language.json", "marlin.json"):
        collect(json.loads((COMMANDS / name).read_text(encoding="utf-8")), known)
    known.update(catalogue_words())
    known.update(BUILT_IN.split())

    candidates = set()
    most_common = set()
    for name in LISTS:
        path = SCOWL / name
        if not path.exists():
            sys.exit(f"{path} is missing: apt-get install scowl")
        for line in path.read_text(encoding="latin-1").split():
            if re.fullmatch(r"[a-z]{4,}", line):
                candidates.add(line)
                if name in MOST_COMMON:
                    most_common.add(line)

    targets = sorted(w for w in known if len(w) >= 3 and not w.isdigit())
    kept, near = [], []
    for word in sorted(candidates):
        if word in known or word in SLIPS:
            continue
        if any(within_reach(word, t) for t in targets if abs(len(t) - len(word)) <= 2):
            if word in most_common:
                near.append(word)
            continue
        kept.append(word)

    lines = ["# Common English words the typo corrector leaves alone.",
             "# Written by scripts/make-real-words.py from Debian's SCOWL lists (sizes 10 and 20);",
             "# words the assistant knows, and less common words one slip away from them, are left out."]
    for i in range(0, len(kept), 12):
        lines.append(" ".join(kept[i:i + 12]))
    lines.append(NEAR_MARKER)
    for i in range(0, len(near), 12):
        lines.append(" ".join(near[i:i + 12]))
    sound = sorted(w for w in set(SOUND_WORDS.split())
                   if len(w) >= 4 and w not in known and w not in kept and w not in near)
    lines.append(SOUND_MARKER)
    for i in range(0, len(sound), 12):
        lines.append(" ".join(sound[i:i + 12]))
    (COMMANDS / "real_words.txt").write_text("\n".join(lines) + "\n", encoding="utf-8")
    print(f"{len(kept)} real words, {len(near)} common near words and {len(sound)} sound words from {len(candidates)} candidates; "
          f"{len(known)} known words")


if __name__ == "__main__":
    main()
