#!/usr/bin/env python3
"""Writes MARLIN's factory bank: resources/bank/*.json, aliases.json and directions.json.

Run once after editing a sound; the JSON output is what the build seals, so the build itself
never needs Python. Each sound is written out below by hand; the small builder only keeps the
repeated bookkeeping (ids, cables, the amplifier, the bank record) out of the way.

    python3 scripts/make-bank.py              # writes the bank
    python3 scripts/make-bank.py --trim FILE  # folds measured levels into TRIM, then run it again

Levels: the FactoryBank test prints one "[bank level] <sound> level <dB> ..." line per sound (24 kHz
renders of the preview phrase). Save that output to FILE, fold it in with --trim and rewrite the
bank; each sound then lands on BANK_LEVEL (plus its BIAS).
"""

import json
import math
import os
import re
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BANK = os.path.join(ROOT, "resources", "bank")

# Level trims in dB, measured from the preview renders so that every sound plays at the bank level.
TRIM = {
    "acid_bass": 2.7,
    "acoustic_pluck": 9.0,
    "air_pad": -20.1,
    "arp_pluck": 3.5,
    "berlin_seq": -3.9,
    "boom_808": -2.9,
    "bowed_cello": 3.0,
    "brass_section": -3.4,
    "chip_lead": -4.3,
    "choir_pad": -5.4,
    "chord_arp": 8.1,
    "chord_stab": 7.2,
    "church_bell": -9.8,
    "church_organ": -16.7,
    "closed_hats": 9.7,
    "comb_drone": -12.5,
    "deep_kick": -2.5,
    "digital_pluck": 1.0,
    "drawbar_organ": -8.0,
    "evolving_pad": -2.7,
    "fm_bass": -1.7,
    "fm_bell": -11.6,
    "funky_clav": -8.0,
    "gated_pad": -0.4,
    "glass_bells": -7.9,
    "glass_pad": 3.2,
    "growl_bass": -4.8,
    "hand_clap": 8.4,
    "laser_zap": 7.3,
    "lofi_keys": -3.6,
    "marimba": 5.6,
    "membrane_tom": -12.3,
    "metal_cowbell": -3.5,
    "metal_drone": -14.8,
    "music_box": -4.3,
    "noise_riser": -5.7,
    "nylon_pluck": 9.2,
    "ocean_waves": 2.5,
    "pan_pipes": -1.7,
    "perc_organ": -7.1,
    "pipe_flute": -1.8,
    "poly_keys": -5.1,
    "punch_kick": 1.6,
    "rain_texture": -0.2,
    "reed_clarinet": -1.4,
    "reese_bass": -1.8,
    "ring_bells": -0.5,
    "ring_lead": 2.7,
    "rubber_bass": -2.7,
    "screamer_lead": 6.4,
    "shape_pulse": -7.8,
    "shimmer_pad": -14.6,
    "snare_crack": 11.8,
    "soft_horn": -4.3,
    "soft_pluck": 0.3,
    "solo_violin": 4.2,
    "square_lead": -7.5,
    "step_seq_bass": 8.9,
    "string_ensemble": -9.1,
    "sub_bass": -5.9,
    "supersaw_lead": -2.6,
    "sync_lead": -1.4,
    "tine_keys": -6.8,
    "trance_gate_arp": 5.0,
    "vibraphone": -4.2,
    "vocal_lead": 12.1,
    "warm_pad": -12.7,
    "whistle_lead": -7.6,
    "wind_sweep": -12.1,
    "wobble_bass": 1.8,
}

BANK_LEVEL = -20.0

# The level checks render at 24 kHz; these sounds measure that many dB lower at 48 kHz, so their
# 24 kHz target is raised to match the bank where they are really played.
BIAS = {"hand_clap": 0.5, "snare_crack": 1.0, "solo_violin": -1.0, "rain_texture": -0.7, "laser_zap": -0.5}

DIRECTIONS = [
    ("brighter", "Brighter", ["brighter", "more bright", "open the filter", "more treble", "more sparkle"]),
    ("darker", "Darker", ["darker", "more muffled", "warmer", "close the filter", "duller"]),
    ("more_aggressive", "More aggressive", ["more aggressive", "harder", "dirtier", "more bite", "grittier"]),
    ("softer", "Softer", ["softer", "gentler", "smoother", "mellower", "not so harsh"]),
    ("punchier", "Punchier", ["punchier", "snappier", "faster attack", "more punch", "tighter"]),
    ("slower_attack", "Slower attack", ["slower attack", "fade in", "softer start", "swell in", "slow attack"]),
    ("shorter", "Shorter", ["shorter", "shorter release", "less sustain", "more staccato", "shorter decay"]),
    ("longer", "Longer", ["longer", "more sustain", "longer release", "let it ring", "longer decay"]),
    ("wetter", "Wetter", ["wetter", "more reverb", "more space", "more echo", "more ambience"]),
    ("drier", "Drier", ["drier", "dry", "closer", "less reverb", "in your face"]),
    ("wider", "Wider", ["wider", "more stereo", "spread it out", "bigger stereo image", "more width"]),
    ("narrower", "Narrower", ["narrower", "more mono", "less stereo", "centred", "focused"]),
    ("more_movement", "More movement", ["more movement", "more motion", "more modulation", "more wobble", "evolving"]),
    ("static", "Static", ["static", "steady", "still", "no wobble", "less movement"]),
    ("deeper", "Deeper", ["deeper", "more bass", "heavier", "more low end", "fuller"]),
    ("lighter", "Lighter", ["lighter", "thinner", "airier", "less low end", "less bass"]),
    ("more_resonant", "More resonant", ["more resonant", "more resonance", "squelchier", "more peak", "more whistle"]),
    ("less_resonant", "Less resonant", ["less resonant", "less resonance", "smoother filter", "less squelch", "tamer filter"]),
]
DIRECTION_PHRASES = {n: p for n, _, p in DIRECTIONS}

WHY = {
    "brighter": "Opens the tone: more of the upper harmonics come through.",
    "darker": "Closes the tone down so the sound sits warmer and further back.",
    "more_aggressive": "Pushes the drive and the edge so the sound bites harder.",
    "softer": "Takes the edge off: less drive, a rounder tone.",
    "punchier": "A faster, snappier start with a tighter body.",
    "slower_attack": "Lets each note swell in instead of starting at once.",
    "shorter": "Shortens the notes' decay and release.",
    "longer": "Lets the notes ring and release for longer.",
    "wetter": "More of the room and echo around the sound.",
    "drier": "Pulls the reverb and echo back so the sound is close and dry.",
    "wider": "Spreads the voices across the stereo field.",
    "narrower": "Gathers the sound towards the centre.",
    "more_movement": "Deeper, livelier modulation so the sound keeps moving.",
    "static": "Holds the modulation still for a steady tone.",
    "deeper": "More weight and low end under the sound.",
    "lighter": "Less weight underneath: a thinner, airier sound.",
    "more_resonant": "Raises the filter's resonance for a sharper peak.",
    "less_resonant": "Lowers the filter's resonance for a smoother tone.",
}

ALL = []


class Sound:
    def __init__(self, file, name, family, style, root, desc, tags, summary, bpm=120, bars=2):
        self.file = file
        self.doc = {
            "format": 3,
            "name": name,
            "summary": summary,
            "voice": {},
            "modules": [],
            "connections": [],
            "modulations": [],
            "macros": [],
            "fx": [],
            "sends": [],
            "master_gain_db": 0.0,
            "tips": [],
            "preview": {"style": style, "root": root, "bpm": bpm, "bars": bars},
            "bank": {"description": desc, "tags": tags, "family": family, "directions": []},
        }
        self.aliases = []
        ALL.append(self)

    # --- graph -----------------------------------------------------------
    def m(self, module_id, kind, **params):
        self.doc["modules"].append({"id": module_id, "type": kind, "params": params})
        return self

    def c(self, a, b):
        self.doc["connections"].append({"from": a, "to": b})
        return self

    def mod(self, a, b, amount):
        self.doc["modulations"].append({"from": a, "to": b, "amount": amount})
        return self

    def amp(self, sources, attack=5, decay=300, sustain=0.7, release=300, velocity=0.3, curve=0.5, level=-6, pan=0):
        """Envelope, amplifier and output; every source in `sources` is cabled into the amplifier."""
        self.m("aenv", "env", attack=attack, decay=decay, sustain=sustain, release=release, velocity=velocity, curve=curve)
        self.m("amp", "vca", gain=0)
        self.m("out", "output", level=level, pan=pan)
        for s in sources:
            self.c(s, "amp")
        self.c("amp", "out")
        self.mod("aenv", "amp.gain", 1)
        return self

    def macro(self, key, name, value, routes, wheel=False, why=""):
        """Macro ids follow the host's macro parameters (macro1 ... macro8); `key` only documents the intent."""
        id = "macro%d" % (len(self.doc["macros"]) + 1)
        entry = {"id": id, "name": name, "value": value}
        if wheel:
            entry["wheel"] = True
        if why:
            entry["why"] = why
        self.doc["macros"].append(entry)
        for target, amount in routes:
            self.mod(id, target, amount)
        return self

    def fx(self, module_id, kind, **params):
        self.doc["fx"].append({"id": module_id, "type": kind, "params": params})
        return self

    def send(self, id, level, chain, duck=0.0):
        self.doc["sends"].append({"id": id, "level_db": level, "duck": duck,
                                  "fx": [{"id": i, "type": t, "params": p} for i, t, p in chain]})
        return self

    def reverb_send(self, level=-10, size=0.55, type="hall", damping=0.5, predelay=20, duck=0.0, id="room"):
        return self.send(id, level, [(id + "_verb", "reverb", {"type": type, "size": size, "damping": damping,
                                                               "predelay": predelay, "mix": 1.0})], duck)

    def delay_send(self, level=-12, division="1/8 D", feedback=0.35, tone=5000, id="echo"):
        return self.send(id, level, [(id + "_delay", "delay", {"sync": True, "division": division,
                                                              "feedback": feedback, "mix": 1.0, "tone": tone})])

    def voice(self, **v):
        self.doc["voice"].update(v)
        return self

    def gain(self, db):
        self.doc["master_gain_db"] = db
        return self

    def tip(self, text):
        self.doc["tips"].append(text)
        return self

    def alias(self, *names):
        self.aliases.extend(names)
        return self

    # --- bank record -----------------------------------------------------
    def d(self, name, *changes, why=None, phrases=None):
        assert name in DIRECTION_PHRASES, name
        self.doc["bank"]["directions"].append({
            "name": name,
            "why": why or WHY[name],
            "phrases": phrases or DIRECTION_PHRASES[name][:3],
            "changes": [{"target": t, "to": v} for t, v in changes],
        })
        return self

    def write(self):
        doc = json.loads(json.dumps(self.doc))
        if not doc["sends"]:
            del doc["sends"]
        if not doc["fx"]:
            del doc["fx"]
        if not doc["tips"]:
            del doc["tips"]
        if not doc["voice"]:
            del doc["voice"]
        gain = round(doc["master_gain_db"] + TRIM.get(self.file, 0.0), 1)
        # Keep the master level near 0 dB so a player has room both ways: when the master chain is
        # linear, the part beyond +-6 dB moves into the voice's output level, which sounds the same.
        nonlinear = any(m["type"] in ("drive", "compressor", "multiband") for m in doc.get("fx", []))
        master = max(-6.0, min(6.0, gain))
        if nonlinear and doc.get("sends"):
            master = gain  # the sends tap before the master chain: only the master level keeps their balance
        elif nonlinear:
            # The last drive or compressor's own output gain takes the excess: all after it is linear.
            last = [m for m in doc["fx"] if m["type"] in ("drive", "compressor", "multiband")][-1]
            key, low, high = {"compressor": ("makeup", 0.0, 24.0), "drive": ("output", -24.0, 12.0),
                              "multiband": ("output", -24.0, 24.0)}[last["type"]]
            current = last["params"].get(key, 0.0)
            moved = max(low, min(high, current + gain - master))
            last["params"][key] = round(moved, 1)
            master = gain - (moved - current)
        out = next(m for m in doc["modules"] if m["type"] == "output")
        out_level = out["params"].get("level", 0.0) + (0.0 if nonlinear else gain - master)
        if out_level > 12.0 or out_level < -60.0:
            clamped = max(-60.0, min(12.0, out_level))
            master += out_level - clamped
            out_level = clamped
        out["params"]["level"] = round(out_level, 1)
        doc["master_gain_db"] = round(max(-24.0, min(12.0, master)), 1)
        n = len(doc["bank"]["directions"])
        assert 3 <= n <= 6, (self.file, n)
        with open(os.path.join(BANK, self.file + ".json"), "w", encoding="utf-8") as f:
            json.dump(doc, f, indent=2, ensure_ascii=False)
            f.write("\n")


def S(*args, **kw):
    return Sound(*args, **kw)


# =====================================================================================
# Basses
# =====================================================================================

(S("sub_bass", "Sub Bass", "bass", "bass", "C2",
   "A round, clean sub bass: a sine with a whisper of triangle an octave up, tight and centred for the low end of a mix.",
   ["bass", "sub", "clean", "deep", "mono"], "Pure sine sub with a touch of harmonics.")
 .voice(mode="legato", polyphony=1, glide_ms=40)
 .m("sub", "osc", wave="sine", level=0.8)
 .m("harm", "osc", wave="triangle", octave=1, level=0.12)
 .m("filt", "filter", mode="lp12", cutoff=400, resonance=0.1, keytrack=0.5)
 .c("sub", "filt").c("harm", "filt")
 .amp(["filt"], attack=3, decay=200, sustain=0.9, release=90, velocity=0.2)
 .macro("weight", "Weight", 0.3, [("harm.level", 0.4), ("filt.cutoff", 1.5)])
 .macro("tail", "Tail", 0.2, [("aenv.release", 2.0)], why="Longer tails between notes.")
 .fx("tone", "eq", lowcut=25, low_freq=70, low_gain=2, highcut=2500)
 .d("brighter", ("filt.cutoff", 1200), ("harm.level", 0.3))
 .d("darker", ("filt.cutoff", 180), ("harm.level", 0.03))
 .d("shorter", ("aenv.sustain", 0.3), ("aenv.decay", 120))
 .d("longer", ("aenv.release", 400))
 .d("deeper", ("tone.low_gain", 5), ("harm.level", 0.05))
 .alias("sub", "808 sub", "sine bass"))

(S("acid_bass", "Acid Bass", "bass", "seq", "C2",
   "A squelchy acid line: a saw through a resonant acid filter with an accented envelope and slides, driven hard.",
   ["bass", "acid", "303", "squelch", "resonant", "techno"], "The classic squelching acid line.", bpm=128)
 .voice(mode="legato", polyphony=1, glide_ms=60)
 .m("saw", "osc", wave="saw", level=0.8)
 .m("filt", "filter", mode="lp24", character="acid", cutoff=320, resonance=0.72, drive=6, keytrack=0.3)
 .m("fenv", "env", attack=0, decay=180, sustain=0.05, release=80, velocity=0.8, curve=0.7)
 .m("dist", "drive", mode="asym", drive=10, mix=0.6, output=-4)
 .c("saw", "filt").c("filt", "dist")
 .mod("fenv", "filt.cutoff", 3.2)
 .amp(["dist"], attack=1, decay=250, sustain=0.8, release=50, velocity=0.4)
 .macro("cutoff", "Cutoff", 0.4, [("filt.cutoff", 2.5)])
 .macro("squelch", "Squelch", 0.5, [("filt.resonance", 0.35), ("fenv.decay", 1.5)])
 .macro("grit", "Grit", 0.3, [("dist.drive", 20), ("dist.mix", 0.4)])
 .delay_send(level=-14, division="1/8 D", feedback=0.3)
 .d("brighter", ("filt.cutoff", 800))
 .d("darker", ("filt.cutoff", 140))
 .d("more_resonant", ("filt.resonance", 0.9))
 .d("less_resonant", ("filt.resonance", 0.35))
 .d("more_aggressive", ("dist.drive", 30), ("dist.mix", 1.0))
 .d("softer", ("dist.mix", 0.1), ("filt.drive", 0))
 .alias("303", "acid line", "tb bass", "squelchy bass"))

(S("fm_bass", "FM Bass", "bass", "bass", "C2",
   "A punchy FM bass: a sine phase-modulated by its octave, with a fast modulation envelope for a woody, slapped attack.",
   ["bass", "fm", "punchy", "digital", "slap"], "Two-operator FM with a plucked modulation envelope.")
 .voice(mode="mono", polyphony=1)
 .m("mod", "osc", wave="sine", octave=1, level=1.0)
 .m("car", "osc", wave="sine", fm_depth=1.2, level=0.8)
 .m("menv", "env", attack=0, decay=160, sustain=0.15, release=80, velocity=0.6)
 .m("filt", "filter", mode="lp12", cutoff=3000, resonance=0.1)
 .c("mod", "car.fm").c("car", "filt")
 .mod("menv", "car.fm_depth", 3.0)
 .amp(["filt"], attack=1, decay=400, sustain=0.6, release=70)
 .macro("bite", "Bite", 0.4, [("car.fm_depth", 2.0)])
 .macro("decay", "Decay", 0.5, [("menv.decay", 1.5)])
 .fx("glue", "compressor", threshold=-20, ratio=3, attack=15, release=120, makeup=2)
 .d("brighter", ("car.fm_depth", 2.5))
 .d("darker", ("car.fm_depth", 0.4), ("filt.cutoff", 900))
 .d("punchier", ("menv.decay", 90), ("aenv.attack", 0))
 .d("longer", ("menv.decay", 400), ("aenv.decay", 900), ("aenv.sustain", 0.85), ("aenv.release", 300))
 .d("more_aggressive", ("menv.sustain", 0.45), ("glue.ratio", 6))
 .alias("dx bass", "slap bass", "fm slap"))

(S("reese_bass", "Reese Bass", "bass", "bass", "C2",
   "A dark, moving reese: two detuned unison saws beating against each other, low-passed and slowly swept, for drum and bass.",
   ["bass", "reese", "dnb", "detuned", "dark", "moving"], "Detuned saw stack with a slow filter sweep.", bpm=172, bars=2)
 .voice(mode="legato", polyphony=1, glide_ms=30)
 .m("saw1", "osc", wave="saw", unison=3, detune=18, spread=0.3, level=0.6)
 .m("saw2", "osc", wave="saw", fine=-14, unison=2, detune=22, spread=0.3, level=0.6)
 .m("filt", "filter", mode="lp24", cutoff=700, resonance=0.25, drive=4)
 .m("sweep", "lfo", shape="triangle", rate=0.25, retrig=False)
 .m("grit", "drive", mode="soft", drive=9, mix=0.5)
 .c("saw1", "filt").c("saw2", "filt").c("filt", "grit")
 .mod("sweep", "filt.cutoff", 0.8)
 .amp(["grit"], attack=4, decay=300, sustain=0.9, release=120)
 .macro("motion", "Motion", 0.5, [("sweep.rate", 1.0), ("filt.cutoff", 0.8)])
 .macro("detune", "Detune", 0.4, [("saw1.detune", 30), ("saw2.detune", 30)])
 .fx("width", "stereo")
 .fx("tone", "eq", lowcut=30, mid_freq=300, mid_gain=-2)
 .d("brighter", ("filt.cutoff", 1600))
 .d("darker", ("filt.cutoff", 320))
 .d("more_movement", ("mod.sweep>filt.cutoff", 1.8), ("sweep.rate", 0.5))
 .d("static", ("mod.sweep>filt.cutoff", 0.1))
 .d("more_aggressive", ("grit.drive", 20), ("grit.mix", 0.9))
 .alias("reese", "dnb bass", "neuro bass"))

(S("wobble_bass", "Wobble Bass", "bass", "bass", "C2",
   "A dubstep wobble: a growling wavetable swept by a tempo-synced LFO through the filter and the table position.",
   ["bass", "wobble", "dubstep", "growl", "lfo", "wavetable"], "Tempo-synced wobble through filter and table.", bpm=140)
 .voice(mode="legato", polyphony=1, glide_ms=50)
 .m("wt", "wavetable", table="Growl Fold Saw", position=0.3, unison=2, detune=12, level=0.7)
 .m("wob", "lfo", shape="sine", sync=True, division="1/8", retrig=True, unipolar=True)
 .m("filt", "filter", mode="lp24", cutoff=250, resonance=0.45, drive=6)
 .c("wt", "filt")
 .mod("wob", "filt.cutoff", 4.0)
 .mod("wob", "wt.position", 0.5)
 .amp(["filt"], attack=2, decay=300, sustain=0.9, release=80)
 .macro("depth", "Wobble", 0.6, [("filt.cutoff", 1.5)])
 .macro("table", "Growl", 0.3, [("wt.position", 0.5)])
 .fx("crush", "drive", mode="soft", drive=6, mix=0.5)
 .fx("glue", "compressor", threshold=-22, ratio=4, attack=8, release=100, makeup=3)
 .d("more_movement", ("wob.division", "1/16"), ("mod.wob>filt.cutoff", 5.0))
 .d("static", ("mod.wob>filt.cutoff", 0.5), ("mod.wob>wt.position", 0.05))
 .d("more_resonant", ("filt.resonance", 0.75))
 .d("less_resonant", ("filt.resonance", 0.15))
 .d("more_aggressive", ("crush.drive", 18), ("crush.mix", 0.9))
 .alias("dubstep bass", "wub", "wobble"))

(S("rubber_bass", "Rubber Bass", "bass", "bass", "C2",
   "A bouncy, rubbery synth bass: a narrow pulse with a quick filter pluck and a soft sub underneath, funky and tight.",
   ["bass", "funk", "pulse", "bouncy", "plucky"], "Narrow pulse with a plucked filter and a sub.")
 .voice(mode="mono", polyphony=1, glide_ms=15)
 .m("pulse", "osc", wave="square", pw=0.3, level=0.6)
 .m("sub", "osc", wave="sine", octave=-1, level=0.5)
 .m("filt", "filter", mode="lp24", cutoff=280, resonance=0.35, keytrack=0.4)
 .m("fenv", "env", attack=0, decay=140, sustain=0.1, release=60, velocity=0.5)
 .c("pulse", "filt").c("sub", "filt")
 .mod("fenv", "filt.cutoff", 3.5)
 .amp(["filt"], attack=1, decay=220, sustain=0.5, release=60)
 .macro("snap", "Snap", 0.5, [("fenv.decay", -1.5), ("filt.resonance", 0.2)])
 .macro("width", "Pulse width", 0.3, [("pulse.pw", 0.3)])
 .d("brighter", ("filt.cutoff", 700))
 .d("darker", ("filt.cutoff", 150))
 .d("punchier", ("fenv.decay", 80), ("aenv.decay", 150))
 .d("longer", ("aenv.sustain", 0.8), ("fenv.decay", 300))
 .d("deeper", ("sub.level", 0.8))
 .d("lighter", ("sub.level", 0.15))
 .alias("funk bass", "synth bass", "pluck bass"))

(S("boom_808", "Boom 808", "bass", "bass", "C2",
   "A long 808 boom: a sine that drops in pitch at the hit and rings out, lightly saturated so it reads on small speakers.",
   ["bass", "808", "trap", "boom", "sub", "hip hop"], "Pitch-dropping sine with saturation.", bpm=140)
 .voice(mode="mono", polyphony=1, glide_ms=70)
 .m("body", "osc", wave="sine", level=0.9, phase="reset")
 .m("penv", "env", attack=0, decay=70, sustain=0, release=40, curve=0.8)
 .m("sat", "drive", mode="asym", drive=8, mix=0.7, output=-3)
 .c("body", "sat")
 .mod("penv", "body.pitch", 14)
 .amp(["sat"], attack=0, decay=1400, sustain=0.0, release=300, velocity=0.3)
 .macro("boom", "Boom", 0.4, [("aenv.decay", 1.2)])
 .macro("dirt", "Dirt", 0.3, [("sat.drive", 14)])
 .fx("tone", "peq", on1=True, type1="low cut 48", freq1=28)
 .d("longer", ("aenv.decay", 3000))
 .d("shorter", ("aenv.decay", 500))
 .d("more_aggressive", ("sat.drive", 24), ("sat.mix", 1.0))
 .d("softer", ("sat.mix", 0.15))
 .d("punchier", ("mod.penv>body.pitch", 24), ("penv.decay", 40))
 .alias("808", "trap bass", "808 bass"))

(S("growl_bass", "Growl Bass", "bass", "bass", "C2",
   "A snarling, folded wavetable bass with an envelope-swept formant filter: mid-range growl for bass music.",
   ["bass", "growl", "wavetable", "formant", "aggressive"], "Folded wavetable through a vowel filter.", bpm=150)
 .voice(mode="legato", polyphony=1, glide_ms=40)
 .m("wt", "wavetable", table="Growl Snarl", position=0.2, warp="fold", warp_amount=0.3, level=0.7)
 .m("wenv", "env", attack=0, decay=350, sustain=0.3, release=100)
 .m("vox", "filter", mode="formant", cutoff=900, resonance=0.5, vowel=0.2)
 .m("sub", "osc", wave="sine", octave=-1, level=0.4)
 .c("wt", "vox")
 .mod("wenv", "wt.warp_amount", 0.5)
 .mod("wenv", "vox.vowel", 0.6)
 .amp(["vox", "sub"], attack=1, decay=300, sustain=0.85, release=90)
 .macro("snarl", "Snarl", 0.4, [("wt.position", 0.6), ("wt.warp_amount", 0.4)])
 .macro("vowel", "Vowel", 0.3, [("vox.vowel", 0.6)])
 .fx("band", "multiband", depth=0.5, output=1)
 .d("more_aggressive", ("wt.warp_amount", 0.8), ("band.depth", 0.9))
 .d("softer", ("wt.warp_amount", 0.05), ("vox.resonance", 0.2))
 .d("more_movement", ("mod.wenv>vox.vowel", 1.0), ("wenv.decay", 600))
 .d("deeper", ("sub.level", 0.8))
 .d("lighter", ("sub.level", 0.1))
 .alias("growl", "riddim bass", "talking bass"))


# =====================================================================================
# Leads
# =====================================================================================

(S("supersaw_lead", "Supersaw Lead", "lead", "melody", "C4",
   "A huge, bright supersaw lead: seven detuned saws spread wide with an octave layer, echo and a big hall for trance and festival melodies.",
   ["lead", "supersaw", "trance", "bright", "big", "detuned", "wide"], "Seven-voice supersaw with an octave layer, echo and hall.", bpm=128)
 .voice(mode="poly", polyphony=8, glide_ms=0, spread=0.4)
 .m("saws", "osc", wave="saw", unison=7, detune=28, spread=0.9, level=0.55)
 .m("top", "osc", wave="saw", octave=1, unison=3, detune=18, spread=0.7, level=0.22)
 .m("filt", "filter", mode="lp12", cutoff=1800, resonance=0.15, keytrack=0.3)
 .m("fenv", "env", attack=2, decay=500, sustain=0.5, release=300)
 .m("vib", "lfo", shape="sine", rate=5.2, fade_in=600)
 .c("saws", "filt").c("top", "filt")
 .mod("fenv", "filt.cutoff", 1.2)
 .mod("vib", "saws.pitch", 0.12)
 .amp(["filt"], attack=4, decay=400, sustain=0.85, release=260, velocity=0.2)
 .macro("bright", "Bright", 0.5, [("filt.cutoff", 1.6)])
 .macro("detune", "Detune", 0.5, [("saws.detune", 30), ("top.detune", 20)])
 .macro("space", "Space", 0.5, [("fxverb.mix", 0.3)])
 .fx("chor", "chorus", rate=0.4, depth=0.25, mix=0.3, width=1.4)
 .fx("fxverb", "reverb", type="hall", size=0.6, damping=0.45, predelay=30, mix=0.2)
 .delay_send(level=-13, division="1/8 D", feedback=0.4)
 .d("brighter", ("filt.cutoff", 6000), ("top.level", 0.32))
 .d("darker", ("filt.cutoff", 900))
 .d("wetter", ("fxverb.mix", 0.45), ("send.echo.level_db", -7))
 .d("drier", ("fxverb.mix", 0.05), ("send.echo.level_db", -30))
 .d("wider", ("saws.spread", 1.0), ("chor.width", 2.0))
 .d("narrower", ("saws.spread", 0.2), ("chor.width", 0.3), ("voice.spread", 0))
 .alias("supersaw", "trance lead", "hoover lead", "default lead"))

(S("square_lead", "Square Lead", "lead", "melody", "C4",
   "A hollow, woody square lead with pulse-width modulation, delayed vibrato and a legato glide: a classic mono synth solo voice.",
   ["lead", "square", "pwm", "mono", "glide", "retro"], "PWM square solo voice with glide.")
 .voice(mode="legato", polyphony=1, glide_ms=90)
 .m("sq", "osc", wave="square", pw=0.5, level=0.7)
 .m("pwm", "lfo", shape="triangle", rate=0.7, retrig=False)
 .m("vib", "lfo", shape="sine", rate=5.5, fade_in=500)
 .m("filt", "filter", mode="lp24", cutoff=2600, resonance=0.2, keytrack=0.5)
 .c("sq", "filt")
 .mod("pwm", "sq.pw", 0.25)
 .mod("vib", "sq.pitch", 0.15)
 .amp(["filt"], attack=6, decay=300, sustain=0.9, release=180)
 .macro("vibrato", "Vibrato rate", 0.0, [("vib.rate", 1.0), ("vib.fade_in", -2.0)], wheel=True)
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 2.0)])
 .delay_send(level=-15, division="1/4", feedback=0.3)
 .reverb_send(level=-14, size=0.4, type="plate")
 .d("brighter", ("filt.cutoff", 6000))
 .d("darker", ("filt.cutoff", 1000))
 .d("more_movement", ("mod.pwm>sq.pw", 0.4), ("mod.vib>sq.pitch", 0.35))
 .d("static", ("mod.pwm>sq.pw", 0.02), ("mod.vib>sq.pitch", 0.0))
 .d("wetter", ("send.room.level_db", -6), ("send.echo.level_db", -8))
 .alias("pwm lead", "mono lead", "solo synth"))

(S("sync_lead", "Sync Lead", "lead", "melody", "C4",
   "A tearing hard-sync lead: a saw slaved to a hidden oscillator, its pitch swept by an envelope for that screaming vintage solo.",
   ["lead", "sync", "hard sync", "screaming", "vintage"], "Hard-sync sweep lead.")
 .voice(mode="legato", polyphony=1, glide_ms=40)
 .m("master", "osc", wave="sine", level=0.7)
 .m("slave", "osc", wave="saw", pitch=12, level=0.7)
 .m("senv", "env", attack=0, decay=450, sustain=0.2, release=200)
 .m("filt", "filter", mode="lp12", cutoff=5000, resonance=0.1)
 .c("master", "slave.sync").c("slave", "filt")
 .mod("senv", "slave.pitch", 14)
 .amp(["filt"], attack=2, decay=300, sustain=0.85, release=150)
 .macro("sweep", "Sweep", 0.5, [("slave.pitch", 14)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("edge", "drive", mode="soft", drive=4, mix=0.5)
 .delay_send(level=-16, division="1/8 D", feedback=0.35)
 .d("brighter", ("filt.cutoff", 10000), ("slave.pitch", 20))
 .d("darker", ("filt.cutoff", 1800))
 .d("more_aggressive", ("edge.drive", 16), ("edge.mix", 1.0))
 .d("more_movement", ("mod.senv>slave.pitch", 24), ("senv.decay", 900))
 .d("static", ("mod.senv>slave.pitch", 0))
 .alias("hard sync lead", "sync sweep", "screamer"))

(S("screamer_lead", "Screamer Lead", "lead", "melody", "C4",
   "A hot, overdriven saw lead: hard clipping before a resonant filter, like a guitar solo through a fuzz box.",
   ["lead", "distorted", "fuzz", "overdrive", "rock", "aggressive"], "Fuzzed saw through a resonant filter.")
 .voice(mode="legato", polyphony=1, glide_ms=30)
 .m("saw", "osc", wave="saw", unison=2, detune=8, level=0.7)
 .m("fuzz", "drive", mode="hard", drive=22, mix=1.0, output=-10)
 .m("filt", "filter", mode="lp24", cutoff=3200, resonance=0.45, keytrack=0.3)
 .m("vib", "lfo", shape="sine", rate=6, fade_in=400)
 .c("saw", "fuzz").c("fuzz", "filt")
 .mod("vib", "saw.pitch", 0.25)
 .amp(["filt"], attack=3, decay=400, sustain=0.9, release=220)
 .macro("fuzz", "Fuzz", 0.4, [("fuzz.drive", 16)])
 .macro("wah", "Wah", 0.4, [("filt.cutoff", 2.0), ("filt.resonance", 0.3)], wheel=True)
 .fx("cab", "eq", lowcut=120, mid_freq=1800, mid_gain=3, highcut=7000)
 .reverb_send(level=-14, size=0.35, type="plate")
 .d("more_aggressive", ("fuzz.drive", 36))
 .d("softer", ("fuzz.drive", 6), ("filt.cutoff", 1800))
 .d("brighter", ("filt.cutoff", 6500))
 .d("darker", ("filt.cutoff", 1300))
 .d("more_resonant", ("filt.resonance", 0.75))
 .d("less_resonant", ("filt.resonance", 0.1))
 .alias("fuzz lead", "guitar lead", "distorted lead"))

(S("whistle_lead", "Whistle Lead", "lead", "melody", "C5",
   "A pure, breathy whistle: a sine with band noise that follows the note, soft vibrato and a little air, for gentle folk melodies.",
   ["lead", "whistle", "breathy", "pure", "sine", "soft"], "Sine whistle with breath noise.")
 .voice(mode="legato", polyphony=1, glide_ms=60)
 .m("tone", "osc", wave="sine", level=0.7)
 .m("air", "noise", color="band", tone=2000, width=0.6, keytrack=1.0, follow=0.7, level=0.25)
 .m("vib", "lfo", shape="sine", rate=5.0, fade_in=350)
 .m("filt", "filter", mode="lp12", cutoff=6000, resonance=0.05)
 .c("tone", "filt").c("air", "filt")
 .mod("vib", "tone.pitch", 0.2)
 .amp(["filt"], attack=40, decay=300, sustain=0.85, release=160, velocity=0.4)
 .macro("breath", "Breath", 0.4, [("air.level", 0.4)])
 .macro("vibrato", "Vibrato rate", 0.3, [("vib.rate", 1.0), ("vib.fade_in", -2.0)], wheel=True)
 .reverb_send(level=-10, size=0.6, type="hall")
 .d("brighter", ("filt.cutoff", 12000))
 .d("darker", ("filt.cutoff", 2200))
 .d("more_movement", ("mod.vib>tone.pitch", 0.45))
 .d("static", ("mod.vib>tone.pitch", 0.0))
 .d("wetter", ("send.room.level_db", -4))
 .d("drier", ("send.room.level_db", -30))
 .alias("whistle", "tin whistle", "pure sine lead"))

(S("vocal_lead", "Vocal Lead", "lead", "melody", "C4",
   "A talking, vowel-shifting lead: a vocal wavetable sweeping through its vowels into a formant filter, like a synth that sings.",
   ["lead", "vocal", "formant", "talking", "wavetable", "vowel"], "Vocal wavetable through a formant filter.")
 .voice(mode="legato", polyphony=1, glide_ms=70)
 .m("wt", "wavetable", table="Vocal Full Sweep", position=0.3, level=0.7)
 .m("talk", "lfo", shape="triangle", rate=1.2, unipolar=True)
 .m("vox", "filter", mode="formant", cutoff=1200, resonance=0.4, vowel=0.2)
 .c("wt", "vox")
 .mod("talk", "wt.position", 0.5)
 .mod("talk", "vox.vowel", 0.6)
 .amp(["vox"], attack=20, decay=300, sustain=0.9, release=200)
 .macro("vowel", "Vowel", 0.4, [("vox.vowel", 0.4), ("wt.position", 0.3)], wheel=True)
 .macro("talk", "Talk speed", 0.3, [("talk.rate", 2.0)])
 .fx("chor", "chorus", rate=0.6, depth=0.3, mix=0.3)
 .reverb_send(level=-12, size=0.5, type="plate")
 .d("more_movement", ("talk.rate", 3.0), ("mod.talk>vox.vowel", 0.9))
 .d("static", ("mod.talk>vox.vowel", 0.0), ("mod.talk>wt.position", 0.0))
 .d("more_resonant", ("vox.resonance", 0.8))
 .d("less_resonant", ("vox.resonance", 0.1))
 .d("wider", ("chor.width", 2.0), ("chor.mix", 0.5))
 .alias("talking synth", "singing lead", "vowel lead"))

(S("chip_lead", "Chip Lead", "lead", "melody", "C5",
   "An 8-bit chiptune lead: a thin pulse whose duty cycle flickers every sixteenth, through a bit crusher, straight out of a game console.",
   ["lead", "chiptune", "8-bit", "retro", "game", "pulse"], "Crushed pulse with a flickering duty cycle.", bpm=140)
 .voice(mode="legato", polyphony=1)
 .m("pulse", "osc", wave="square", pw=0.25, level=0.6)
 .m("flick", "lfo", shape="square", sync=True, division="1/16", retrig=True)
 .m("crush", "drive", mode="crush", drive=20, mix=0.7)
 .c("pulse", "crush")
 .mod("flick", "pulse.pw", 0.12)
 .amp(["crush"], attack=0, decay=200, sustain=0.8, release=40)
 .macro("duty", "Duty", 0.3, [("pulse.pw", -0.15)])
 .macro("crunch", "Crunch", 0.4, [("crush.mix", 0.3)])
 .delay_send(level=-18, division="1/8", feedback=0.25)
 .d("more_movement", ("mod.flick>pulse.pw", 0.3), ("flick.division", "1/32"))
 .d("static", ("mod.flick>pulse.pw", 0.0))
 .d("more_aggressive", ("crush.drive", 36), ("crush.mix", 1.0))
 .d("softer", ("crush.mix", 0.15))
 .d("shorter", ("aenv.sustain", 0.2), ("aenv.decay", 120))
 .alias("8 bit lead", "chiptune", "nes lead", "game lead"))

(S("ring_lead", "Ring Mod Lead", "lead", "melody", "C4",
   "A metallic, clangorous lead: a saw ring-modulated by a detuned sine, half clean, half bell-like inharmonic shimmer.",
   ["lead", "ring mod", "metallic", "inharmonic", "experimental"], "Saw ring-modulated by a fifth-and-a-bit sine.")
 .voice(mode="legato", polyphony=1, glide_ms=30)
 .m("saw", "osc", wave="saw", level=0.7)
 .m("car", "osc", wave="sine", semi=2, fine=30, level=1.0)
 .m("ring", "ring", mix=0.5)
 .m("filt", "filter", mode="lp12", cutoff=4000, resonance=0.2)
 .m("scope", "scope", mode="note", cycles=2)
 .c("saw", "ring").c("car", "ring.mod").c("ring", "filt").c("filt", "scope")
 .amp(["filt"], attack=4, decay=300, sustain=0.85, release=200)
 .macro("clang", "Clang", 0.5, [("ring.mix", 0.5)])
 .macro("ratio", "Ratio", 0.5, [("car.semi", 10)])
 .fx("phase", "phaser", rate=0.3, depth=0.5, mix=0.3)
 .delay_send(level=-15, division="1/4 T", feedback=0.35)
 .d("more_aggressive", ("ring.mix", 1.0), ("filt.cutoff", 7000))
 .d("softer", ("ring.mix", 0.15), ("filt.cutoff", 2000))
 .d("brighter", ("filt.cutoff", 9000))
 .d("darker", ("filt.cutoff", 1500))
 .d("more_movement", ("phase.mix", 0.6), ("phase.depth", 0.9))
 .alias("ring modulator", "metallic lead", "clang lead"))


# =====================================================================================
# Pads and strings
# =====================================================================================

(S("warm_pad", "Warm Pad", "pad", "chord", "C3",
   "A warm, lush analog pad: detuned saws and a soft pulse under a gentle low-pass, slow swell, chorus and a long hall.",
   ["pad", "warm", "analog", "lush", "soft", "chords"], "Detuned saws, slow swell, chorus and hall.", bars=2)
 .voice(mode="poly", polyphony=10, spread=0.6, drift=6)
 .m("saw", "osc", wave="saw", unison=4, detune=14, spread=0.6, level=0.45)
 .m("pulse", "osc", wave="square", pw=0.35, octave=-1, level=0.25)
 .m("filt", "filter", mode="lp24", cutoff=1400, resonance=0.12, keytrack=0.3)
 .m("drift", "lfo", shape="sine", rate=0.15, retrig=False)
 .c("saw", "filt").c("pulse", "filt")
 .mod("drift", "filt.cutoff", 0.4)
 .amp(["filt"], attack=700, decay=800, sustain=0.85, release=1400, curve=0.3)
 .macro("warmth", "Warmth", 0.5, [("filt.cutoff", -1.5), ("pulse.level", 0.3)])
 .macro("swell", "Swell", 0.5, [("aenv.attack", 2.0)])
 .macro("space", "Space", 0.5, [("chor.mix", 0.3)])
 .fx("chor", "chorus", rate=0.35, depth=0.4, mix=0.35, width=1.5)
 .reverb_send(level=-8, size=0.75, type="hall", predelay=30)
 .d("brighter", ("filt.cutoff", 3500))
 .d("darker", ("filt.cutoff", 600))
 .d("punchier", ("aenv.attack", 40))
 .d("slower_attack", ("aenv.attack", 2500))
 .d("wetter", ("send.room.level_db", -3))
 .d("drier", ("send.room.level_db", -28))
 .alias("analog pad", "lush pad", "soft pad"))

(S("glass_pad", "Glass Pad", "pad", "chord", "C4",
   "A crystalline glass pad: a harmonic glass wavetable slowly sweeping its position, with a shimmering plate and a high, airy top.",
   ["pad", "glass", "crystal", "shimmer", "wavetable", "airy", "bright"], "Sweeping glass wavetable with plate reverb.", bars=2)
 .voice(mode="poly", polyphony=10, spread=0.7)
 .m("wt", "wavetable", table="Harmonic Glass", position=0.2, unison=3, detune=10, spread=0.8, level=0.5)
 .m("sweep", "ramp", sync=True, length="2 bars", curve=-0.3)
 .m("shim", "lfo", shape="triangle", rate=0.3)
 .m("filt", "filter", mode="hp12", cutoff=250, resonance=0.1)
 .c("wt", "filt")
 .mod("sweep", "wt.position", 0.6)
 .mod("shim", "wt.pitch", 0.05)
 .amp(["filt"], attack=400, decay=1000, sustain=0.8, release=1800, curve=0.3)
 .macro("sweep", "Sweep", 0.5, [("wt.position", 0.3)])
 .macro("air", "Air", 0.4, [("filt.cutoff", 2.0)])
 .fx("plate", "reverb", type="plate", size=0.7, damping=0.3, mix=0.35)
 .fx("air_eq", "eq", high_freq=7000, high_gain=3, lowcut=120)
 .d("brighter", ("air_eq.high_gain", 8))
 .d("darker", ("air_eq.high_gain", -6), ("air_eq.highcut", 5000))
 .d("more_movement", ("mod.sweep>wt.position", 0.9), ("mod.shim>wt.pitch", 0.15))
 .d("static", ("mod.sweep>wt.position", 0.0), ("mod.shim>wt.pitch", 0.0))
 .d("wetter", ("plate.mix", 0.55))
 .d("drier", ("plate.mix", 0.1))
 .alias("crystal pad", "glassy pad", "shimmer pad"))

(S("choir_pad", "Choir Pad", "pad", "chord", "C3",
   "A soft synthetic choir: a choir wavetable through a formant filter whose vowel drifts slowly between ooh and aah, in a big hall.",
   ["pad", "choir", "vocal", "voices", "ooh", "aah", "ambient"], "Choir wavetable with drifting vowels.", bars=2)
 .voice(mode="poly", polyphony=10, spread=0.5, drift=5)
 .m("wt", "wavetable", table="Vocal Choir", position=0.4, unison=4, detune=12, spread=0.7, level=0.5)
 .m("vox", "filter", mode="formant", cutoff=1000, resonance=0.3, vowel=0.3)
 .m("drift", "lfo", shape="sine", rate=0.12, unipolar=True, retrig=False)
 .c("wt", "vox")
 .mod("drift", "vox.vowel", 0.4)
 .amp(["vox"], attack=500, decay=700, sustain=0.9, release=1500, curve=0.3)
 .macro("vowel", "Vowel", 0.3, [("vox.vowel", 0.5)], wheel=True)
 .macro("breath", "Breath", 0.3, [("wt.position", 0.4)])
 .reverb_send(level=-6, size=0.8, type="hall", predelay=40)
 .d("more_movement", ("mod.drift>vox.vowel", 0.7), ("drift.rate", 0.3))
 .d("static", ("mod.drift>vox.vowel", 0.0))
 .d("slower_attack", ("aenv.attack", 3500))
 .d("punchier", ("aenv.attack", 60))
 .d("wetter", ("send.room.level_db", -2))
 .d("drier", ("send.room.level_db", -24))
 .alias("choir", "ooh pad", "aah voices", "vocal pad"))

(S("string_ensemble", "String Ensemble", "pad", "chord", "C3",
   "A vintage string machine: a thick unison saw ensemble with a slow bow-like attack, wide chorus and a gentle hall.",
   ["strings", "ensemble", "string machine", "vintage", "pad", "70s"], "Unison saw string machine with ensemble chorus.", bars=2)
 .voice(mode="poly", polyphony=10, spread=0.5)
 .m("saw", "osc", wave="saw", unison=5, detune=16, spread=0.8, level=0.5)
 .m("oct", "osc", wave="saw", octave=1, unison=3, detune=12, spread=0.8, level=0.18)
 .m("filt", "filter", mode="lp12", cutoff=3200, resonance=0.05, keytrack=0.4)
 .m("bow", "lfo", shape="sine", rate=5.0, fade_in=800)
 .c("saw", "filt").c("oct", "filt")
 .mod("bow", "saw.pitch", 0.06)
 .amp(["filt"], attack=350, decay=600, sustain=0.9, release=900, curve=0.4)
 .macro("ensemble", "Ensemble", 0.5, [("ens.depth", 0.4), ("ens.mix", 0.3)])
 .macro("bow", "Bow speed", 0.5, [("aenv.attack", -2.0)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("ens", "chorus", rate=0.8, depth=0.45, mix=0.45, width=1.8)
 .fx("tone_eq", "eq", lowcut=80, mid_freq=600, mid_gain=-2, high_freq=8000, high_gain=1)
 .reverb_send(level=-10, size=0.6, type="hall")
 .d("brighter", ("filt.cutoff", 7000))
 .d("darker", ("filt.cutoff", 1300))
 .d("slower_attack", ("aenv.attack", 1200))
 .d("punchier", ("aenv.attack", 60))
 .d("wider", ("ens.width", 2.0), ("saw.spread", 1.0))
 .d("narrower", ("ens.width", 0.3), ("saw.spread", 0.1), ("voice.spread", 0))
 .alias("string machine", "solina", "synth strings"))

(S("evolving_pad", "Evolving Pad", "pad", "chord", "C3",
   "A slowly evolving, cinematic pad: a wavetable that wanders through its frames while a synced LFO and a long ramp open the filter, through a slow phaser.",
   ["pad", "evolving", "cinematic", "ambient", "moving", "wavetable"], "Wandering wavetable with ramping filter and phaser.", bars=2, bpm=90)
 .voice(mode="poly", polyphony=10, spread=0.6, drift=8)
 .m("wt", "wavetable", table="Harmonic Band Sweep", position=0.1, unison=3, detune=15, spread=0.7, level=0.5)
 .m("wander", "lfo", shape="random", rate=0.4, retrig=False)
 .m("open", "ramp", sync=False, time=6000, curve=-0.4)
 .m("filt", "filter", mode="lp24", cutoff=500, resonance=0.3, keytrack=0.3)
 .c("wt", "filt")
 .mod("wander", "wt.position", 0.25)
 .mod("open", "filt.cutoff", 2.5)
 .amp(["filt"], attack=900, decay=1000, sustain=0.85, release=2200, curve=0.3)
 .macro("evolve", "Evolve", 0.5, [("wander.rate", 2.0), ("wt.position", 0.3)])
 .macro("open", "Open", 0.4, [("filt.cutoff", 2.0)])
 .fx("slow", "phaser", sync=True, division="2 bars", depth=0.7, feedback=0.4, stages="6", mix=0.4)
 .reverb_send(level=-7, size=0.85, type="hall", predelay=50)
 .d("more_movement", ("mod.wander>wt.position", 0.5), ("wander.rate", 1.2))
 .d("static", ("mod.wander>wt.position", 0.0), ("slow.mix", 0.0))
 .d("brighter", ("filt.cutoff", 1400))
 .d("darker", ("filt.cutoff", 220))
 .d("longer", ("aenv.release", 5000))
 .d("wetter", ("send.room.level_db", -2))
 .alias("cinematic pad", "ambient pad", "movie pad"))

(S("shimmer_pad", "Shimmer Pad", "pad", "chord", "C4",
   "A bright, heavenly shimmer: soft triangles and an octave-up sine feeding long feedback echoes and a huge plate, for ambient washes.",
   ["pad", "shimmer", "ambient", "ethereal", "heavenly", "echo"], "Triangles into long echoes and a huge plate.", bars=2, bpm=80)
 .voice(mode="poly", polyphony=12, spread=0.8)
 .m("tri", "osc", wave="triangle", unison=3, detune=8, spread=0.8, level=0.5)
 .m("oct", "osc", wave="sine", octave=1, level=0.25)
 .m("trem", "lfo", shape="sine", rate=3.0, unipolar=True)
 .c("tri", "amp").c("oct", "amp")
 .amp([], attack=600, decay=1000, sustain=0.8, release=2500, curve=0.3)
 .mod("trem", "oct.level", -0.15)
 .macro("shimmer", "Shimmer", 0.5, [("oct.level", 0.3)])
 .macro("echo", "Echo", 0.5, [("echo_delay.feedback", 0.3)])
 .fx("plate", "reverb", type="plate", size=0.9, damping=0.25, predelay=60, mix=0.4)
 .delay_send(level=-9, division="1/4 D", feedback=0.5, tone=7000)
 .d("wetter", ("plate.mix", 0.6), ("send.echo.level_db", -5))
 .d("drier", ("plate.mix", 0.12), ("send.echo.level_db", -30))
 .d("brighter", ("oct.level", 0.5))
 .d("darker", ("oct.level", 0.05))
 .d("more_movement", ("mod.trem>oct.level", -0.4), ("trem.rate", 5))
 .alias("ambient shimmer", "heavenly pad", "ethereal pad"))

(S("air_pad", "Air Pad", "pad", "chord", "C4",
   "A breathy, airy pad: pink noise tuned to the chord through band filters, with soft sines beneath and a slow flanger sweep.",
   ["pad", "air", "breathy", "noise", "soft", "flanger"], "Tuned breath noise over soft sines.", bars=2)
 .voice(mode="poly", polyphony=10, spread=0.7)
 .m("hiss", "noise", color="band", tone=1500, width=0.5, keytrack=1.0, follow=0.8, level=0.6)
 .m("sine", "osc", wave="sine", level=0.35)
 .m("filt", "filter", mode="bp12", cutoff=1800, resonance=0.35, keytrack=0.6)
 .c("hiss", "filt").c("filt", "amp").c("sine", "amp")
 .amp([], attack=800, decay=900, sustain=0.9, release=1600, curve=0.3)
 .macro("breath", "Breath", 0.5, [("hiss.level", 0.4)])
 .macro("focus", "Focus", 0.4, [("filt.resonance", 0.4), ("hiss.width", -0.3)])
 .fx("flange", "flanger", rate=0.08, depth=0.6, delay=3, feedback=0.4, mix=0.35)
 .reverb_send(level=-9, size=0.7, type="hall")
 .d("brighter", ("filt.cutoff", 4000), ("hiss.tone", 3500))
 .d("darker", ("filt.cutoff", 700))
 .d("more_movement", ("flange.rate", 0.3), ("flange.mix", 0.6))
 .d("static", ("flange.mix", 0.0))
 .d("more_resonant", ("filt.resonance", 0.7))
 .d("less_resonant", ("filt.resonance", 0.1))
 .alias("breath pad", "airy pad", "noise pad"))


# =====================================================================================
# Plucks and keys
# =====================================================================================

(S("soft_pluck", "Soft Pluck", "pluck", "pluck", "C4",
   "A soft, rounded synth pluck: a saw and a triangle with a quick filter envelope, dotted echoes and a small room, for melodic house.",
   ["pluck", "soft", "house", "melodic", "echo"], "Saw and triangle with a quick filter pluck.", bpm=124)
 .voice(mode="poly", polyphony=8, spread=0.4)
 .m("saw", "osc", wave="saw", unison=2, detune=10, spread=0.5, level=0.45)
 .m("tri", "osc", wave="triangle", level=0.4)
 .m("filt", "filter", mode="lp24", cutoff=400, resonance=0.2, keytrack=0.5)
 .m("fenv", "env", attack=0, decay=260, sustain=0.0, release=200, velocity=0.5)
 .c("saw", "filt").c("tri", "filt")
 .mod("fenv", "filt.cutoff", 3.5)
 .amp(["filt"], attack=1, decay=600, sustain=0.0, release=300, velocity=0.4)
 .macro("pluck", "Pluck", 0.5, [("fenv.decay", 1.5), ("aenv.decay", 1.0)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .delay_send(level=-11, division="1/8 D", feedback=0.4)
 .reverb_send(level=-14, size=0.4, type="plate")
 .d("brighter", ("filt.cutoff", 1200))
 .d("darker", ("filt.cutoff", 180))
 .d("shorter", ("aenv.decay", 250), ("fenv.decay", 130))
 .d("longer", ("aenv.decay", 1400), ("aenv.release", 700))
 .d("wetter", ("send.echo.level_db", -6), ("send.room.level_db", -8))
 .d("drier", ("send.echo.level_db", -36), ("send.room.level_db", -36))
 .alias("house pluck", "synth pluck", "melodic pluck"))

(S("nylon_pluck", "Nylon Pluck", "pluck", "pluck", "C3",
   "A plucked nylon string: a short burst of noise ringing a tuned comb filter, then shaped by a guitar body resonance.",
   ["pluck", "guitar", "nylon", "acoustic", "physical model", "comb"], "Noise-burst comb pluck in a guitar body.")
 .voice(mode="poly", polyphony=8, spread=0.3)
 .m("burst", "noise", color="pink", level=0.9)
 .m("benv", "env", attack=0, decay=12, sustain=0, release=10, velocity=0.5)
 .m("exc", "vca", gain=0)
 .m("string", "comb", decay=1800, damping=0.45, mix=1.0)
 .m("body", "resonator", model="guitar_body", size=1.0, decay=300, bright=0.5, mix=0.35)
 .c("burst", "exc").c("exc", "string").c("string", "body")
 .mod("benv", "exc.gain", 1)
 .amp(["body"], attack=0, decay=2500, sustain=0.0, release=400, velocity=0.3, level=0)
 .macro("tone", "Tone", 0.5, [("string.damping", -0.4)])
 .macro("body", "Body", 0.4, [("body.mix", 0.5)])
 .fx("pick_comp", "drive", mode="soft", drive=9, mix=1.0, output=-8)
 .reverb_send(level=-14, size=0.35, type="plate")
 .d("brighter", ("string.damping", 0.15))
 .d("darker", ("string.damping", 0.75))
 .d("longer", ("string.decay", 4500), ("aenv.decay", 5000))
 .d("shorter", ("string.decay", 600), ("aenv.decay", 800))
 .d("deeper", ("body.mix", 0.7), ("body.size", 1.5))
 .alias("nylon guitar", "acoustic guitar", "classical guitar", "karplus"))

(S("tine_keys", "Tine Keys", "keys", "chord", "C3",
   "An electric piano with bell-like tines: a sine with an FM bark that softens as the note decays, velocity for the bite, and a stereo tremolo.",
   ["keys", "electric piano", "rhodes", "fm", "tines", "soul"], "FM electric piano with tremolo.", bars=2, bpm=90)
 .voice(mode="poly", polyphony=10, spread=0.3)
 .m("tine", "osc", wave="sine", octave=1, level=1.0)
 .m("body", "osc", wave="sine", fm_depth=0.6, level=0.7)
 .m("menv", "env", attack=0, decay=600, sustain=0.1, release=300, velocity=0.8)
 .m("trem", "lfo", shape="sine", rate=4.5, unipolar=True)
 .c("tine", "body.fm")
 .mod("menv", "body.fm_depth", 1.4)
 .c("body", "amp")
 .amp([], attack=1, decay=2500, sustain=0.25, release=400, velocity=0.5)
 .mod("trem", "amp.gain", -0.12)
 .macro("bark", "Bark", 0.4, [("body.fm_depth", 1.0)])
 .macro("trem", "Tremolo rate", 0.4, [("trem.rate", 1.0)], wheel=True)
 .fx("phase", "phaser", rate=0.4, depth=0.4, stages="4", feedback=0.2, mix=0.25)
 .reverb_send(level=-14, size=0.45, type="plate")
 .d("brighter", ("body.fm_depth", 1.5), ("mod.menv>body.fm_depth", 2.2))
 .d("darker", ("body.fm_depth", 0.1), ("mod.menv>body.fm_depth", 0.5))
 .d("more_movement", ("mod.trem>amp.gain", -0.35), ("phase.mix", 0.5))
 .d("static", ("mod.trem>amp.gain", 0.0), ("phase.mix", 0.0))
 .d("wetter", ("send.room.level_db", -6))
 .alias("rhodes", "ep", "electric piano", "fm piano"))

(S("funky_clav", "Funky Clav", "keys", "stab", "C3",
   "A percussive, funky clavinet: a narrow pulse through a high-pass and a snappy envelope filter, quacking on every stab.",
   ["keys", "clav", "funk", "percussive", "quack"], "Narrow pulse with a quacky envelope filter.", bpm=100)
 .voice(mode="poly", polyphony=8)
 .m("pulse", "osc", wave="square", pw=0.15, level=0.6)
 .m("hp", "filter", mode="hp12", cutoff=180, resonance=0.1)
 .m("quack", "filter", mode="bp12", cutoff=700, resonance=0.55, keytrack=0.5)
 .m("qenv", "env", attack=0, decay=120, sustain=0.1, release=60, velocity=0.6)
 .c("pulse", "hp").c("hp", "quack")
 .mod("qenv", "quack.cutoff", 2.0)
 .amp(["quack"], attack=0, decay=400, sustain=0.3, release=60, velocity=0.5)
 .macro("quack", "Quack", 0.5, [("quack.resonance", 0.3), ("qenv.decay", 1.0)])
 .macro("thin", "Thin", 0.3, [("pulse.pw", -0.08), ("hp.cutoff", 1.5)])
 .fx("wah", "phaser", rate=1.5, depth=0.5, mix=0.2)
 .d("brighter", ("quack.cutoff", 1600))
 .d("darker", ("quack.cutoff", 350))
 .d("more_resonant", ("quack.resonance", 0.85))
 .d("less_resonant", ("quack.resonance", 0.2))
 .d("shorter", ("aenv.decay", 180), ("aenv.sustain", 0.05))
 .alias("clavinet", "clavi", "funk keys"))

(S("chord_stab", "Chord Stab", "keys", "stab", "C3",
   "A punchy house chord stab: bright saws with a short filter snap, plate reverb and a pumping side compression, for offbeat chords.",
   ["stab", "chord", "house", "punchy", "organ stab", "90s"], "Short saw stabs with plate and pump.", bpm=124)
 .voice(mode="poly", polyphony=12, spread=0.4)
 .m("saw", "osc", wave="saw", unison=3, detune=12, spread=0.6, level=0.45)
 .m("sq", "osc", wave="square", octave=1, level=0.15)
 .m("filt", "filter", mode="lp24", cutoff=900, resonance=0.25)
 .m("fenv", "env", attack=0, decay=180, sustain=0.2, release=100)
 .c("saw", "filt").c("sq", "filt")
 .mod("fenv", "filt.cutoff", 2.5)
 .amp(["filt"], attack=1, decay=220, sustain=0.3, release=120)
 .macro("snap", "Snap", 0.5, [("fenv.decay", 1.0), ("filt.cutoff", 1.0)])
 .macro("room", "Room", 0.4, [("plate.mix", 0.3)])
 .fx("plate", "reverb", type="plate", size=0.45, mix=0.2)
 .fx("pump", "compressor", threshold=-24, ratio=5, attack=2, release=180, makeup=3)
 .d("brighter", ("filt.cutoff", 2500))
 .d("darker", ("filt.cutoff", 400))
 .d("shorter", ("aenv.decay", 100), ("aenv.sustain", 0.1))
 .d("longer", ("aenv.decay", 600), ("aenv.sustain", 0.6))
 .d("wetter", ("plate.mix", 0.45))
 .d("drier", ("plate.mix", 0.03))
 .alias("house stab", "stab", "rave stab"))

(S("digital_pluck", "Digital Pluck", "pluck", "pluck", "C4",
   "A glassy digital pluck: an FM-style wavetable snapping from bright to dull, with ping-pong echoes, for future bass and pop.",
   ["pluck", "digital", "fm", "wavetable", "future bass", "pop"], "FM wavetable pluck with ping-pong echoes.", bpm=150)
 .voice(mode="poly", polyphony=8, spread=0.5)
 .m("wt", "wavetable", table="Digital FM 7", position=0.6, unison=2, detune=8, spread=0.6, level=0.6)
 .m("penv", "env", attack=0, decay=200, sustain=0, release=100)
 .m("filt", "filter", mode="lp12", cutoff=2500, resonance=0.15, keytrack=0.5)
 .c("wt", "filt")
 .mod("penv", "wt.position", -0.5)
 .amp(["filt"], attack=0, decay=450, sustain=0.0, release=250, velocity=0.4)
 .macro("timbre", "Timbre", 0.5, [("wt.position", 0.35)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("pp", "delay", sync=True, division="1/8", feedback=0.35, mix=0.22, ping_pong=True)
 .reverb_send(level=-15, size=0.5)
 .d("brighter", ("filt.cutoff", 7000))
 .d("darker", ("filt.cutoff", 900))
 .d("shorter", ("aenv.decay", 200))
 .d("longer", ("aenv.decay", 1200), ("aenv.sustain", 0.15))
 .d("wetter", ("pp.mix", 0.4), ("send.room.level_db", -8))
 .d("drier", ("pp.mix", 0.0), ("send.room.level_db", -40))
 .alias("future pluck", "fm pluck", "glassy pluck"))

(S("poly_keys", "Poly Keys", "keys", "chord", "C3",
   "Soft analog poly keys: triangle and saw under a velocity-opened filter with a short decay to a gentle sustain, warm and versatile.",
   ["keys", "poly", "analog", "soft", "warm", "comping"], "Warm analog keys with velocity filter.", bpm=100)
 .voice(mode="poly", polyphony=10, spread=0.3, drift=4)
 .m("tri", "osc", wave="triangle", level=0.5)
 .m("saw", "osc", wave="saw", fine=6, level=0.3)
 .m("filt", "filter", mode="lp24", cutoff=900, resonance=0.15, keytrack=0.5)
 .m("fenv", "env", attack=2, decay=450, sustain=0.3, release=300, velocity=0.7)
 .c("tri", "filt").c("saw", "filt")
 .mod("fenv", "filt.cutoff", 2.0)
 .mod("velocity", "filt.cutoff", 1.0)
 .amp(["filt"], attack=3, decay=900, sustain=0.55, release=350, velocity=0.5)
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5), ("saw.level", 0.2)])
 .macro("chorus", "Chorus", 0.4, [("chor.mix", 0.4)])
 .fx("chor", "chorus", rate=0.5, depth=0.3, mix=0.25)
 .reverb_send(level=-14, size=0.45)
 .d("brighter", ("filt.cutoff", 2400))
 .d("darker", ("filt.cutoff", 400))
 .d("shorter", ("aenv.sustain", 0.15), ("aenv.release", 150))
 .d("longer", ("aenv.sustain", 0.8), ("aenv.decay", 1600), ("aenv.release", 1200))
 .d("wider", ("chor.mix", 0.5), ("chor.width", 2.0))
 .d("narrower", ("chor.mix", 0.0))
 .alias("synth keys", "analog keys", "comping keys"))

(S("lofi_keys", "Lo-Fi Keys", "keys", "chord", "C3",
   "Dusty lo-fi keys: a soft electric piano tone with tape wow, vinyl crackle and a bit crusher, mellow and nostalgic for beats.",
   ["keys", "lo-fi", "lofi", "vinyl", "dusty", "chill", "hip hop"], "Wobbly keys with vinyl crackle.", bpm=80)
 .voice(mode="poly", polyphony=10, drift=10)
 .m("keys", "osc", wave="triangle", level=0.6)
 .m("bell", "osc", wave="sine", octave=2, level=0.08)
 .m("crackle", "sample", sound="Noise Crackle Vinyl", mode="loop", level=0.25)
 .m("wow", "lfo", shape="sine", rate=0.6, retrig=False)
 .m("filt", "filter", mode="lp12", cutoff=2200, resonance=0.1)
 .c("keys", "filt").c("bell", "filt").c("crackle", "filt")
 .mod("wow", "keys.pitch", 0.12)
 .mod("wow", "bell.pitch", 0.12)
 .amp(["filt"], attack=4, decay=1200, sustain=0.4, release=500, velocity=0.4)
 .macro("dust", "Dust", 0.4, [("crackle.level", 0.4), ("crush.mix", 0.3)])
 .macro("wow", "Wow", 0.3, [("wow.rate", 1.5)])
 .fx("crush", "drive", mode="crush", drive=8, mix=0.25)
 .fx("tape", "eq", lowcut=90, highcut=6000, mid_freq=900, mid_gain=2)
 .reverb_send(level=-14, size=0.4, type="plate")
 .d("more_movement", ("mod.wow>keys.pitch", 0.35), ("mod.wow>bell.pitch", 0.35))
 .d("static", ("mod.wow>keys.pitch", 0.0), ("mod.wow>bell.pitch", 0.0))
 .d("darker", ("filt.cutoff", 900))
 .d("brighter", ("filt.cutoff", 5000), ("tape.highcut", 14000))
 .d("more_aggressive", ("crush.mix", 0.7), ("crush.drive", 20))
 .alias("lofi piano", "dusty keys", "chillhop keys"))


# =====================================================================================
# Bells and mallets
# =====================================================================================

(S("fm_bell", "FM Bell", "bell", "melody", "C5",
   "A classic FM bell: a sine modulated at an inharmonic ratio, bright at the strike and mellowing as it rings, with a long shimmering tail.",
   ["bell", "fm", "chime", "inharmonic", "bright", "dx"], "Inharmonic FM bell with a long tail.", bpm=90)
 .voice(mode="poly", polyphony=12, spread=0.5)
 .m("mod", "osc", wave="sine", semi=15, fine=40, level=1.0)
 .m("car", "osc", wave="sine", fm_depth=0.5, level=0.8)
 .m("menv", "env", attack=0, decay=1800, sustain=0.0, release=1500, velocity=0.6)
 .c("mod", "car.fm")
 .mod("menv", "car.fm_depth", 2.0)
 .c("car", "amp")
 .amp([], attack=0, decay=4000, sustain=0.0, release=2500, velocity=0.4, curve=0.7)
 .macro("strike", "Strike", 0.5, [("car.fm_depth", 1.2)])
 .macro("ring", "Ring", 0.5, [("aenv.decay", 1.0), ("aenv.release", 1.0)])
 .reverb_send(level=-10, size=0.7, type="hall")
 .d("brighter", ("car.fm_depth", 1.4))
 .d("darker", ("car.fm_depth", 0.1), ("mod.menv>car.fm_depth", 1.0))
 .d("longer", ("aenv.decay", 8000), ("aenv.release", 5000))
 .d("shorter", ("aenv.decay", 1200), ("aenv.release", 600))
 .d("wetter", ("send.room.level_db", -4))
 .d("drier", ("send.room.level_db", -30))
 .alias("dx bell", "chime", "tubular bell"))

(S("ring_bells", "Ring Bells", "bell", "melody", "C5",
   "Clangorous, gamelan-like bells: a triangle ring-modulated by a sine a tritone and a bit above, struck and ringing into a plate.",
   ["bell", "ring mod", "gamelan", "metallic", "clang"], "Ring-modulated gamelan bells.", bpm=100)
 .voice(mode="poly", polyphony=10, spread=0.4)
 .m("tri", "osc", wave="triangle", level=0.8)
 .m("car", "osc", wave="sine", semi=18, fine=-20, level=1.0)
 .m("ring", "ring", mix=0.8)
 .m("filt", "filter", mode="lp12", cutoff=5000, resonance=0.1)
 .m("fenv", "env", attack=0, decay=600, sustain=0.2, release=800)
 .c("tri", "ring").c("car", "ring.mod").c("ring", "filt")
 .mod("fenv", "filt.cutoff", 1.0)
 .amp(["filt"], attack=0, decay=2500, sustain=0.0, release=1500, curve=0.7)
 .macro("metal", "Metal", 0.5, [("ring.mix", 0.3), ("car.semi", 4)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("plate", "reverb", type="plate", size=0.6, mix=0.3)
 .d("more_aggressive", ("ring.mix", 1.0), ("filt.cutoff", 9000))
 .d("softer", ("ring.mix", 0.3), ("filt.cutoff", 2000))
 .d("longer", ("aenv.decay", 6000))
 .d("shorter", ("aenv.decay", 800))
 .d("wetter", ("plate.mix", 0.6), ("plate.size", 0.85))
 .alias("gamelan", "metal bells", "clang bells"))

(S("marimba", "Marimba", "bell", "melody", "C4",
   "A warm wooden marimba: a soft mallet click ringing a tuned bar resonator, short and round, with a little room.",
   ["mallet", "marimba", "wood", "percussion", "physical model", "warm"], "Mallet click into a tuned bar.", bpm=110)
 .voice(mode="poly", polyphony=10, spread=0.3)
 .m("mallet", "sample", sound="Click Wood 1", level=0.9)
 .m("sine", "osc", wave="sine", level=0.5)
 .m("senv", "env", attack=0, decay=450, sustain=0, release=200, velocity=0.5)
 .m("sgain", "vca", gain=0)
 .m("bar", "resonator", model="bar", decay=700, damping=0.4, bright=0.35, mix=1.0)
 .c("mallet", "bar").c("sine", "sgain").c("bar", "amp").c("sgain", "amp")
 .mod("senv", "sgain.gain", 1)
 .amp([], attack=0, decay=1200, sustain=0.0, release=400, velocity=0.5)
 .macro("hardness", "Mallet", 0.4, [("bar.bright", 0.5), ("bar.damping", -0.3)])
 .macro("ring", "Ring", 0.4, [("bar.decay", 1.5)])
 .fx("mallet_comp", "drive", mode="soft", drive=15, mix=1.0, output=-12)
 .reverb_send(level=-14, size=0.35, type="plate")
 .d("brighter", ("bar.bright", 0.8))
 .d("darker", ("bar.bright", 0.1), ("bar.damping", 0.7))
 .d("longer", ("bar.decay", 2000), ("aenv.decay", 3000))
 .d("shorter", ("bar.decay", 300), ("aenv.decay", 500))
 .d("wetter", ("send.room.level_db", -6))
 .alias("wood mallet", "xylophone", "balafon"))

(S("vibraphone", "Vibraphone", "bell", "chord", "C4",
   "A mellow vibraphone: soft sine mallets through a metal bar resonance, with the slow motor tremolo and a jazz club room.",
   ["mallet", "vibraphone", "vibes", "jazz", "tremolo", "metal"], "Metal bars with motor tremolo.", bpm=90)
 .voice(mode="poly", polyphony=12, spread=0.4)
 .m("tone", "osc", wave="sine", level=0.6)
 .m("partial", "osc", wave="sine", octave=2, level=0.12)
 .m("penv", "env", attack=0, decay=200, sustain=0, release=120)
 .m("pgain", "vca", gain=0)
 .m("motor", "lfo", shape="sine", rate=5.5, unipolar=True)
 .c("partial", "pgain").c("tone", "amp").c("pgain", "amp")
 .mod("penv", "pgain.gain", 1)
 .amp([], attack=0, decay=3500, sustain=0.0, release=1200, velocity=0.4, curve=0.6)
 .mod("motor", "amp.gain", -0.25)
 .macro("motor", "Motor speed", 0.4, [("motor.rate", 1.0)])
 .macro("mallet", "Mallet", 0.5, [("partial.level", 0.2)])
 .fx("room", "reverb", type="plate", size=0.5, damping=0.6, mix=0.22)
 .d("more_movement", ("mod.motor>amp.gain", -0.5), ("motor.rate", 7))
 .d("static", ("mod.motor>amp.gain", 0.0))
 .d("brighter", ("partial.level", 0.35))
 .d("darker", ("partial.level", 0.02))
 .d("longer", ("aenv.decay", 7000))
 .d("wetter", ("room.mix", 0.4))
 .alias("vibes", "vibraphone", "jazz vibes"))

(S("glass_bells", "Glass Bells", "bell", "melody", "C5",
   "Delicate glass bells: a harmonic bell wavetable struck into a bell resonator, sparkling and fragile, floating in echoes.",
   ["bell", "glass", "celesta", "sparkle", "delicate", "christmas"], "Bell wavetable into a bell resonator.", bpm=90)
 .voice(mode="poly", polyphony=10, spread=0.6)
 .m("wt", "wavetable", table="Harmonic Bell", position=0.5, level=0.6)
 .m("strike", "env", attack=0, decay=60, sustain=0, release=40)
 .m("hit", "vca", gain=0.1)
 .m("bell", "resonator", model="bell", decay=2500, damping=0.2, bright=0.7, mix=0.6)
 .c("wt", "hit").c("hit", "bell")
 .mod("strike", "hit.gain", 0.9)
 .amp(["bell"], attack=0, decay=3000, sustain=0.0, release=2000, curve=0.6)
 .macro("glass", "Glass", 0.5, [("bell.bright", 0.3), ("wt.position", 0.3)])
 .macro("ring", "Ring", 0.5, [("bell.decay", 1.0)])
 .fx("chime", "delay", sync=True, division="1/4 D", feedback=0.4, mix=0.2, tone=8000)
 .fx("hall", "reverb", type="hall", size=0.65, mix=0.25)
 .d("brighter", ("bell.bright", 0.95))
 .d("darker", ("bell.bright", 0.3), ("bell.damping", 0.6))
 .d("wetter", ("hall.mix", 0.45), ("chime.mix", 0.35))
 .d("drier", ("hall.mix", 0.05), ("chime.mix", 0.0))
 .d("longer", ("bell.decay", 6000), ("aenv.decay", 7000))
 .alias("celesta", "glockenspiel", "glass chimes"))

(S("church_bell", "Church Bell", "bell", "single", "C3",
   "A heavy tower bell: a square and sine struck into a large, dark bell resonator with a long, beating hum and a cathedral hall.",
   ["bell", "church", "tower", "heavy", "dark", "resonator"], "Large bell resonator with a long hum.", bars=2, bpm=60)
 .voice(mode="poly", polyphony=6)
 .m("strike", "osc", wave="square", level=0.7)
 .m("hum", "osc", wave="sine", octave=-1, fine=-8, level=0.3)
 .m("senv", "env", attack=0, decay=40, sustain=0, release=30)
 .m("hit", "vca", gain=0)
 .m("bell", "resonator", model="bell", size=1.8, decay=6000, damping=0.45, bright=0.4, mix=1.0)
 .c("strike", "hit").c("hit", "bell").c("bell", "amp").c("hum", "amp")
 .mod("senv", "hit.gain", 1)
 .amp([], attack=0, decay=7000, sustain=0.0, release=4000, curve=0.6)
 .macro("size", "Size", 0.5, [("bell.size", 0.4)])
 .macro("hum", "Hum", 0.4, [("hum.level", 0.3)])
 .fx("cathedral", "reverb", type="hall", size=0.9, damping=0.6, predelay=40, mix=0.3)
 .d("deeper", ("bell.size", 2.0), ("hum.level", 0.5))
 .d("lighter", ("bell.size", 1.0), ("hum.level", 0.05))
 .d("brighter", ("bell.bright", 0.8))
 .d("darker", ("bell.bright", 0.15))
 .d("wetter", ("cathedral.mix", 0.5))
 .alias("tower bell", "cathedral bell", "big bell"))

(S("music_box", "Music Box", "bell", "melody", "C5",
   "A tiny clockwork music box: thin plucked tines of sine and triangle, high and delicate, with a short, bright decay.",
   ["bell", "music box", "toy", "cute", "lullaby", "delicate"], "Tiny sine tines with a short decay.", bpm=100)
 .voice(mode="poly", polyphony=12, spread=0.3)
 .m("tine", "osc", wave="sine", octave=1, level=0.6)
 .m("tick", "osc", wave="triangle", octave=2, semi=7, level=0.15)
 .m("tenv", "env", attack=0, decay=90, sustain=0, release=60)
 .m("tgain", "vca", gain=0)
 .c("tick", "tgain").c("tine", "amp").c("tgain", "amp")
 .mod("tenv", "tgain.gain", 1)
 .amp([], attack=0, decay=1100, sustain=0.0, release=600, velocity=0.3, curve=0.7)
 .macro("tick", "Tick", 0.4, [("tick.level", 0.2)])
 .macro("ring", "Ring", 0.4, [("aenv.decay", 1.2)])
 .fx("box", "eq", lowcut=300, mid_freq=2500, mid_gain=2)
 .reverb_send(level=-12, size=0.4, type="plate")
 .d("brighter", ("tick.level", 0.35), ("box.mid_gain", 5))
 .d("softer", ("tick.level", 0.03), ("box.mid_gain", -2))
 .d("longer", ("aenv.decay", 2800))
 .d("shorter", ("aenv.decay", 450))
 .d("wetter", ("send.room.level_db", -5))
 .alias("toy piano", "lullaby box", "clockwork"))


# =====================================================================================
# Bowed and blown physical models
# =====================================================================================

(S("bowed_cello", "Bowed Cello", "bowed", "melody", "C3",
   "A bowed cello: a physical string model driven by a bow envelope, rich and woody through a violin-family body resonance, with a slow expressive vibrato.",
   ["strings", "cello", "bowed", "physical model", "orchestral", "solo"], "Bowed string model in a wooden body.", bpm=70)
 .voice(mode="legato", polyphony=1, glide_ms=80)
 .m("str", "string", decay=2000, damping=0.35, bow=0.0, pressure=0.45, position=0.12, level=0.8)
 .m("bowenv", "env", attack=180, decay=400, sustain=0.8, release=350)
 .m("vib", "lfo", shape="sine", rate=5.2, fade_in=500)
 .m("body", "resonator", model="violin_body", size=1.6, decay=400, bright=0.4, mix=0.45)
 .c("str", "body")
 .mod("bowenv", "str.bow", 0.75)
 .mod("vib", "str.tune", 0.15)
 .amp(["body"], attack=60, decay=400, sustain=0.95, release=400)
 .macro("pressure", "Bow pressure", 0.5, [("str.pressure", 0.3)], wheel=True)
 .macro("vibrato", "Vibrato rate", 0.4, [("vib.rate", 0.8), ("vib.fade_in", -1.5)])
 .reverb_send(level=-10, size=0.6, type="hall")
 .d("brighter", ("str.damping", 0.1), ("body.bright", 0.7))
 .d("darker", ("str.damping", 0.65), ("body.bright", 0.2))
 .d("slower_attack", ("bowenv.attack", 1000), ("aenv.attack", 600))
 .d("punchier", ("bowenv.attack", 30), ("aenv.attack", 5))
 .d("more_aggressive", ("str.pressure", 0.85))
 .d("softer", ("str.pressure", 0.2))
 .alias("cello", "solo cello", "bowed string"))

(S("solo_violin", "Solo Violin", "bowed", "melody", "C5",
   "A singing solo violin: a bright bowed string model with a quick bow, expressive vibrato and a violin body, in a concert hall.",
   ["strings", "violin", "bowed", "physical model", "solo", "expressive"], "Bowed string with vibrato in a violin body.", bpm=80)
 .voice(mode="legato", polyphony=1, glide_ms=50)
 .m("str", "string", decay=1500, damping=0.2, bow=0.0, pressure=0.4, position=0.08, stiffness=0.05, level=0.8)
 .m("bowenv", "env", attack=90, decay=300, sustain=0.75, release=250)
 .m("vib", "lfo", shape="sine", rate=6.0, fade_in=300)
 .m("body", "resonator", model="violin_body", size=0.8, decay=300, bright=0.6, mix=0.4)
 .m("eq", "peq", on1=True, type1="low cut 12", freq1=180, gain4=2, freq4=2500)
 .c("str", "body").c("body", "eq")
 .mod("bowenv", "str.bow", 0.8)
 .mod("vib", "str.tune", 0.2)
 .amp(["eq"], attack=30, decay=300, sustain=0.95, release=300)
 .macro("vibrato", "Vibrato rate", 0.5, [("vib.rate", 0.6)], wheel=True)
 .macro("bow", "Bow", 0.5, [("str.pressure", 0.3), ("str.position", 0.1)])
 .fx("hall", "reverb", type="hall", size=0.65, mix=0.25, predelay=25)
 .d("brighter", ("body.bright", 0.9), ("str.damping", 0.05))
 .d("darker", ("body.bright", 0.25), ("str.damping", 0.55))
 .d("more_movement", ("mod.vib>str.tune", 0.4))
 .d("static", ("mod.vib>str.tune", 0.0))
 .d("wetter", ("hall.mix", 0.45))
 .d("drier", ("hall.mix", 0.05))
 .alias("violin", "fiddle", "solo strings"))

(S("pipe_flute", "Pipe Flute", "blown", "melody", "C5",
   "A breathy wooden flute: an air-jet pipe model blown by a breath envelope, with chiff at the start, soft flutter and vibrato.",
   ["flute", "wind", "woodwind", "breathy", "physical model", "blown"], "Air-jet pipe model with breath and vibrato.", bpm=90)
 .voice(mode="legato", polyphony=1, glide_ms=40)
 .m("pipe", "pipe", mode="blow", breath=0.0, reed=0.45, noise=0.35, decay=800, damping=0.3, level=0.8)
 .m("blow", "env", attack=70, decay=300, sustain=0.8, release=150)
 .m("vib", "lfo", shape="sine", rate=5.0, fade_in=400)
 .c("pipe", "amp")
 .mod("blow", "pipe.breath", 0.8)
 .mod("vib", "pipe.tune", 0.12)
 .amp([], attack=20, decay=300, sustain=0.95, release=200)
 .macro("breath", "Breath", 0.5, [("pipe.noise", 0.3)], wheel=True)
 .macro("vibrato", "Vibrato rate", 0.4, [("vib.rate", 0.7)])
 .reverb_send(level=-10, size=0.55, type="hall")
 .d("brighter", ("pipe.damping", 0.1))
 .d("darker", ("pipe.damping", 0.6))
 .d("softer", ("pipe.noise", 0.15), ("mod.blow>pipe.breath", 0.6))
 .d("more_aggressive", ("pipe.noise", 0.7), ("mod.blow>pipe.breath", 1.0))
 .d("wetter", ("send.room.level_db", -4))
 .d("drier", ("send.room.level_db", -30))
 .alias("flute", "wooden flute", "bamboo flute"))

(S("reed_clarinet", "Reed Clarinet", "blown", "melody", "C4",
   "A hollow, woody clarinet: a reed pipe model with a soft reed, blown by a breath envelope, round in the low register.",
   ["clarinet", "reed", "woodwind", "wind", "physical model", "blown"], "Reed pipe model, hollow and woody.", bpm=90)
 .voice(mode="legato", polyphony=1, glide_ms=30)
 .m("pipe", "pipe", mode="reed", breath=0.0, reed=0.55, noise=0.15, decay=1000, damping=0.35, level=0.8)
 .m("blow", "env", attack=50, decay=300, sustain=0.85, release=120)
 .m("vib", "lfo", shape="sine", rate=4.5, fade_in=700)
 .m("tone", "filter", mode="lp12", cutoff=4000, resonance=0.05, keytrack=0.5)
 .c("pipe", "tone")
 .mod("blow", "pipe.breath", 0.8)
 .mod("vib", "pipe.tune", 0.08)
 .amp(["tone"], attack=10, decay=300, sustain=0.95, release=150)
 .macro("reed", "Reed", 0.5, [("pipe.reed", 0.3)])
 .macro("breath", "Breath", 0.4, [("pipe.noise", 0.3)], wheel=True)
 .reverb_send(level=-11, size=0.5, type="plate")
 .d("brighter", ("tone.cutoff", 9000), ("pipe.reed", 0.35))
 .d("darker", ("tone.cutoff", 1600), ("pipe.reed", 0.8))
 .d("softer", ("mod.blow>pipe.breath", 0.55))
 .d("more_aggressive", ("mod.blow>pipe.breath", 1.0), ("pipe.noise", 0.35))
 .d("wetter", ("send.room.level_db", -4))
 .alias("clarinet", "reed", "woodwind"))

(S("pan_pipes", "Pan Pipes", "blown", "melody", "C5",
   "Airy pan pipes: a short blown pipe with lots of breath noise and a quick chiff, echoing across a wide valley.",
   ["flute", "pan pipes", "breathy", "wind", "physical model", "ethnic"], "Breathy blown pipe with echo.", bpm=90)
 .voice(mode="poly", polyphony=6, spread=0.3)
 .m("pipe", "pipe", mode="blow", breath=0.0, reed=0.3, noise=0.6, decay=500, damping=0.4, level=0.8)
 .m("blow", "env", attack=25, decay=400, sustain=0.6, release=250, velocity=0.4)
 .m("chiff", "noise", color="band", tone=3000, width=1.5, keytrack=0.5, level=0.3)
 .m("cenv", "env", attack=0, decay=60, sustain=0, release=40)
 .m("cgain", "vca", gain=0)
 .c("chiff", "cgain").c("pipe", "amp").c("cgain", "amp")
 .mod("blow", "pipe.breath", 0.85)
 .mod("cenv", "cgain.gain", 1)
 .amp([], attack=10, decay=400, sustain=0.9, release=300)
 .macro("air", "Air", 0.5, [("pipe.noise", 0.3), ("chiff.level", 0.3)])
 .macro("echo", "Echo", 0.5, [("valley_delay.feedback", 0.3)])
 .delay_send(level=-10, division="1/4 D", feedback=0.3, id="valley")
 .reverb_send(level=-10, size=0.7)
 .d("punchier", ("cenv.decay", 30), ("chiff.level", 0.6))
 .d("softer", ("chiff.level", 0.05), ("pipe.noise", 0.3))
 .d("wetter", ("send.valley.level_db", -4), ("send.room.level_db", -5))
 .d("drier", ("send.valley.level_db", -40), ("send.room.level_db", -30))
 .d("darker", ("pipe.noise", 0.3), ("chiff.level", 0.08), ("chiff.tone", 1500))
 .alias("pan flute", "andes flute", "breathy pipes"))

(S("comb_drone", "Comb Drone", "bowed", "chord", "C3",
   "A bowed, singing drone: pink noise exciting a tuned comb string that rings at the played pitch, like a bow drawn across a wire.",
   ["drone", "comb", "bowed", "physical model", "resonant", "ambient"], "Noise bowing a tuned comb string.", bars=2, bpm=70)
 .voice(mode="poly", polyphony=8, spread=0.6)
 .m("bow", "noise", color="pink", level=0.4)
 .m("scrape", "lfo", shape="random", rate=7, unipolar=True)
 .m("wire", "comb", decay=3000, damping=0.25, stiffness=0.1, mix=1.0)
 .m("filt", "filter", mode="lp12", cutoff=3000, resonance=0.1, keytrack=0.5)
 .c("bow", "wire").c("wire", "filt")
 .mod("scrape", "bow.level", 0.15)
 .amp(["filt"], attack=600, decay=800, sustain=0.9, release=1500, curve=0.3)
 .macro("ring", "Ring", 0.5, [("wire.decay", 1.0), ("wire.damping", -0.15)])
 .macro("metal", "Metal", 0.3, [("wire.stiffness", 0.5)])
 .reverb_send(level=-8, size=0.8, type="hall")
 .d("brighter", ("filt.cutoff", 8000), ("wire.damping", 0.1))
 .d("darker", ("filt.cutoff", 1000), ("wire.damping", 0.5))
 .d("more_resonant", ("wire.decay", 7000))
 .d("less_resonant", ("wire.decay", 800))
 .d("wetter", ("send.room.level_db", -3))
 .alias("bowed wire", "string drone", "comb string"))

(S("acoustic_pluck", "Acoustic Pluck", "pluck", "pluck", "C3",
   "A steel-string guitar pluck: a pick click into a bright comb string and a guitar body, for strummed and picked parts.",
   ["pluck", "guitar", "steel string", "acoustic", "physical model", "folk"], "Pick click into a steel comb string.", bpm=100)
 .voice(mode="poly", polyphony=8, spread=0.4)
 .m("pick", "sample", sound="Attack Snap 1", level=0.9)
 .m("wire", "comb", decay=2500, damping=0.2, stiffness=0.15, position=0.12, mix=1.0)
 .m("body", "resonator", model="guitar_body", size=1.2, decay=250, bright=0.6, mix=0.4)
 .c("pick", "wire").c("wire", "body")
 .amp(["body"], attack=0, decay=3000, sustain=0.0, release=500)
 .macro("tone", "Tone", 0.5, [("wire.damping", -0.3)])
 .macro("pick", "Pick", 0.4, [("wire.position", 0.2)])
 .fx("room", "reverb", type="plate", size=0.35, mix=0.15)
 .d("brighter", ("wire.damping", 0.05), ("body.bright", 0.9), ("body.mix", 0.25))
 .d("darker", ("wire.damping", 0.4), ("body.bright", 0.1), ("body.mix", 0.7))
 .d("longer", ("wire.decay", 6000), ("aenv.decay", 6000))
 .d("shorter", ("wire.decay", 700), ("aenv.decay", 900))
 .d("wetter", ("room.mix", 0.35))
 .alias("steel guitar", "acoustic guitar", "folk guitar"))


# =====================================================================================
# Brass and organ
# =====================================================================================

(S("brass_section", "Brass Section", "brass", "stab", "C3",
   "A bold synth brass section: stacked saws whose filter swells open on each note, with velocity for the blare, for fanfares and stabs.",
   ["brass", "synth brass", "horns", "fanfare", "bold", "80s"], "Saw stack with a brassy filter swell.", bpm=110)
 .voice(mode="poly", polyphony=10, spread=0.4, drift=4)
 .m("saw", "osc", wave="saw", unison=3, detune=10, spread=0.6, level=0.5)
 .m("saw2", "osc", wave="saw", fine=-7, level=0.3)
 .m("filt", "filter", mode="lp24", cutoff=500, resonance=0.1, keytrack=0.5)
 .m("fenv", "env", attack=60, decay=400, sustain=0.5, release=200, velocity=0.6)
 .c("saw", "filt").c("saw2", "filt")
 .mod("fenv", "filt.cutoff", 2.8)
 .amp(["filt"], attack=25, decay=300, sustain=0.85, release=180, velocity=0.4)
 .macro("blare", "Blare", 0.5, [("filt.cutoff", 1.2), ("fenv.velocity", 0.3)])
 .macro("swell", "Swell", 0.4, [("fenv.attack", 1.5), ("aenv.attack", 1.0)])
 .fx("room", "reverb", type="hall", size=0.5, mix=0.18)
 .d("brighter", ("filt.cutoff", 1200))
 .d("darker", ("filt.cutoff", 250))
 .d("punchier", ("fenv.attack", 10), ("aenv.attack", 3))
 .d("slower_attack", ("fenv.attack", 300), ("aenv.attack", 250))
 .d("more_aggressive", ("mod.fenv>filt.cutoff", 3.8), ("filt.resonance", 0.3))
 .d("softer", ("mod.fenv>filt.cutoff", 1.6))
 .alias("synth brass", "horns", "brass stab"))

(S("soft_horn", "Soft Horn", "brass", "melody", "C3",
   "A mellow French horn: a saw and a square through a formant filter set to a dark vowel, with a slow breathy swell and hall.",
   ["brass", "horn", "french horn", "mellow", "orchestral", "formant"], "Dark formant horn with a slow swell.", bpm=80)
 .voice(mode="legato", polyphony=1, glide_ms=40)
 .m("saw", "osc", wave="saw", level=0.5)
 .m("sq", "osc", wave="square", pw=0.45, level=0.3)
 .m("vox", "filter", mode="formant", cutoff=700, resonance=0.3, vowel=0.8)
 .m("lp", "filter", mode="lp12", cutoff=1500, resonance=0.0)
 .m("venv", "env", attack=150, decay=400, sustain=0.7, release=300)
 .c("saw", "vox").c("sq", "vox").c("vox", "lp")
 .mod("venv", "lp.cutoff", 1.0)
 .amp(["lp"], attack=120, decay=300, sustain=0.95, release=300)
 .macro("vowel", "Vowel", 0.5, [("vox.vowel", -0.4)])
 .macro("blow", "Blow", 0.5, [("lp.cutoff", 1.2)], wheel=True)
 .reverb_send(level=-8, size=0.7, type="hall")
 .d("brighter", ("lp.cutoff", 3500))
 .d("darker", ("lp.cutoff", 700))
 .d("slower_attack", ("aenv.attack", 400), ("venv.attack", 500))
 .d("punchier", ("aenv.attack", 20), ("venv.attack", 20))
 .d("wetter", ("send.room.level_db", -3))
 .d("drier", ("send.room.level_db", -30))
 .alias("french horn", "horn", "mellow brass"))

(S("drawbar_organ", "Drawbar Organ", "organ", "chord", "C3",
   "A tonewheel drawbar organ: the drawbars wavetable with key click, a rotary-style chorus and phaser and a touch of tube drive, for gospel and rock.",
   ["organ", "drawbar", "tonewheel", "hammond", "rotary", "gospel"], "Drawbars with click, rotary and drive.", bpm=110)
 .voice(mode="poly", polyphony=10)
 .m("wheels", "wavetable", table="Harmonic Drawbars", position=0.6, level=0.6)
 .m("click", "sample", sound="Click Tick 2", level=0.25)
 .m("eq", "peq", gain3=2, freq3=300, gain6=-2, freq6=4000)
 .c("wheels", "eq").c("click", "eq")
 .amp(["eq"], attack=2, decay=50, sustain=1.0, release=40, velocity=0.0)
 .macro("drawbars", "Drawbars", 0.5, [("wheels.position", 0.4)])
 .macro("rotor", "Rotor", 0.4, [("rotor.rate", 2.5), ("leslie.rate", 2.5)], wheel=True)
 .macro("drive", "Drive", 0.3, [("tube.drive", 12)])
 .fx("tube", "drive", mode="soft", drive=5, mix=0.6)
 .fx("rotor", "chorus", rate=0.8, depth=0.5, mix=0.45, width=1.6)
 .fx("leslie", "phaser", rate=0.8, depth=0.3, stages="4", feedback=0.1, mix=0.2)
 .fx("room", "reverb", type="plate", size=0.4, mix=0.12)
 .d("brighter", ("wheels.position", 1.0))
 .d("darker", ("eq.gain6", -12), ("eq.gain3", 4))
 .d("more_movement", ("rotor.rate", 4.5), ("leslie.rate", 5))
 .d("static", ("rotor.mix", 0.0), ("leslie.mix", 0.0))
 .d("more_aggressive", ("tube.drive", 22), ("tube.mix", 1.0))
 .d("softer", ("tube.mix", 0.0), ("click.level", 0.05))
 .alias("hammond", "b3", "tonewheel", "rock organ"))

(S("church_organ", "Church Organ", "organ", "chord", "C3",
   "A majestic pipe organ: principal stops at 16', 8', 4' and 2' built from sines and squares, with a slow air attack and a vast cathedral.",
   ["organ", "church", "pipe organ", "cathedral", "majestic", "classical"], "Stacked organ stops in a cathedral.", bars=2, bpm=70)
 .voice(mode="poly", polyphony=10)
 .m("p16", "osc", wave="sine", octave=-1, level=0.3)
 .m("p8", "osc", wave="square", pw=0.5, level=0.25)
 .m("p4", "osc", wave="sine", octave=1, level=0.25)
 .m("p2", "osc", wave="triangle", octave=2, level=0.12)
 .m("wind", "noise", color="band", tone=2000, width=0.5, keytrack=1.0, follow=0.8, level=0.05)
 .m("filt", "filter", mode="lp12", cutoff=4000, resonance=0.0)
 .c("p16", "filt").c("p8", "filt").c("p4", "filt").c("p2", "filt").c("wind", "filt")
 .amp(["filt"], attack=80, decay=100, sustain=1.0, release=500)
 .macro("stops", "Stops", 0.5, [("p2.level", 0.2), ("p4.level", 0.2)])
 .macro("pedal", "Pedal", 0.4, [("p16.level", 0.3)])
 .fx("cathedral", "reverb", type="hall", size=0.95, damping=0.4, predelay=40, mix=0.35)
 .d("brighter", ("p2.level", 0.35), ("filt.cutoff", 9000))
 .d("darker", ("p2.level", 0.0), ("filt.cutoff", 1800))
 .d("deeper", ("p16.level", 0.6))
 .d("lighter", ("p16.level", 0.0), ("p8.level", 0.15))
 .d("wetter", ("cathedral.mix", 0.55))
 .d("drier", ("cathedral.mix", 0.1))
 .alias("pipe organ", "cathedral organ", "bach organ"))

(S("perc_organ", "Percussive Organ", "organ", "stab", "C3",
   "A bright percussive combo organ: square drawbars with a decaying third-harmonic click on every key and a fast vibrato, for ska and garage rock.",
   ["organ", "combo", "percussive", "vox", "ska", "garage"], "Combo organ with percussion harmonic.", bpm=120)
 .voice(mode="poly", polyphony=10)
 .m("base", "osc", wave="square", level=0.4)
 .m("oct", "osc", wave="square", octave=1, level=0.2)
 .m("perc", "osc", wave="sine", octave=1, semi=7, level=0.5)
 .m("penv", "env", attack=0, decay=220, sustain=0, release=50, velocity=0.0)
 .m("pgain", "vca", gain=0)
 .m("vib", "lfo", shape="triangle", rate=6.5)
 .m("filt", "filter", mode="lp12", cutoff=3500, resonance=0.05)
 .c("perc", "pgain").c("base", "filt").c("oct", "filt").c("pgain", "filt")
 .mod("penv", "pgain.gain", 1)
 .mod("vib", "base.pitch", 0.1)
 .mod("vib", "oct.pitch", 0.1)
 .amp(["filt"], attack=2, decay=50, sustain=1.0, release=50, velocity=0.0)
 .macro("perc", "Percussion", 0.5, [("penv.decay", 1.5), ("perc.level", 0.3)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("amp_sim", "drive", mode="asym", drive=6, mix=0.5)
 .reverb_send(level=-14, size=0.35, type="plate")
 .d("punchier", ("penv.decay", 120), ("perc.level", 0.8))
 .d("softer", ("perc.level", 0.1), ("amp_sim.mix", 0.1))
 .d("brighter", ("filt.cutoff", 8000))
 .d("darker", ("filt.cutoff", 1500))
 .d("more_movement", ("mod.vib>base.pitch", 0.25), ("mod.vib>oct.pitch", 0.25))
 .d("static", ("mod.vib>base.pitch", 0.0), ("mod.vib>oct.pitch", 0.0))
 .alias("combo organ", "farfisa", "vox organ"))


# =====================================================================================
# Arpeggios and sequences
# =====================================================================================

(S("arp_pluck", "Arp Pluck", "arp", "chord", "C4",
   "A sparkling arpeggiated pluck: held chords run upwards over two octaves in sixteenths, with ping-pong echoes, ready for synthwave and trance.",
   ["arp", "arpeggio", "pluck", "sixteenths", "synthwave", "trance"], "Two-octave sixteenth arpeggio with echoes.", bpm=118)
 .voice(mode="poly", polyphony=8, spread=0.4)
 .m("arp", "arp", mode="up", division="1/16", octaves=2, gate=0.5)
 .m("saw", "osc", wave="saw", unison=2, detune=9, spread=0.5, level=0.5)
 .m("filt", "filter", mode="lp24", cutoff=700, resonance=0.25, keytrack=0.4)
 .m("fenv", "env", attack=0, decay=160, sustain=0.1, release=100)
 .c("saw", "filt")
 .mod("fenv", "filt.cutoff", 2.8)
 .amp(["filt"], attack=0, decay=250, sustain=0.2, release=120)
 .macro("gate", "Gate", 0.5, [("arp.gate", 0.4)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("pp", "delay", sync=True, division="1/8 D", feedback=0.4, mix=0.22, ping_pong=True)
 .reverb_send(level=-14, size=0.5)
 .d("brighter", ("filt.cutoff", 1800))
 .d("darker", ("filt.cutoff", 300))
 .d("shorter", ("arp.gate", 0.2), ("aenv.decay", 120))
 .d("longer", ("arp.gate", 0.9), ("aenv.sustain", 0.6))
 .d("wetter", ("pp.mix", 0.4), ("send.room.level_db", -8))
 .d("drier", ("pp.mix", 0.0), ("send.room.level_db", -40))
 .alias("arpeggio", "arp synth", "synthwave arp"))

(S("trance_gate_arp", "Trance Arp", "arp", "chord", "C4",
   "A driving trance arpeggio: a bright supersaw running up and down three octaves with a filter that breathes along with a synced LFO.",
   ["arp", "trance", "supersaw", "updown", "uplifting", "energetic"], "Up-down supersaw arpeggio with LFO filter.", bpm=138)
 .voice(mode="poly", polyphony=8, spread=0.6)
 .m("arp", "arp", mode="updown", division="1/16", octaves=3, gate=0.6)
 .m("saws", "osc", wave="saw", unison=5, detune=20, spread=0.8, level=0.45)
 .m("filt", "filter", mode="lp24", cutoff=1000, resonance=0.3, keytrack=0.3)
 .m("breathe", "lfo", shape="triangle", sync=True, division="1 bar", retrig=False)
 .c("saws", "filt")
 .mod("breathe", "filt.cutoff", 1.2)
 .amp(["filt"], attack=1, decay=200, sustain=0.6, release=100)
 .macro("cutoff", "Cutoff", 0.5, [("filt.cutoff", 2.0)])
 .macro("range", "Range", 0.5, [("arp.octaves", 2)])
 .fx("verb", "reverb", type="hall", size=0.6, mix=0.22)
 .delay_send(level=-12, division="1/8 D", feedback=0.45)
 .d("brighter", ("filt.cutoff", 2800))
 .d("darker", ("filt.cutoff", 400))
 .d("more_movement", ("mod.breathe>filt.cutoff", 2.5), ("breathe.division", "1/2"))
 .d("static", ("mod.breathe>filt.cutoff", 0.0))
 .d("wetter", ("verb.mix", 0.4), ("send.echo.level_db", -6))
 .d("drier", ("verb.mix", 0.03), ("send.echo.level_db", -40))
 .alias("trance arp", "uplifting arp", "updown arp"))

(S("chord_arp", "Chord Pulse Arp", "arp", "chord", "C3",
   "Pulsing chord stabs from the arpeggiator's chord mode, climbing an octave each eighth note, with sidechain-style pumping for deep house.",
   ["arp", "chord", "pulse", "deep house", "stabs", "pumping"], "Chord-mode arpeggio climbing in octaves.", bpm=122)
 .voice(mode="poly", polyphony=12, spread=0.5)
 .m("arp", "arp", mode="chord", division="1/8", octaves=2, gate=0.35, swing=0.1)
 .m("sq", "osc", wave="square", pw=0.4, level=0.35)
 .m("saw", "osc", wave="saw", fine=8, level=0.3)
 .m("filt", "filter", mode="lp12", cutoff=1100, resonance=0.2, keytrack=0.3)
 .c("sq", "filt").c("saw", "filt")
 .amp(["filt"], attack=1, decay=250, sustain=0.3, release=120)
 .macro("swing", "Swing", 0.3, [("arp.swing", 0.3)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("pump", "compressor", threshold=-26, ratio=6, attack=1, release=200, makeup=4)
 .fx("verb", "reverb", type="plate", size=0.5, mix=0.2)
 .d("brighter", ("filt.cutoff", 3000))
 .d("darker", ("filt.cutoff", 500))
 .d("shorter", ("arp.gate", 0.15))
 .d("longer", ("arp.gate", 0.8), ("aenv.sustain", 0.7))
 .d("wetter", ("verb.mix", 0.4))
 .alias("chord arp", "house chords", "pulse chords"))

(S("step_seq_bass", "Step Sequence Bass", "sequence", "single", "C2",
   "A hypnotic sixteen-step bassline from one held note: a step sequencer plays a minor riff in semitones while the filter pulses with it.",
   ["sequence", "step sequencer", "bass", "riff", "techno", "hypnotic"], "One held note plays a sixteen-step riff.", bpm=126, bars=2)
 .voice(mode="mono", polyphony=1)
 .m("steps", "seq", steps=16, division="1/16", quantize=True, scale="minor",
    step1=0, step2=0, step3=1.0, step4=0, step5=0.25, step6=0, step7=0.5833, step8=0,
    step9=0, step10=0.8333, step11=0, step12=0.25, step13=0, step14=0.5833, step15=1.0, step16=0.5)
 .m("gater", "shapes", steps=16, division="1/16", smooth=0.05,
    shape1="decay", shape2="decay", shape3="decay", shape4="off", shape5="decay", shape6="decay", shape7="decay", shape8="decay",
    shape9="decay", shape10="decay", shape11="off", shape12="decay", shape13="decay", shape14="decay", shape15="decay", shape16="decay",
    level2=0.7, level4=0.6, level6=0.7, level8=0.7, level10=0.8, level12=0.7, level14=0.7, level16=0.8)
 .m("saw", "osc", wave="saw", level=0.6)
 .m("sub", "osc", wave="sine", octave=-1, level=0.4)
 .m("filt", "filter", mode="lp24", cutoff=400, resonance=0.4, keytrack=0.3)
 .m("vca2", "vca", gain=0)
 .c("saw", "filt").c("sub", "filt").c("filt", "vca2")
 .mod("steps", "saw.pitch", 12).mod("steps", "sub.pitch", 12)
 .mod("gater", "vca2.gain", 1)
 .mod("gater", "filt.cutoff", 2.2)
 .amp(["vca2"], attack=1, decay=200, sustain=1.0, release=100)
 .macro("cutoff", "Cutoff", 0.4, [("filt.cutoff", 2.0)])
 .macro("accent", "Accent", 0.5, [("filt.resonance", 0.35)])
 .delay_send(level=-16, division="1/8 D", feedback=0.3)
 .d("brighter", ("filt.cutoff", 1100))
 .d("darker", ("filt.cutoff", 180))
 .d("more_resonant", ("filt.resonance", 0.8))
 .d("less_resonant", ("filt.resonance", 0.1))
 .d("deeper", ("sub.level", 0.8))
 .d("lighter", ("sub.level", 0.05))
 .alias("sequencer bass", "techno riff", "step bass"))

(S("berlin_seq", "Berlin Sequence", "sequence", "single", "C3",
   "A Berlin-school sequence: eight gliding steps of a pentatonic pattern from one held key, through a resonant filter slowly swept by a ramp, with long echoes.",
   ["sequence", "berlin school", "step sequencer", "glide", "krautrock", "hypnotic"], "Eight gliding steps with a slow filter ramp.", bpm=110, bars=4)
 .voice(mode="mono", polyphony=1)
 .m("steps", "seq", steps=8, division="1/16", glide=0.2, scale="minor pentatonic",
    step1=0, step2=0.25, step3=0.5833, step4=1.0, step5=0.8333, step6=0.5833, step7=0.4167, step8=0.25)
 .m("saw", "osc", wave="saw", level=0.45)
 .m("sq", "osc", wave="square", octave=-1, level=0.3)
 .m("filt", "filter", mode="lp24", cutoff=450, resonance=0.55, keytrack=0.4)
 .m("sweep", "ramp", sync=True, length="4 bars", curve=0.0)
 .m("fenv", "lfo", shape="ramp_down", sync=True, division="1/16", unipolar=True)
 .c("saw", "filt").c("sq", "filt")
 .mod("steps", "saw.pitch", 12).mod("steps", "sq.pitch", 12)
 .mod("sweep", "filt.cutoff", 2.5)
 .mod("fenv", "filt.cutoff", 1.5)
 .amp(["filt"], attack=2, decay=300, sustain=1.0, release=200)
 .macro("cutoff", "Cutoff", 0.4, [("filt.cutoff", 1.5)])
 .macro("slide", "Slide", 0.3, [("steps.glide", 0.5)])
 .delay_send(level=-10, division="1/8 D", feedback=0.5)
 .reverb_send(level=-14, size=0.6)
 .d("brighter", ("filt.cutoff", 1200))
 .d("darker", ("filt.cutoff", 200))
 .d("more_resonant", ("filt.resonance", 0.85))
 .d("less_resonant", ("filt.resonance", 0.2))
 .d("wetter", ("send.echo.level_db", -5), ("send.room.level_db", -8))
 .d("drier", ("send.echo.level_db", -40), ("send.room.level_db", -40))
 .alias("tangerine sequence", "berlin school", "analog sequence"))

(S("gated_pad", "Gated Pad", "sequence", "chord", "C3",
   "A rhythmic trance-gated pad: lush saws chopped into a sixteenth-note pattern by a shape sequencer, with ties and swells for groove.",
   ["pad", "gated", "trance gate", "rhythmic", "shape sequencer", "chopped"], "Lush pad chopped by a shape pattern.", bpm=130)
 .voice(mode="poly", polyphony=10, spread=0.6)
 .m("saw", "osc", wave="saw", unison=4, detune=15, spread=0.8, level=0.45)
 .m("filt", "filter", mode="lp12", cutoff=2800, resonance=0.15)
 .m("chop", "shapes", steps=16, division="1/16", smooth=0.15, retrig=False,
    shape1="gate", shape2="gate", shape3="off", shape4="gate", shape5="flat", shape6="tie", shape7="off", shape8="gate",
    shape9="gate", shape10="off", shape11="gate", shape12="gate", shape13="swell", shape14="tie", shape15="tie", shape16="off",
    level2=0.6, level4=0.7, level8=0.6, level12=0.7)
 .m("gvca", "vca", gain=0)
 .c("saw", "filt").c("filt", "gvca")
 .mod("chop", "gvca.gain", 1)
 .amp(["gvca"], attack=20, decay=500, sustain=0.9, release=400)
 .macro("smooth", "Smooth", 0.3, [("chop.smooth", 0.6)])
 .macro("tone", "Tone", 0.5, [("filt.cutoff", 1.5)])
 .fx("verb", "reverb", type="hall", size=0.6, mix=0.25)
 .delay_send(level=-14, division="1/8 D", feedback=0.35)
 .d("punchier", ("chop.smooth", 0.0))
 .d("softer", ("chop.smooth", 0.7))
 .d("brighter", ("filt.cutoff", 6000))
 .d("darker", ("filt.cutoff", 1000))
 .d("wetter", ("verb.mix", 0.45))
 .alias("trance gate", "chopped pad", "stutter pad"))

(S("shape_pulse", "Shape Pulse", "sequence", "chord", "C3",
   "A pulsing filter rhythm: a shape sequencer draws ramps and decays into the filter of a warm saw chord, for electronica and film grooves.",
   ["sequence", "shape sequencer", "filter rhythm", "pulse", "electronica", "groove"], "Shape sequencer playing the filter.", bpm=100)
 .voice(mode="poly", polyphony=10, spread=0.5)
 .m("saw", "osc", wave="saw", unison=3, detune=12, spread=0.7, level=0.45)
 .m("sq", "osc", wave="square", octave=-1, level=0.2)
 .m("filt", "filter", mode="lp24", cutoff=300, resonance=0.45, keytrack=0.3)
 .m("pattern", "shapes", steps=8, division="1/8", smooth=0.1,
    shape1="decay", shape2="ramp up", shape3="decay", shape4="triangle", shape5="decay", shape6="decay", shape7="s-curve", shape8="ramp down",
    level2=0.7, level4=0.8, level6=0.5, level8=0.6)
 .c("saw", "filt").c("sq", "filt")
 .mod("pattern", "filt.cutoff", 3.5)
 .amp(["filt"], attack=30, decay=600, sustain=0.9, release=500)
 .macro("depth", "Depth", 0.5, [("filt.cutoff", 1.0)])
 .macro("reso", "Resonance", 0.4, [("filt.resonance", 0.3)])
 .fx("flange", "flanger", sync=True, division="2 bars", depth=0.5, feedback=0.3, mix=0.25)
 .reverb_send(level=-12, size=0.5)
 .d("more_movement", ("mod.pattern>filt.cutoff", 5.0))
 .d("static", ("mod.pattern>filt.cutoff", 0.5))
 .d("more_resonant", ("filt.resonance", 0.8))
 .d("less_resonant", ("filt.resonance", 0.1))
 .d("brighter", ("filt.cutoff", 800))
 .d("darker", ("filt.cutoff", 130))
 .alias("filter sequence", "rhythmic filter", "pulsing pad"))


# =====================================================================================
# Drums and percussion
# =====================================================================================

(S("deep_kick", "Deep Kick", "drums", "kick", "C2",
   "A deep, round kick drum: a sine with a fast pitch drop from a click, a warm body and a short tail, for house and techno.",
   ["drums", "kick", "bass drum", "909", "techno", "house"], "Sine kick with a pitch drop.", bpm=124, bars=1)
 .voice(mode="poly", polyphony=4)
 .m("body", "osc", wave="sine", phase="reset", start_phase=90, level=0.9)
 .m("penv", "env", attack=0, decay=45, sustain=0, release=30, curve=0.8)
 .m("click", "noise", color="white", level=0.3)
 .m("cenv", "env", attack=0, decay=6, sustain=0, release=5)
 .m("cgain", "vca", gain=0)
 .c("click", "cgain").c("body", "amp").c("cgain", "amp")
 .mod("penv", "body.pitch", 30)
 .mod("cenv", "cgain.gain", 1)
 .amp([], attack=0, decay=380, sustain=0, release=80, velocity=0.4, curve=0.6)
 .macro("punch", "Punch", 0.5, [("penv.decay", 1.0), ("cgain.gain", 0.3)])
 .macro("length", "Length", 0.5, [("aenv.decay", 1.2)])
 .fx("clip", "drive", mode="soft", drive=6, mix=0.5)
 .fx("tone", "eq", lowcut=28, low_freq=60, low_gain=2, high_freq=6000, high_gain=-2)
 .d("punchier", ("penv.decay", 30), ("mod.penv>body.pitch", 40))
 .d("softer", ("mod.penv>body.pitch", 14), ("click.level", 0.05))
 .d("longer", ("aenv.decay", 800))
 .d("shorter", ("aenv.decay", 180))
 .d("deeper", ("tone.low_gain", 6))
 .d("more_aggressive", ("clip.drive", 18), ("clip.mix", 1.0))
 .alias("kick", "bass drum", "909 kick", "bd"))

(S("punch_kick", "Punch Kick", "drums", "kick", "C2",
   "A hard, punchy layered kick: a sampled attack transient on a pitch-dropping sine body, glued by a fast compressor and multiband.",
   ["drums", "kick", "punchy", "layered", "hard", "edm"], "Sampled attack on a sine body, compressed.", bpm=128, bars=1)
 .voice(mode="poly", polyphony=4)
 .m("top", "sample", sound="Attack Kick Top 2", level=0.7)
 .m("body", "osc", wave="sine", phase="reset", start_phase=90, level=0.9)
 .m("penv", "env", attack=0, decay=60, sustain=0, release=30, curve=0.8)
 .c("body", "amp").c("top", "amp")
 .mod("penv", "body.pitch", 24)
 .amp([], attack=0, decay=300, sustain=0, release=60, velocity=0.3, curve=0.6)
 .macro("attack", "Attack", 0.5, [("top.level", 0.4)])
 .macro("tail", "Tail", 0.5, [("aenv.decay", 1.2)])
 .fx("clip", "drive", mode="soft", drive=10, mix=1.0, output=-9)
 .fx("punch", "compressor", threshold=-16, ratio=4, attack=8, release=80, makeup=2)
 .fx("bands", "multiband", depth=0.4, low_split=150, high_split=3000)
 .fx("scope", "scope", mode="time", time=200)
 .d("punchier", ("top.level", 1.0), ("punch.attack", 20))
 .d("softer", ("top.level", 0.2))
 .d("longer", ("aenv.decay", 600))
 .d("shorter", ("aenv.decay", 150))
 .d("deeper", ("penv.decay", 100))
 .alias("edm kick", "layered kick", "hard kick"))

(S("closed_hats", "Closed Hats", "drums", "hats", "C3",
   "Crisp, tight hi-hats: bright high-passed noise over a ring-modulated metallic layer, short and ticking for sixteenth grooves.",
   ["drums", "hats", "hi-hat", "cymbal", "crisp", "percussion"], "High-passed noise hats with a metal ring.", bpm=124, bars=1)
 .voice(mode="poly", polyphony=6, spread=0.3)
 .m("hiss", "noise", color="white", level=0.7)
 .m("metal", "osc", wave="square", track=0, octave=3, semi=5, level=0.15)
 .m("metal2", "osc", wave="square", track=0, octave=3, semi=11, fine=30, level=0.15)
 .m("ring", "ring", mix=1.0)
 .m("hp", "filter", mode="hp24", cutoff=7000, resonance=0.2)
 .c("hiss", "hp").c("metal", "ring").c("metal2", "ring.mod").c("ring", "hp")
 .amp(["hp"], attack=0, decay=65, sustain=0, release=30, velocity=0.5, curve=0.7, level=8)
 .macro("tone", "Tone", 0.5, [("hp.cutoff", 0.8)])
 .macro("decay", "Decay", 0.4, [("aenv.decay", 1.5)])
 .fx("width", "stereo")
 .fx("tame", "drive", mode="soft", drive=22, mix=1.0, output=-8)
 .fx("top", "eq", highcut=11000)
 .d("darker", ("hp.cutoff", 4000))
 .d("longer", ("aenv.decay", 120))
 .d("shorter", ("aenv.decay", 25))
 .d("more_aggressive", ("metal.level", 0.35), ("metal2.level", 0.35))
 .alias("hihat", "hi hats", "hats", "hh"))

(S("snare_crack", "Snare Crack", "drums", "kick", "D3",
   "A cracking snare: a tuned triangle body with a pitch snap under bright band-passed noise, with a short plate for air.",
   ["drums", "snare", "crack", "backbeat", "percussion"], "Triangle body with noise crack.", bpm=100, bars=1)
 .voice(mode="poly", polyphony=4)
 .m("body", "osc", wave="triangle", track=0, pitch=-5, phase="reset", level=0.6)
 .m("penv", "env", attack=0, decay=30, sustain=0, release=20)
 .m("benv", "env", attack=0, decay=90, sustain=0, release=40)
 .m("bgain", "vca", gain=0)
 .m("snap", "noise", color="white", level=0.6)
 .m("bp", "filter", mode="bp12", cutoff=3500, resonance=0.2)
 .c("body", "bgain").c("snap", "bp").c("bp", "amp").c("bgain", "amp")
 .mod("penv", "body.pitch", 12)
 .mod("benv", "bgain.gain", 1)
 .amp([], attack=0, decay=180, sustain=0, release=60, velocity=0.4, curve=0.7, level=2)
 .macro("snap", "Snappy", 0.5, [("snap.level", 0.3)])
 .macro("tune", "Tune", 0.5, [("body.pitch", 6)])
 .fx("crack", "drive", mode="soft", drive=14, mix=1.0, output=-12)
 .fx("plate", "reverb", type="plate", size=0.3, mix=0.15)
 .d("brighter", ("bp.cutoff", 6000))
 .d("darker", ("bp.cutoff", 1800))
 .d("longer", ("aenv.decay", 350))
 .d("shorter", ("aenv.decay", 90))
 .d("wetter", ("plate.mix", 0.35))
 .d("drier", ("plate.mix", 0.0))
 .alias("snare", "snare drum", "sd"))

(S("hand_clap", "Hand Clap", "drums", "kick", "C3",
   "A classic drum-machine hand clap: band-passed noise split into a quick flurry of hits by a shape sequencer, then a roomy tail.",
   ["drums", "clap", "handclap", "808", "percussion"], "Flurry of noise hits with a room tail.", bpm=100, bars=1)
 .voice(mode="poly", polyphony=4)
 .m("noise", "noise", color="white", level=0.7)
 .m("bp", "filter", mode="bp12", cutoff=1300, resonance=0.3)
 .m("flurry", "shapes", steps=4, division="1/32", smooth=0.0,
    shape1="decay", shape2="decay", shape3="decay", shape4="decay", level2=0.8, level3=0.9, level4=0.6)
 .m("fgain", "vca", gain=0)
 .c("noise", "bp").c("bp", "fgain")
 .mod("flurry", "fgain.gain", 1)
 .amp(["fgain"], attack=0, decay=260, sustain=0, release=120, velocity=0.4, curve=0.6, level=8)
 .macro("tone", "Tone", 0.5, [("bp.cutoff", 1.0)])
 .macro("room", "Room", 0.5, [("room.mix", 0.3)])
 .fx("glue", "drive", mode="soft", drive=26, mix=1.0, output=-10)
 .fx("room", "reverb", type="plate", size=0.35, mix=0.2)
 .d("brighter", ("bp.cutoff", 2500))
 .d("darker", ("bp.cutoff", 700))
 .d("wetter", ("room.mix", 0.45))
 .d("drier", ("room.mix", 0.0))
 .d("longer", ("aenv.decay", 400))
 .alias("clap", "808 clap", "handclap"))

(S("membrane_tom", "Membrane Tom", "drums", "melody", "C3",
   "Tuned hand drums: a stick tok exciting a membrane resonator that follows the keys, from deep toms to bright bongos.",
   ["drums", "tom", "membrane", "hand drum", "tuned percussion", "physical model"], "Stick tok into a tuned membrane.", bpm=100)
 .voice(mode="poly", polyphony=8, spread=0.3)
 .m("tok", "sample", sound="Attack Tok 2", level=0.8)
 .m("skin", "resonator", model="membrane", tune=-12, decay=500, damping=0.4, bright=0.5, mix=1.0)
 .c("tok", "skin")
 .amp(["skin"], attack=0, decay=900, sustain=0, release=200, velocity=0.5)
 .macro("skin", "Skin", 0.5, [("skin.damping", -0.3), ("skin.bright", 0.3)])
 .macro("size", "Size", 0.5, [("skin.size", 0.6)])
 .reverb_send(level=-14, size=0.4, type="plate")
 .d("deeper", ("skin.size", 1.8))
 .d("lighter", ("skin.size", 0.6))
 .d("longer", ("skin.decay", 1500), ("aenv.decay", 2000))
 .d("shorter", ("skin.decay", 200), ("aenv.decay", 300))
 .alias("tom", "bongo", "conga", "hand drum"))

(S("metal_cowbell", "Metal Cowbell", "drums", "kick", "C3",
   "A clanky drum-machine cowbell: two detuned squares through a band-pass and a plate resonator, short and cutting.",
   ["drums", "cowbell", "808", "metal", "percussion", "latin"], "Two squares through a plate resonator.", bpm=110, bars=1)
 .voice(mode="poly", polyphony=4)
 .m("sq1", "osc", wave="square", track=0, pitch=17, level=0.4)
 .m("sq2", "osc", wave="square", track=0, pitch=24, fine=-30, level=0.4)
 .m("bp", "filter", mode="bp24", cutoff=1200, resonance=0.3)
 .m("plate", "resonator", model="plate", track=0, decay=300, bright=0.6, mix=0.3)
 .c("sq1", "bp").c("sq2", "bp").c("bp", "plate")
 .amp(["plate"], attack=0, decay=220, sustain=0, release=60, velocity=0.4, curve=0.7)
 .macro("clank", "Clank", 0.5, [("plate.mix", 0.4)])
 .macro("pitch", "Pitch", 0.5, [("sq1.pitch", 4), ("sq2.pitch", 4)])
 .d("longer", ("aenv.decay", 500), ("plate.decay", 800))
 .d("shorter", ("aenv.decay", 100))
 .d("brighter", ("bp.cutoff", 2400))
 .d("darker", ("bp.cutoff", 650))
 .d("more_resonant", ("bp.resonance", 0.7))
 .d("less_resonant", ("bp.resonance", 0.05))
 .alias("cowbell", "808 cowbell", "bell perc"))


# =====================================================================================
# Textures and effects
# =====================================================================================

(S("rain_texture", "Rain Texture", "texture", "single", "C3",
   "A soft rain ambience: a looped rain recording through a gentle filter and a wide hall, with a low drone tuned to the key underneath.",
   ["texture", "rain", "ambience", "field recording", "ambient", "nature"], "Looped rain with a tuned drone.", bars=4, bpm=80)
 .voice(mode="poly", polyphony=4, spread=0.5)
 .m("rain", "sample", sound="Texture Rain", mode="loop", fade=0.3, level=0.7)
 .m("drone", "osc", wave="triangle", octave=-1, unison=2, detune=10, level=0.2)
 .m("filt", "filter", mode="lp12", cutoff=5000, resonance=0.05)
 .m("gust", "lfo", shape="random", rate=0.3, retrig=False)
 .c("rain", "filt").c("drone", "filt")
 .mod("gust", "filt.cutoff", 0.6)
 .amp(["filt"], attack=1200, decay=1000, sustain=1.0, release=2500, curve=0.3)
 .macro("drone", "Drone", 0.4, [("drone.level", 0.3)])
 .macro("storm", "Storm", 0.3, [("filt.cutoff", 1.2), ("gust.rate", 2.0)])
 .reverb_send(level=-8, size=0.7)
 .d("brighter", ("filt.cutoff", 11000))
 .d("darker", ("filt.cutoff", 1800))
 .d("more_movement", ("mod.gust>filt.cutoff", 1.4), ("gust.rate", 1.0))
 .d("static", ("mod.gust>filt.cutoff", 0.0))
 .d("wetter", ("send.room.level_db", 0), ("room_verb.size", 0.9))
 .alias("rain", "rainfall", "storm ambience"))

(S("wind_sweep", "Wind Sweep", "texture", "single", "C3",
   "Howling wind: band noise whose centre and resonance drift with slow random LFOs, through a flanger, for atmospheres and transitions.",
   ["texture", "wind", "noise", "atmosphere", "sweep", "fx"], "Drifting band noise through a flanger.", bars=4, bpm=80)
 .voice(mode="poly", polyphony=4, spread=0.6)
 .m("air", "noise", color="pink", level=0.8)
 .m("howl", "filter", mode="bp24", cutoff=800, resonance=0.6)
 .m("gust", "lfo", shape="random", rate=0.5, retrig=False)
 .m("whine", "lfo", shape="sine", rate=0.13, retrig=False)
 .c("air", "howl")
 .mod("gust", "howl.cutoff", 1.5)
 .mod("whine", "howl.resonance", 0.2)
 .amp(["howl"], attack=900, decay=1000, sustain=1.0, release=2000, curve=0.3)
 .macro("howl", "Howl", 0.4, [("howl.resonance", 0.3)])
 .macro("gust", "Gusts", 0.4, [("gust.rate", 2.0)])
 .fx("flange", "flanger", rate=0.1, depth=0.7, feedback=0.6, mix=0.4)
 .fx("verb", "reverb", type="hall", size=0.8, mix=0.3)
 .d("more_resonant", ("howl.resonance", 0.85))
 .d("less_resonant", ("howl.resonance", 0.2))
 .d("more_movement", ("mod.gust>howl.cutoff", 2.5), ("gust.rate", 1.5))
 .d("static", ("mod.gust>howl.cutoff", 0.0), ("mod.whine>howl.resonance", 0.0))
 .d("brighter", ("howl.cutoff", 2200))
 .d("darker", ("howl.cutoff", 350))
 .alias("wind", "howling wind", "storm"))

(S("noise_riser", "Noise Riser", "fx", "single", "C3",
   "A build-up riser: white noise and a saw climbing in pitch and brightness over four bars, with growing echoes, for drops and transitions.",
   ["fx", "riser", "build-up", "sweep", "transition", "edm"], "Four-bar noise and saw sweep up.", bars=4, bpm=128)
 .voice(mode="mono", polyphony=1)
 .m("hiss", "noise", color="white", level=0.5)
 .m("saw", "osc", wave="saw", unison=3, detune=25, spread=0.8, level=0.3)
 .m("rise", "ramp", sync=True, length="4 bars", curve=0.4)
 .m("filt", "filter", mode="bp12", cutoff=300, resonance=0.5)
 .c("hiss", "filt").c("saw", "filt")
 .mod("rise", "filt.cutoff", 5.0)
 .mod("rise", "saw.pitch", 24)
 .amp(["filt"], attack=200, decay=500, sustain=1.0, release=600)
 .macro("height", "Height", 0.5, [("filt.cutoff", 1.5)])
 .macro("echo", "Echo", 0.5, [("rise_delay.mix", 0.3)])
 .fx("rise_delay", "delay", sync=True, division="1/8", feedback=0.5, mix=0.2)
 .fx("width", "stereo")
 .d("brighter", ("filt.cutoff", 900))
 .d("darker", ("filt.cutoff", 120))
 .d("wetter", ("rise_delay.mix", 0.45))
 .d("drier", ("rise_delay.mix", 0.0))
 .d("more_resonant", ("filt.resonance", 0.85))
 .alias("riser", "uplifter", "white noise sweep", "build up"))

(S("laser_zap", "Laser Zap", "fx", "pluck", "C4",
   "Sci-fi laser zaps: a square that dives three octaves in a blink, folded by drive and bounced through ping-pong echoes.",
   ["fx", "laser", "zap", "sci-fi", "pew", "retro"], "Diving square with echoes.", bpm=120, bars=1)
 .voice(mode="poly", polyphony=6)
 .m("sq", "osc", wave="square", pw=0.3, octave=2, level=0.5)
 .m("dive", "env", attack=0, decay=160, sustain=0, release=50, curve=0.6)
 .m("fold", "drive", mode="fold", drive=6, mix=0.4)
 .c("sq", "fold")
 .mod("dive", "sq.pitch", 36)
 .amp(["fold"], attack=0, decay=220, sustain=0, release=80)
 .macro("dive", "Dive", 0.5, [("dive.decay", 1.5)])
 .macro("fold", "Fold", 0.3, [("fold.drive", 12)])
 .fx("tone", "eq", highcut=9000)
 .fx("pp", "delay", sync=True, division="1/16", feedback=0.45, mix=0.25, ping_pong=True)
 .d("longer", ("dive.decay", 400), ("aenv.decay", 500))
 .d("shorter", ("dive.decay", 70), ("aenv.decay", 100))
 .d("more_aggressive", ("fold.drive", 20), ("fold.mix", 0.9))
 .d("wetter", ("pp.mix", 0.45))
 .d("drier", ("pp.mix", 0.0))
 .alias("laser", "pew", "zap", "blaster"))

(S("metal_drone", "Metal Drone", "texture", "single", "C2",
   "A dark industrial drone: a metallic drone recording fed through a tuned comb and a plate resonator, swelling and grinding slowly.",
   ["texture", "drone", "industrial", "dark", "metallic", "horror"], "Metal drone through comb and plate.", bars=4, bpm=70)
 .voice(mode="poly", polyphony=4, spread=0.4)
 .m("metal", "sample", sound="Texture Drone Metal", mode="loop", fade=0.4, level=0.6)
 .m("hum", "osc", wave="saw", octave=-1, level=0.2)
 .m("comb", "comb", decay=2500, damping=0.5, mix=0.6)
 .m("plate", "resonator", model="plate", decay=2000, damping=0.5, bright=0.4, mix=0.4)
 .m("lp", "filter", mode="lp24", cutoff=1800, resonance=0.2)
 .m("grind", "lfo", shape="sample_hold", rate=2.5, retrig=False)
 .c("metal", "comb").c("hum", "comb").c("comb", "plate").c("plate", "lp")
 .mod("grind", "lp.cutoff", 0.5)
 .amp(["lp"], attack=1500, decay=1000, sustain=1.0, release=3000, curve=0.3)
 .macro("metal", "Metal", 0.5, [("plate.mix", 0.4), ("comb.mix", 0.3)])
 .macro("grind", "Grind", 0.3, [("grind.rate", 2.0), ("dirt.drive", 10)])
 .fx("dirt", "drive", mode="asym", drive=6, mix=0.4)
 .reverb_send(level=-9, size=0.8)
 .d("darker", ("lp.cutoff", 700))
 .d("brighter", ("lp.cutoff", 5000))
 .d("more_movement", ("mod.grind>lp.cutoff", 1.2), ("grind.rate", 6))
 .d("static", ("mod.grind>lp.cutoff", 0.0))
 .d("more_aggressive", ("dirt.drive", 24), ("dirt.mix", 1.0))
 .alias("industrial drone", "horror drone", "dark ambience"))

(S("ocean_waves", "Ocean Waves", "texture", "single", "C3",
   "Rolling ocean surf: brown and pink noise swelling and washing back under a slow LFO, with a distant, soft hall.",
   ["texture", "ocean", "waves", "surf", "nature", "relaxing"], "Swelling noise surf.", bars=4, bpm=60)
 .voice(mode="poly", polyphony=4, spread=0.7)
 .m("deep", "noise", color="brown", level=0.6)
 .m("foam", "noise", color="pink", level=0.35)
 .m("wave", "lfo", shape="sine", rate=0.12, unipolar=True, retrig=True)
 .m("filt", "filter", mode="lp12", cutoff=500, resonance=0.05)
 .m("wvca", "vca", gain=0.25)
 .c("deep", "filt").c("foam", "filt").c("filt", "wvca")
 .mod("wave", "filt.cutoff", 2.5)
 .mod("wave", "wvca.gain", 0.75)
 .amp(["wvca"], attack=1500, decay=1000, sustain=1.0, release=3000, curve=0.3)
 .macro("tide", "Tide", 0.4, [("wave.rate", 1.5)])
 .macro("foam", "Foam", 0.4, [("foam.level", 0.4)])
 .fx("shore", "eq", lowcut=40, high_freq=5000, high_gain=-3)
 .fx("verb", "reverb", type="hall", size=0.7, mix=0.2)
 .d("brighter", ("filt.cutoff", 1500))
 .d("darker", ("filt.cutoff", 200))
 .d("more_movement", ("wave.rate", 0.35))
 .d("static", ("mod.wave>wvca.gain", 0.0), ("mod.wave>filt.cutoff", 0.0), ("wvca.gain", 0.8))
 .d("wetter", ("verb.mix", 0.4))
 .alias("surf", "sea", "waves"))


# =====================================================================================

def write_bank():
    os.makedirs(BANK, exist_ok=True)
    files = [s.file for s in ALL]
    assert len(files) == len(set(files)), "two sounds share a file name"
    for s in ALL:
        s.write()
    with open(os.path.join(BANK, "directions.json"), "w", encoding="utf-8") as f:
        json.dump({"directions": [{"name": n, "label": l, "phrases": p} for n, l, p in DIRECTIONS]},
                  f, indent=2, ensure_ascii=False)
        f.write("\n")
    with open(os.path.join(BANK, "aliases.json"), "w", encoding="utf-8") as f:
        json.dump({"aliases": {s.file: s.aliases for s in ALL if s.aliases}}, f, indent=2, ensure_ascii=False)
        f.write("\n")
    print("wrote %d sounds" % len(ALL))


def fold_trims(path):
    """Reads "name level" pairs (the bank test's level lines) and moves TRIM so each sound lands on BANK_LEVEL."""
    trims = dict(TRIM)
    for line in open(path, encoding="utf-8"):
        m = re.search(r"\[bank level\]\s+(\S+)\s+level\s+(-?[\d.]+)", line)
        if m:
            name, level = m.group(1), float(m.group(2))
            if level > -100:
                trims[name] = round(trims.get(name, 0.0) + BANK_LEVEL + BIAS.get(name, 0.0) - level, 1)
    source = open(__file__, encoding="utf-8").read()
    body = ",\n".join('    "%s": %s' % (k, trims[k]) for k in sorted(trims))
    start = source.index("\nTRIM = {") + 1
    end = source.index("\n", source.index("}", start)) + 1
    source = source[:start] + "TRIM = {\n" + body + ",\n}\n" + source[end:]
    open(__file__, "w", encoding="utf-8").write(source)


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--trim":
        fold_trims(sys.argv[2])
    else:
        write_bank()
