/*
 * Checks a parsed patch as a whole and appends errors and warnings to parse, changing nothing else
 * in it. Module ids become positions in the voice's list, and cables and modulations become edges
 * between those positions. A feedback loop is an error and ends the checks there. Otherwise the
 * edges are walked backwards from the output modules, and the marks left behind drive the checks
 * on sources and dead ends; the later checks compare stored values with the routes that move them.
 * The lists must be complete before lintPatch runs, since positions and modulated parameters are
 * gathered once at its start.
 */
#include "patch/PatchLint.h"
#include "patch/PatchReader.h"

#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace kt
{
juce::String paramValueText (const PatchModule& module, const juce::String& paramId)
{
    if (module.desc == nullptr)
        return {};
    const auto index = module.desc->paramIndex (paramId);
    // An index at or past maxModuleParams counts as no parameter, the same bound readModules keeps
    // when it fills the values.
    if (index < 0 || index >= maxModuleParams)
        return {};
    return formatValue (module.desc->params[(size_t) index], module.values[(size_t) index]);
}

namespace
{
// Index of each module id in the voice's list (the first of equal ids).
class ModulePositions
{
public:
    explicit ModulePositions (const std::vector<PatchModule>& modules)
    {
        for (size_t i = 0; i < modules.size(); ++i)
            positions.emplace (modules[i].id, static_cast<int> (i));
    }

    // Gives -1 for an id that is not in the voice's list, such as a macro's. Callers must test for
    // it before they index with the result.
    int operator() (const juce::String& id) const
    {
        const auto found = positions.find (id);
        return found != positions.end() ? found->second : -1;
    }

private:
    std::unordered_map<juce::String, int> positions;
};

// The parameters that some modulation moves, as "module.param".
class ModulatedParams
{
public:
    explicit ModulatedParams (const std::vector<PatchModulation>& routes)
    {
        for (auto& route : routes)
            moved.insert (route.module + "." + route.param);
    }

    bool operator() (const PatchModule& module, const juce::String& param) const
    {
        return moved.count (module.id + "." + param) != 0;
    }

private:
    std::unordered_set<juce::String> moved;
};

// The found flag tells a stored 0 from a parameter the module does not have; both return 0.0f.
float paramValue (const PatchModule& module, const juce::String& paramId, bool& found)
{
    found = false;
    if (module.desc == nullptr)
        return 0.0f;
    const auto index = module.desc->paramIndex (paramId);
    if (index < 0 || index >= maxModuleParams)
        return 0.0f;
    found = true;
    return module.values[(size_t) index];
}

// A route between two modules of the voice, by position. The cable flag is true for an audio
// connection and false for a modulation, so one list serves both kinds of walk.
struct Edge
{
    int from;
    int to;
    bool cable;
};
} // namespace

void PatchReader::lintPatch()
{
    const auto& modules = parse.modules;
    const auto count = modules.size();
    const ModulePositions indexOfModule (modules);
    const ModulatedParams isModulated (parse.modulations);

    std::vector<Edge> edges;
    for (auto& c : parse.connections)
    {
        const auto a = indexOfModule (c.from);
        const auto b = indexOfModule (c.to);
        // A route with an end outside the voice's list has no position to index with, so it gives
        // no edge.
        if (a >= 0 && b >= 0)
            edges.push_back ({ a, b, true });
    }
    for (auto& m : parse.modulations)
    {
        const auto a = indexOfModule (m.from);
        const auto b = indexOfModule (m.module);
        if (a >= 0 && b >= 0)
            edges.push_back ({ a, b, false });
    }

    // 1. Cycles: peel off modules that nothing enters until none is left.
    {
        // Two equal routes raise the count twice and are also listed twice in leaving, so peeling
        // the source lowers it twice and the count still comes out even.
        std::vector<int> inDegree (count, 0);
        std::vector<std::vector<int>> leaving (count);
        for (auto& e : edges)
        {
            ++inDegree[(size_t) e.to];
            leaving[(size_t) e.from].push_back (e.to);
        }

        std::vector<bool> removed (count, false);
        std::vector<size_t> ready;
        for (size_t i = 0; i < count; ++i)
            if (inDegree[i] == 0)
                ready.push_back (i);

        while (! ready.empty())
        {
            const auto i = ready.back();
            ready.pop_back();
            removed[i] = true;
            for (const auto to : leaving[i])
                if (--inDegree[(size_t) to] == 0)
                    ready.push_back ((size_t) to);
        }

        // With a -> b, b -> c and c -> b, peeling a lowers b from 2 to 1, and nothing else becomes
        // ready: b and c are reported. Modules fed by a loop keep a positive count too, so they
        // are listed with it.
        juce::StringArray looped;
        for (size_t i = 0; i < count; ++i)
            if (inDegree[i] > 0)
                looped.add (modules[i].id);

        if (! looped.isEmpty())
        {
            parse.addError ("The graph has a feedback loop (not supported yet) involving: " + looped.joinIntoString (", ") + ".");
            // Nothing below runs for a looped patch, so this error comes without the other
            // warnings.
            return;
        }
    }

    // 2. What reaches the output by cables (audible), and what reaches it by cables or modulations (effective).
    std::vector<bool> audible (count, false), effective (count, false), feeds (count, false);
    for (size_t i = 0; i < count; ++i)
        audible[i] = modules[i].type == "output";

    // Walks the edges backwards from what is already marked (cables only, or every edge).
    auto markFeeding = [&] (std::vector<bool>& marked, bool cablesOnly)
    {
        std::vector<std::vector<int>> entering (count);
        for (auto& e : edges)
            if (e.cable || ! cablesOnly)
                entering[(size_t) e.to].push_back (e.from);

        // A module enters pending when it is marked, and marked modules are not pushed again, so
        // the walk ends after at most one visit to each.
        std::vector<int> pending;
        for (size_t i = 0; i < count; ++i)
            if (marked[i])
                pending.push_back ((int) i);
        while (! pending.empty())
        {
            const auto i = pending.back();
            pending.pop_back();
            for (const auto from : entering[(size_t) i])
                if (! marked[(size_t) from])
                {
                    marked[(size_t) from] = true;
                    pending.push_back (from);
                }
        }
    };

    markFeeding (audible, true);
    // Starting from the audible set is what lets modulators count: with env -> vca.gain and vca
    // cabled to the output, vca is audible, while env becomes effective only in this second walk.
    effective = audible;
    markFeeding (effective, false);

    // Marks modules that have at least one route leaving them, wherever it leads. This separates a
    // module that is connected to nothing from one whose route ends short of the output.
    for (auto& c : parse.connections)
        if (const auto a = indexOfModule (c.from); a >= 0)
            feeds[(size_t) a] = true;
    for (auto& m : parse.modulations)
        if (const auto a = indexOfModule (m.from); a >= 0)
            feeds[(size_t) a] = true;

    auto roleOf = [] (const PatchModule& m) { return m.desc != nullptr ? m.desc->role : juce::String(); };

    // 3. Sources, silent amplifiers, idle modulators.
    bool someSourceAudible = false;
    for (size_t i = 0; i < count; ++i)
    {
        const auto& m = modules[i];
        if (roleOf (m) == "source")
        {
            // Audible means reached by cables alone. A source that feeds something without being
            // audible gets no warning here; check 4 decides about it.
            if (audible[i])
                someSourceAudible = true;
            else if (! feeds[i])
                parse.addWarning ("\"" + m.id + "\" (" + m.type + ") is not connected to anything.");
        }

        if (m.type == "vca")
        {
            bool found = false;
            const auto gain = paramValue (m, "gain", found);
            // A gain resting at 0 is fine when a modulation can open it, so both conditions are
            // needed.
            if (found && gain <= 0.0f && ! isModulated (m, "gain"))
                parse.addWarning ("\"" + m.id + "\" (vca) has gain 0 and nothing modulates it: it is silent. Modulate "
                                  + m.id + ".gain with an envelope.");
        }

        static const juce::StringArray modulatorTypes { "env", "lfo", "ramp", "seq", "shapes" };
        if (modulatorTypes.contains (m.type) && ! feeds[i])
            parse.addWarning ("\"" + m.id + "\" (" + m.type + ") modulates nothing.");
    }

    // 4. Modules whose work never reaches the output.
    for (size_t i = 0; i < count; ++i)
    {
        const auto& m = modules[i];
        if (effective[i] || m.type == "output" || m.type == "arp" || m.type == "scope")
            continue;
        const auto role = roleOf (m);
        // A source without any route was already reported in check 3; a second warning would say
        // the same thing.
        if (! feeds[i] && (role == "source" || role == "modulator"))
            continue;
        parse.addWarning ("\"" + m.id + "\" (" + m.type + ") leads nowhere: nothing of it reaches the output, by a cable or by what it moves.");
    }

    // 5. Modulations of settings that have no effect as the module is set.
    std::unordered_set<juce::String> fmCabled;
    for (auto& c : parse.connections)
        if (c.port == "fm")
            fmCabled.insert (c.to);
    for (auto& route : parse.modulations)
    {
        const auto t = indexOfModule (route.module);
        if (t < 0)
            continue;
        const auto& target = modules[(size_t) t];
        const auto& type = target.type;
        const auto& param = route.param;
        const bool oscLike = type == "osc" || type == "wavetable";
        // The first reason found is kept: the later tests run only while it is still empty, so a
        // route gets one warning at most.
        juce::String reason;

        if (type == "osc" && param == "pw" && paramValueText (target, "wave") != "square")
            reason = "the pulse width only shapes the square wave";
        else if (oscLike && param == "detune")
        {
            bool found = false;
            const auto unison = paramValue (target, "unison", found);
            // Unison is stored as a float, so 1.5 splits 1 from 2. A modulated unison may rise
            // above 1, which is why it silences the warning.
            if ((! found || unison < 1.5f) && ! isModulated (target, "unison"))
                reason = "the detune needs a unison of 2 or more";
        }

        if (reason.isEmpty() && oscLike && param == "start_phase" && paramValueText (target, "phase") != "reset")
            reason = "the start phase is only used with the phase on reset";

        if (reason.isEmpty() && oscLike && param == "fm_depth")
        {
            if (fmCabled.count (target.id) == 0)
                reason = "nothing is cabled into its FM input";
        }

        if (reason.isEmpty() && type == "wavetable" && param == "warp_amount" && paramValueText (target, "warp") == "off")
            reason = "the warp is off";

        if (reason.isEmpty() && type == "filter" && param == "vowel" && paramValueText (target, "mode") != "formant")
            reason = "the vowel only acts in the formant mode";

        if (reason.isNotEmpty())
            parse.addWarning ("modulation " + route.from + " -> " + route.module + "." + param + " does nothing: " + reason + ".");
    }

    // 6. Samples that start where they end.
    for (auto& m : modules)
    {
        if (m.type != "sample")
            continue;
        bool hasStart = false, hasEnd = false;
        const auto start = paramValue (m, "start", hasStart);
        const auto end = paramValue (m, "end", hasEnd);
        // The tolerance catches values that differ by rounding: 0.25 and 0.2505 count as equal. If
        // either end is modulated the two can move apart, so no warning is given.
        if (hasStart && hasEnd && std::abs (start - end) < 0.001f && ! isModulated (m, "start") && ! isModulated (m, "end"))
            parse.addWarning ("\"" + m.id + "\" (sample) starts where it ends: nothing of it plays. Move its start or its end.");
    }

    // 7. FM cables into a module whose FM depth is 0.
    for (auto& c : parse.connections)
    {
        if (c.port != "fm")
            continue;
        const auto t = indexOfModule (c.to);
        if (t < 0)
            continue;
        const auto& target = modules[(size_t) t];
        bool found = false;
        const auto depth = paramValue (target, "fm_depth", found);
        // The found test keeps modules without an fm_depth parameter out, since paramValue returns
        // 0 for them too.
        if (found && depth <= 0.0f && ! isModulated (target, "fm_depth"))
            parse.addWarning ("\"" + c.from + "\" into " + c.to + ".fm does nothing: the FM depth of " + c.to
                              + " is 0 and nothing moves it. Raise " + c.to + ".fm_depth, or remove the cable.");
    }

    // 8. One arpeggiator at most.
    int arps = 0;
    for (auto& m : modules)
        if (m.type == "arp")
            ++arps;
    if (arps > 1)
        parse.addError ("A patch can have only one \"arp\" module (found " + juce::String (arps) + ").");

    // 9. Silence.
    if (! someSourceAudible)
        parse.addWarning ("No oscillator or noise reaches the output: the patch is silent.");
}
} // namespace kt
