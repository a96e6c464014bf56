/*
 * Turns a PerfScenario into what a performance run needs: a patch, an engine prepared and loaded
 * with it, and the note-ons that sound its voices. Four patches are put together in code from
 * catalogue modules, the others are parsed from the sound bank's JSON files. A caller first makes
 * the engine with makePerfEngine and then starts the notes, all at once with startPerfNotes or
 * spread over time with startStaggeredPerfNotes. The polyphony set in the patches built here has
 * to agree with perfScenarioVoices, as nothing links the two.
 */
#include "support/PerfScenarios.h"

#include "patch/ModuleDesc.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>
#include <iterator>
#include <utility>

namespace kt::test
{
namespace
{
using Values = std::initializer_list<std::pair<const char*, float>>;

// A module with the catalogue's defaults, then the given values. A name the catalogue does not
// know is a fault of this file, so it stops the program rather than measuring another patch.
PatchModule entry (const char* type, const char* id, int side, Values values = {})
{
    PatchModule m;
    m.id = id;
    m.type = type;
    // The side is part of the lookup: voice modules are found with 0, effects in the fx chain and
    // in sends with 1.
    m.desc = findModuleDesc (type, side);
    jassert (m.desc != nullptr);
    // jassert does nothing in a release build, so the abort is what stops a measuring run there.
    if (m.desc == nullptr)
        std::abort();
    // Defaults go in first so that the named values can overwrite them. The second limit keeps the
    // index below maxModuleParams when a description has more parameters than that.
    for (size_t k = 0; k < m.desc->params.size() && k < (size_t) maxModuleParams; ++k)
        m.values[k] = m.desc->params[k].defaultValue;
    for (const auto& [name, v] : values)
    {
        const int k = m.desc->paramIndex (name);
        jassert (k >= 0);
        if (k < 0)
            std::abort();
        m.values[(size_t) k] = v;
    }
    return m;
}

void cable (Patch& p, const char* from, const char* to, const char* port = "in")
{
    p.connections.push_back ({ from, to, port, {} });
}

void modulate (Patch& p, const char* from, const char* module, const char* param, float amount)
{
    PatchModulation m;
    m.from = from;
    m.module = module;
    m.param = param;
    m.amount = amount;
    p.modulations.push_back (m);
}

Patch simplePatch()
{
    Patch p;
    p.name = "perf simple";
    // The same number perfScenarioVoices gives for this scenario, so each note of the chord can
    // have a voice of its own.
    p.voice.polyphony = 8;
    p.modules.push_back (entry ("osc", "osc1", 0, { { "wave", 0.0f } }));
    p.modules.push_back (entry ("filter", "filter1", 0, { { "cutoff", 1200.0f }, { "resonance", 0.3f } }));
    p.modules.push_back (entry ("env", "env1", 0, { { "sustain", 0.8f } }));
    p.modules.push_back (entry ("vca", "vca1", 0));
    p.modules.push_back (entry ("output", "out", 0));
    cable (p, "osc1", "filter1");
    cable (p, "filter1", "vca1");
    cable (p, "vca1", "out");
    modulate (p, "env1", "vca1", "gain", 1.0f);
    return p;
}

Patch worstCasePatch()
{
    Patch p;
    p.name = "perf worst case";
    p.voice.polyphony = 16;
    p.voice.drift = 6.0f;
    p.voice.spread = 0.5f;
    p.monoBelowHz = 120.0f;
    p.masterGainDb = -6.0f;

    // 16 voices with two oscillators at unison 7 come to 16 x 2 x 7 = 224 oscillator copies when
    // the full chord sounds.
    p.modules.push_back (entry ("osc", "osc1", 0, { { "wave", 0.0f }, { "unison", 7.0f }, { "detune", 18.0f }, { "spread", 0.8f } }));
    p.modules.push_back (entry ("osc", "osc2", 0,
                                { { "wave", 1.0f }, { "unison", 7.0f }, { "detune", 25.0f }, { "spread", 0.6f }, { "octave", -1.0f } }));
    p.modules.push_back (entry ("filter", "filter1", 0,
                                { { "mode", 0.0f }, { "cutoff", 1500.0f }, { "resonance", 0.45f }, { "drive", 12.0f } }));
    // Steep cuts at both ends (48 dB/oct), bells between.
    p.modules.push_back (entry ("peq", "eq1", 0,
                                { { "on1", 1.0f }, { "type1", 1.0f }, { "freq1", 60.0f },
                                  { "gain2", 3.0f }, { "gain3", -2.0f }, { "gain4", 4.0f }, { "gain5", -3.0f }, { "gain6", 2.0f },
                                  { "on8", 1.0f }, { "type8", 7.0f }, { "freq8", 12000.0f } }));
    p.modules.push_back (entry ("env", "env1", 0, { { "sustain", 0.8f } }));
    p.modules.push_back (entry ("env", "env2", 0, { { "decay", 800.0f }, { "sustain", 0.3f } }));
    p.modules.push_back (entry ("lfo", "lfo1", 0, { { "rate", 0.7f } }));
    p.modules.push_back (entry ("lfo", "lfo2", 0, { { "shape", 1.0f }, { "rate", 0.3f } }));
    p.modules.push_back (entry ("vca", "vca1", 0));
    p.modules.push_back (entry ("output", "out", 0));
    cable (p, "osc1", "filter1");
    cable (p, "osc2", "filter1");
    cable (p, "filter1", "eq1");
    cable (p, "eq1", "vca1");
    cable (p, "vca1", "out");
    modulate (p, "env1", "vca1", "gain", 1.0f);
    modulate (p, "env2", "filter1", "cutoff", 2.5f);
    modulate (p, "lfo1", "filter1", "cutoff", 0.5f);
    modulate (p, "lfo2", "eq1", "freq4", 1.0f);

    p.fx.push_back (entry ("chorus", "chorus", 1));
    p.fx.push_back (entry ("phaser", "phaser", 1, { { "stages", 3.0f } }));
    p.fx.push_back (entry ("delay", "delay", 1, { { "ping_pong", 1.0f } }));
    p.fx.push_back (entry ("reverb", "hall", 1, { { "type", 1.0f }, { "size", 0.6f } }));
    p.fx.push_back (entry ("multiband", "multiband", 1));
    p.fx.push_back (entry ("drive", "drive", 1, { { "drive", 6.0f } }));

    PatchSend send;
    send.id = "plate";
    send.levelDb = -6.0f;
    send.duck = 0.6f;
    send.fx.push_back (entry ("reverb", "plate", 1, { { "type", 0.0f }, { "mix", 1.0f } }));
    // The send is copied into the patch, so its effects have to be added before this line.
    p.sends.push_back (send);
    return p;
}

Patch physicalPatch()
{
    Patch p;
    p.name = "perf physical";
    p.voice.polyphony = 16;
    p.modules.push_back (entry ("string", "string1", 0));
    p.modules.push_back (entry ("resonator", "body", 0, { { "model", 4.0f }, { "decay", 300.0f } }));
    p.modules.push_back (entry ("pipe", "pipe1", 0, { { "level", 0.4f } }));
    p.modules.push_back (entry ("env", "env1", 0, { { "sustain", 0.9f } }));
    p.modules.push_back (entry ("vca", "vca1", 0));
    p.modules.push_back (entry ("output", "out", 0));
    cable (p, "string1", "body");
    cable (p, "body", "vca1");
    cable (p, "pipe1", "vca1");
    cable (p, "vca1", "out");
    modulate (p, "env1", "vca1", "gain", 1.0f);
    return p;
}

Patch wavetablePatch()
{
    Patch p;
    p.name = "perf wavetable";
    p.voice.polyphony = 16;
    p.modules.push_back (entry ("wavetable", "wt1", 0,
                                { { "position", 0.4f }, { "warp", 2.0f }, { "warp_amount", 0.5f }, { "unison", 7.0f }, { "detune", 20.0f } }));
    p.modules.push_back (entry ("env", "env1", 0, { { "sustain", 0.8f } }));
    p.modules.push_back (entry ("vca", "vca1", 0));
    p.modules.push_back (entry ("output", "out", 0));
    cable (p, "wt1", "vca1");
    cable (p, "vca1", "out");
    modulate (p, "env1", "vca1", "gain", 1.0f);
    return p;
}

// A shipped sound the bank cannot read any more is a fault of the bank or the reader; measuring
// something else in its place would hide it.
Patch bankPatch (const char* resourceName)
{
    auto parse = loadFactorySound (resourceName);
    // The errors have to be checked here, because the caller gets only a Patch.
    jassert (parse.errors.isEmpty());
    if (! parse.errors.isEmpty())
        std::abort();
    return parse;
}

bool isBankScenario (PerfScenario scenario) noexcept
{
    // bankPerfScenarios is the one list that decides this. A bank sound left out of it would get
    // 16 voices and the stepped chord instead of 8 and the bank chord.
    return std::find (std::begin (bankPerfScenarios), std::end (bankPerfScenarios), scenario) != std::end (bankPerfScenarios);
}
} // namespace

const char* perfScenarioName (PerfScenario scenario) noexcept
{
    switch (scenario)
    {
        case PerfScenario::simple: return "simple";
        case PerfScenario::worstCase: return "worst_case";
        case PerfScenario::physical: return "physical";
        case PerfScenario::wavetable: return "wavetable";
        case PerfScenario::supersawLead: return "supersaw_lead";
        case PerfScenario::polyKeys: return "poly_keys";
        case PerfScenario::softPluck: return "soft_pluck";
    }
    // Reached only for a value that has no case above.
    return "?";
}

int perfScenarioVoices (PerfScenario scenario) noexcept
{
    // The || binds tighter than the ?:, so simple and the bank sounds give 8 and the rest 16.
    return scenario == PerfScenario::simple || isBankScenario (scenario) ? 8 : 16;
}

Patch perfScenarioPatch (PerfScenario scenario)
{
    switch (scenario)
    {
        case PerfScenario::simple: return simplePatch();
        case PerfScenario::worstCase: return worstCasePatch();
        case PerfScenario::physical: return physicalPatch();
        case PerfScenario::wavetable: return wavetablePatch();
        case PerfScenario::supersawLead: return bankPatch ("supersaw_lead");
        case PerfScenario::polyKeys: return bankPatch ("poly_keys");
        case PerfScenario::softPluck: return bankPatch ("soft_pluck");
    }
    return simplePatch();
}

std::unique_ptr<Engine> makePerfEngine (PerfScenario scenario, int blockSize, double sampleRate)
{
    auto engine = std::make_unique<Engine>();
    engine->prepare (blockSize, sampleRate);
    engine->load (perfScenarioPatch (scenario));
    return engine;
}

int perfScenarioNoteOns (PerfScenario scenario, EngineEvent* out, int maxEvents) noexcept
{
    if (isBankScenario (scenario))
        return bankChordNoteOns (perfScenarioVoices (scenario), out, maxEvents);
    const int count = std::min (perfScenarioVoices (scenario), maxEvents);
    // Steps of three semitones upwards from note 36, all at offset 0: 8 voices end at 36 + 3 x 7 =
    // 57, 16 voices at 81.
    for (int v = 0; v < count; ++v)
        out[v] = { 0, EngineEvent::noteOnEvent, (uint32_t) (36 + 3 * v), 0.8f };
    return count;
}

void startPerfNotes (Engine& engine, PerfScenario scenario, float* left, float* right, int blockSize) noexcept
{
    EngineEvent events[32];
    const int count = perfScenarioNoteOns (scenario, events, 32);
    engine.render (left, right, blockSize, events, count);
}

void startStaggeredPerfNotes (Engine& engine, PerfScenario scenario, float* left, float* right, int blockSize) noexcept
{
    EngineEvent events[32];
    const int count = perfScenarioNoteOns (scenario, events, 32);
    startStaggeredNotes (engine, events, count, left, right, blockSize);
}

void startStaggeredNotes (Engine& engine, const EngineEvent* noteOns, int count, float* left, float* right, int blockSize) noexcept
{
    int next = 0;
    // start is the first sample of the current block, and next runs over the notes. With a gap of
    // 100 and blocks of 256, notes 0 to 2 (samples 0, 100, 200) go into the first block and note 3
    // (sample 300) into the second at offset 300 - 256 = 44. Blocks without a note are rendered
    // too, so that time passes between notes. The buffers are reused for each block, and rendering
    // ends with the block that takes the last note.
    for (int start = 0; next < count; start += blockSize)
    {
        EngineEvent block[32];
        int inBlock = 0;
        for (; next < count && inBlock < 32 && next * staggeredNoteGap < start + blockSize; ++next)
        {
            block[inBlock] = noteOns[next];
            block[inBlock++].offset = next * staggeredNoteGap - start;
        }
        engine.render (left, right, blockSize, block, inBlock);
    }
}

std::vector<juce::File> factorySoundFiles()
{
    std::vector<juce::File> files;
    // The search does not enter subfolders. The two names left out lie among the sounds as JSON
    // but must not be loaded as one.
    for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
            files.push_back (f);
    // The order of a directory listing is not fixed; sorting makes it the same on each run.
    std::sort (files.begin(), files.end());
    return files;
}

PatchParse loadFactorySound (const juce::String& resourceName)
{
    // A file that cannot be read gives an empty string, so a wrong name is not reported here; the
    // caller has to look at the errors in the parse result.
    return parsePatch (juce::File (MARLIN_BANK_DIR).getChildFile (resourceName + ".json").loadFileAsString());
}

int bankChordNote (int index) noexcept
{
    // The first twelve notes rise from 48 to 95 and the last four fill gaps between them, so a
    // chord of 8 spans 48 to 79. An index out of range is clamped: -1 gives 48.
    static constexpr int stack[maxBankChordNotes] { 48, 55, 60, 64, 67, 71, 74, 79, 84, 88, 91, 95, 50, 57, 62, 69 };
    return stack[std::clamp (index, 0, maxBankChordNotes - 1)];
}

int bankChordNoteOns (int notes, EngineEvent* out, int maxEvents) noexcept
{
    // Held to the length of the stack, because a larger index would be clamped and repeat the last
    // note.
    const int count = std::min ({ notes, maxEvents, maxBankChordNotes });
    for (int v = 0; v < count; ++v)
        out[v] = { 0, EngineEvent::noteOnEvent, (uint32_t) bankChordNote (v), 0.8f };
    return count;
}
} // namespace kt::test
