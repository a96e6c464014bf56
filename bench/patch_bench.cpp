// Reading, checking and writing a large patch: every module kind, eight macros and several send buses.
#include "patch/Patch.h"
#include "patch/PatchReader.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <new>

// Counts heap allocations made through operator new on the current thread while armed.
namespace
{
// Thread-local, so operator new needs no lock or atomic to count, and work on another thread can't
// add to the figure of the benchmark that is running.
thread_local bool countingArmed = false;
thread_local std::size_t allocationCount = 0;
} // namespace

#if defined(__GNUC__) && ! defined(__clang__)
 #pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Replaces the allocator of the whole program, so allocations inside the patch code and the
// framework are seen too. The count goes up before the memory is asked for. Memory taken straight
// from malloc or realloc doesn't pass through here and is not counted.
void* operator new (std::size_t size)
{
    if (countingArmed)
        ++allocationCount;
    // malloc may answer a request for zero bytes with null, which would look like a failure here.
    // Operator new has to return a real pointer for size zero, so one byte is asked for instead.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, so an array allocation is counted once and its memory also
// comes from malloc.
void* operator new[] (std::size_t size) { return operator new (size); }
// The memory comes from malloc above, so these four have to replace the library's versions as a
// set: a form left out might hand the pointer to a different allocator.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
// Since C++14 the compiler may call the sized forms. The size is not needed, because free finds it
// by itself.
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }

namespace
{
// Counts the allocations between its construction and a call of count(). Scopes must not be nested
// on one thread: the inner one would set the shared count back to zero, and its end would disarm
// the outer one.
struct AllocationScope
{
    AllocationScope() { allocationCount = 0; countingArmed = true; }
    ~AllocationScope() { countingArmed = false; }
    std::size_t count() const { return allocationCount; }
};

// Builds a JSON object from key and value pairs. The returned var holds a counted reference to the
// new DynamicObject, which is deleted with the last var that refers to it. A key given twice keeps
// the later value.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members)
{
    auto* o = new juce::DynamicObject();
    for (auto& [key, value] : members)
        o->setProperty (key, value);
    return juce::var (o);
}

// Every parameter of the kind written out, numbers a little off their default.
juce::var allParams (const kt::ModuleDesc& desc)
{
    auto* params = new juce::DynamicObject();
    for (auto& p : desc.params)
    {
        // A choice is written as its text, looked up with the default as an index: a default of 2
        // writes the third entry. A toggle becomes true above 0.5. The remaining kinds take the
        // long form, an object with a value and a reason, which gives the reader more to parse.
        if (p.kind == kt::Choice)
            params->setProperty (p.id, p.choices[(int) p.defaultValue]);
        else if (p.kind == kt::Toggle)
            params->setProperty (p.id, p.defaultValue > 0.5f);
        else
            params->setProperty (p.id, object ({ { "value", (double) p.defaultValue }, { "why", "kept where it sounds best" } }));
    }
    return juce::var (params);
}

// Returns an empty string when the kind has neither a Number nor a Frequency parameter. The macro
// loop in largePatchText relies on that to pass over such a kind.
juce::String firstNumberParam (const kt::ModuleDesc& desc)
{
    for (auto& p : desc.params)
        if (p.kind == kt::Number || p.kind == kt::Frequency)
            return p.id;
    return {};
}

juce::String largePatchText()
{
    juce::Array<juce::var> modules, fx, cables, routes, macros, sends;

    for (auto& desc : kt::moduleDescs())
    {
        // The ids made here are what the cables and routes below refer to by name: a voice kind
        // "osc" becomes "osc1", and an effect kind "delay" becomes "delay_fx". Renaming a kind
        // therefore means changing the fixed names below as well.
        const auto module = object ({ { "id", desc.type + (desc.side == 0 ? "1" : "_fx") }, { "type", desc.type },
                                      { "params", allParams (desc) }, { "why", "part of the sound" } });
        (desc.side == 0 ? modules : fx).add (module);
    }

    // Six sources meet at the one filter, so its input has to take several cables.
    for (auto* source : { "osc1", "wavetable1", "sample1", "noise1", "string1", "pipe1" })
        cables.add (object ({ { "from", source }, { "to", "filter1" } }));
    const char* chain[] = { "filter1", "drive1", "peq1", "vca1", "ring1", "comb1", "resonator1", "output1" };
    // Joins neighbours, and stops one short so that chain[i + 1] stays inside the array: eight
    // names give seven cables.
    for (size_t i = 0; i + 1 < std::size (chain); ++i)
        cables.add (object ({ { "from", chain[i] }, { "to", chain[i + 1] } }));
    // A side branch: resonator1 now feeds both output1 and scope1.
    cables.add (object ({ { "from", "resonator1" }, { "to", "scope1" } }));

    // Velocity and key are sources without a module behind them: every id made above ends in "1"
    // or "_fx".
    const std::pair<const char*, const char*> mods[] = { { "env1", "vca1.gain" }, { "lfo1", "filter1.cutoff" }, { "ramp1", "osc1.pitch" },
                                                         { "seq1", "wavetable1.pitch" }, { "shapes1", "noise1.level" },
                                                         { "velocity", "filter1.resonance" }, { "key", "comb1.decay" } };
    for (auto& [from, to] : mods)
        routes.add (object ({ { "from", from }, { "to", to }, { "amount", 0.5 }, { "why", "moves by 0.5 oct" } }));

    // m goes up only when a macro is really added, so the ids run from macro1 without gaps,
    // whichever kinds are passed over. It also ends the additions at eight, and it gives the wheel
    // to macro1 alone.
    int m = 0;
    for (auto& desc : kt::moduleDescs())
    {
        const auto param = firstNumberParam (desc);
        if (desc.side != 1 || param.isEmpty() || m >= 8)
            continue;
        const auto id = "macro" + juce::String (++m);
        macros.add (object ({ { "id", id }, { "name", "Macro " + juce::String (m) }, { "value", 0.5 }, { "wheel", m == 1 } }));
        routes.add (object ({ { "from", id }, { "to", desc.type + "_fx." + param }, { "amount", 0.25 } }));
    }

    for (int s = 1; s <= 4; ++s)
    {
        juce::Array<juce::var> sendFx;
        // Twelve more modules in all, three for each of four sends. The send number in the id, as
        // in "delay_s1" and "delay_s2", keeps them apart. The descriptor is dereferenced without a
        // check, so these three types must exist on side 1.
        for (auto* type : { "delay", "reverb", "chorus" })
            sendFx.add (object ({ { "id", juce::String (type) + "_s" + juce::String (s) }, { "type", type },
                                  { "params", allParams (*kt::findModuleDesc (type, 1)) } }));
        sends.add (object ({ { "id", "send" + juce::String (s) }, { "level_db", -6.5 }, { "duck", 0.2 }, { "fx", sendFx } }));
    }

    const auto document = object ({ { "format", 3 }, { "name", "Everything" }, { "summary", "Every module kind at once" },
                                    { "voice", object ({ { "mode", "poly" }, { "polyphony", 8 }, { "glide_ms", 12.5 } }) },
                                    { "modules", modules }, { "connections", cables }, { "modulations", routes },
                                    { "macros", macros }, { "fx", fx }, { "sends", sends }, { "master_gain_db", -3.25 },
                                    { "tips", juce::Array<juce::var> { "play slowly" } },
                                    { "preview", object ({ { "style", "chord" }, { "root", "C3" } }) } });
    return kt::toJsonText (document);
}

const juce::String& largePatch()
{
    // Built on the first call and kept until the program ends. The benchmarks call this before
    // they open an AllocationScope, so building the text stays out of their counts and their timed
    // loops.
    static const auto text = largePatchText();
    return text;
}

// Takes the count of a single iteration, not a sum, and shows it as it is. The size reported is
// that of largePatch(), so this suits only benchmarks that work on that text.
void reportAllocations (benchmark::State& state, std::size_t allocations)
{
    state.counters["allocs_per_iter"] = benchmark::Counter ((double) allocations);
    state.counters["text_kB"] = benchmark::Counter (largePatch().getNumBytesAsUTF8() / 1024.0);
}
} // namespace

static void BM_PatchParseAndValidate (benchmark::State& state)
{
    const auto& text = largePatch();
    // An untimed parse first: a patch with errors might stop early and look fast. After
    // SkipWithError the loop below runs no iterations, and the first error is shown in place of a
    // time.
    const auto check = kt::parsePatch (text);
    if (! check.errors.isEmpty())
        state.SkipWithError (check.errors[0].toRawUTF8());

    std::size_t allocations = 0;
    for (auto _ : state)
    {
        // Opened anew in each iteration, which sets the count to zero, so the value left after the
        // loop belongs to the last iteration. The count is read before the results are destroyed;
        // their destruction is part of the time, but freeing is not counted.
        AllocationScope scope;
        auto parse = kt::parsePatch (text);
        benchmark::DoNotOptimize (parse.modules.data());
        allocations = scope.count();
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_PatchParseAndValidate)->Unit (benchmark::kMicrosecond);

static void BM_PatchReadState (benchmark::State& state)
{
    const auto& text = largePatch();
    std::size_t allocations = 0;
    for (auto _ : state)
    {
        AllocationScope scope;
        // Fresh state and message arrays in each pass, so nothing gathers from one iteration to
        // the next. Their construction is part of both the time and the count.
        kt::PatchState patchState;
        juce::StringArray errors, warnings;
        benchmark::DoNotOptimize (kt::readPatchState (patchState, text, errors, warnings));
        allocations = scope.count();
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_PatchReadState)->Unit (benchmark::kMicrosecond);

static void BM_PatchWrite (benchmark::State& state)
{
    // Parsed once ahead of the loop, so only the way from the document back to text is measured.
    juce::var document;
    (void) juce::JSON::parse (largePatch(), document);
    std::size_t allocations = 0;
    for (auto _ : state)
    {
        AllocationScope scope;
        auto text = kt::toJsonText (document);
        benchmark::DoNotOptimize (text.getCharPointer().getAddress());
        allocations = scope.count();
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_PatchWrite)->Unit (benchmark::kMicrosecond);

// The framework's JSON parse alone: the floor under the reading figures above.
static void BM_PatchJsonParseOnly (benchmark::State& state)
{
    const auto& text = largePatch();
    std::size_t allocations = 0;
    for (auto _ : state)
    {
        AllocationScope scope;
        juce::var document;
        benchmark::DoNotOptimize (juce::JSON::parse (text, document).wasOk());
        allocations = scope.count();
    }
    reportAllocations (state, allocations);
}
BENCHMARK (BM_PatchJsonParseOnly)->Unit (benchmark::kMicrosecond);

namespace
{
// A patch without "format" (read as the oldest form) with count modulations: four sources onto
// four targets over and over, so that the upgrade merges most of them.
juce::String legacyModulationsText (int count)
{
    juce::Array<juce::var> modules, cables, routes;
    // The first entry spells out std::pair to give the list its type; the other braces are
    // converted to it.
    for (auto [id, type] : { std::pair { "osc1", "osc" }, { "filter1", "filter" }, { "vca1", "vca" }, { "env1", "env" },
                             { "lfo1", "lfo" }, { "out", "output" } })
        modules.add (object ({ { "id", id }, { "type", type } }));
    const char* chain[] = { "osc1", "filter1", "vca1", "out" };
    for (size_t i = 0; i + 1 < std::size (chain); ++i)
        cables.add (object ({ { "from", chain[i] }, { "to", chain[i + 1] } }));

    const char* sources[] = { "env1", "lfo1", "velocity", "key", "modwheel" };
    const char* targets[] = { "osc1.pitch", "osc1.semi", "filter1.cutoff", "vca1.gain", "filter1.resonance", "osc1.pw" };
    // Five sources and six targets give 30 pairs: i = 0 to 4 takes each source onto osc1.pitch, i
    // = 5 starts on osc1.semi, and i = 30 is back at the first pair. With 4000 routes a pair
    // occurs 133 or 134 times. The amounts cycle through seven values, so repeats differ: env1
    // onto osc1.pitch has 0 at i = 0 and 0.02 at i = 30.
    for (int i = 0; i < count; ++i)
        routes.add (object ({ { "from", sources[i % 5] }, { "to", targets[(i / 5) % 6] }, { "amount", 0.01 * (i % 7) } }));

    return kt::toJsonText (object ({ { "name", "Legacy" }, { "modules", modules }, { "connections", cables },
                                     { "modulations", routes } }));
}

// A current patch of one oscillator through count drives in a row into the output.
juce::String chainText (int count)
{
    juce::Array<juce::var> modules, cables;
    modules.add (object ({ { "id", "osc1" }, { "type", "osc" } }));
    // Holds the id that the next cable starts from. A count of 2 gives osc1, drive1, drive2, out:
    // count + 2 modules and count + 1 cables. With a count of 0, osc1 goes straight to the output.
    juce::String previous = "osc1";
    for (int i = 1; i <= count; ++i)
    {
        const auto id = "drive" + juce::String (i);
        modules.add (object ({ { "id", id }, { "type", "drive" } }));
        cables.add (object ({ { "from", previous }, { "to", id } }));
        previous = id;
    }
    modules.add (object ({ { "id", "out" }, { "type", "output" } }));
    cables.add (object ({ { "from", previous }, { "to", "out" } }));
    return kt::toJsonText (object ({ { "format", 3 }, { "name", "Chain" }, { "modules", modules }, { "connections", cables } }));
}

// Checks the text with an untimed parse, then times reading it. Only for texts that are meant to
// be accepted, since one error skips the benchmark.
void readOnce (benchmark::State& state, const juce::String& text)
{
    const auto check = kt::parsePatch (text);
    if (! check.errors.isEmpty())
        state.SkipWithError (check.errors[0].toRawUTF8());
    for (auto _ : state)
    {
        kt::PatchState patchState;
        juce::StringArray errors, warnings;
        benchmark::DoNotOptimize (kt::readPatchState (patchState, text, errors, warnings));
    }
    state.counters["text_kB"] = benchmark::Counter (text.getNumBytesAsUTF8() / 1024.0);
}
} // namespace

// Reading grows with the size of the patch, not with its square.
static void BM_PatchReadLegacyModulations (benchmark::State& state)
{
    readOnce (state, legacyModulationsText ((int) state.range (0)));
}
// The second size is 12.5 times the first, so linear reading should take about 12.5 times as long,
// and quadratic reading about 156 times. Iterations (1) stops the library from repeating such long
// runs to fill its minimum time.
BENCHMARK (BM_PatchReadLegacyModulations)->Arg (4000)->Arg (50000)->Unit (benchmark::kMillisecond)->Iterations (1);

static void BM_PatchReadChain (benchmark::State& state)
{
    readOnce (state, chainText ((int) state.range (0)));
}
// Ten times the drives: about ten times the time if reading is linear, a hundred if it is
// quadratic.
BENCHMARK (BM_PatchReadChain)->Arg (400)->Arg (4000)->Unit (benchmark::kMillisecond)->Iterations (1);

// 20,000 modules: beyond the limit of modules in a patch, refused after the JSON is read.
static void BM_PatchReadChainTooLong (benchmark::State& state)
{
    // Doesn't go through readOnce, whose check would take the expected refusal for a failure and
    // skip the timing. An argument of 20000 makes 20,002 modules, with the oscillator and the
    // output.
    const auto text = chainText ((int) state.range (0));
    for (auto _ : state)
    {
        kt::PatchState patchState;
        juce::StringArray errors, warnings;
        benchmark::DoNotOptimize (kt::readPatchState (patchState, text, errors, warnings));
    }
    state.counters["text_kB"] = benchmark::Counter (text.getNumBytesAsUTF8() / 1024.0);
}
BENCHMARK (BM_PatchReadChainTooLong)->Arg (20000)->Unit (benchmark::kMillisecond)->Iterations (1);

// A name of 100 MB: refused by its size, before any of it is parsed.
static void BM_PatchReadHugeName (benchmark::State& state)
{
    // Put together before the loop, so that filling 104,857,600 characters isn't mistaken for the
    // cost of refusing them.
    const auto text = "{\"name\": \"" + juce::String::repeatedString ("a", 100 * 1024 * 1024) + "\"}";
    for (auto _ : state)
    {
        kt::PatchState patchState;
        juce::StringArray errors, warnings;
        benchmark::DoNotOptimize (kt::readPatchState (patchState, text, errors, warnings));
    }
}
BENCHMARK (BM_PatchReadHugeName)->Unit (benchmark::kMillisecond)->Iterations (1);
