/*
 * Turns the JSON lists of a patch (modules, sends, connections, modulations and macros) into the
 * vectors of parse, and reports what it refuses as errors that name the entry. readModules serves
 * the voice and the effects, told apart by side, and readSends calls it for the effects of a bus.
 * Connections and modulations resolve their ends by id, so the modules, effects and macros they
 * name have to be known before those lists are read. They also use a module's desc without a null
 * test, which holds because readModules adds a module only after its desc is set.
 */
#include "patch/JsonWriter.h"
#include "patch/PatchReader.h"

#include <cmath>
#include <limits>

namespace kt
{
namespace
{
namespace keys
{
// A juce::Identifier looks its text up in a shared string pool when it is built. Building these
// once saves that lookup for each property of each element.
const juce::Identifier amount ("amount");
const juce::Identifier bypass ("bypass");
const juce::Identifier file ("file");
const juce::Identifier from ("from");
const juce::Identifier fx ("fx");
const juce::Identifier id ("id");
const juce::Identifier name ("name");
const juce::Identifier params ("params");
const juce::Identifier pos ("pos");
const juce::Identifier to ("to");
const juce::Identifier type ("type");
const juce::Identifier value ("value");
const juce::Identifier wheel ("wheel");
const juce::Identifier why ("why");
} // namespace keys

// Lists the types of one side of the catalogue for error messages: 0 holds the voice's modules, 1
// the effects.
juce::String knownTypes (int side)
{
    juce::StringArray types;
    for (auto& desc : moduleDescs())
        if (desc.side == side)
            types.add (desc.type);
    return types.joinIntoString (", ");
}

juce::String paramIds (const ModuleDesc& desc)
{
    juce::StringArray ids;
    for (auto& p : desc.params)
        ids.add (p.id);
    return ids.joinIntoString (", ");
}

// The text before the first dot (all of it without a dot), and the text after it.
void splitAtFirstDot (const juce::String& text, juce::String& head, juce::String& tail)
{
    // "filter1.cutoff" gives "filter1" and "cutoff"; "a.b.c" gives "a" and "b.c". Without a dot
    // the tail is empty, which readConnections takes as a request for the default input.
    const auto dot = text.indexOfChar ('.');
    head = dot < 0 ? text : text.substring (0, dot);
    tail = dot < 0 ? juce::String() : text.substring (dot + 1);
}
} // namespace

// Appends the modules of one list to target. An element with unreadable text, no id or an unknown
// type is reported and left out, while one with a bad parameter is reported and still added, so
// that routes naming it do not raise further errors.
void PatchReader::readModules (const juce::var& list, int side, std::vector<PatchModule>& target, const juce::String& prefix)
{
    // A missing key arrives as void and simply means no modules; any other value that is not an
    // array is an error.
    if (list.isVoid())
        return;

    auto* elements = list.getArray();
    if (elements == nullptr)
    {
        parse.addError (prefix + ": expected an array.");
        return;
    }

    static const juce::StringArray moduleKeys { "id", "type", "params", "why", "pos", "bypass", "file" };

    for (int n = 0; n < elements->size(); ++n)
    {
        const auto& element = elements->getReference (n);
        const auto at = prefix + "[" + juce::String (n) + "].";
        // A field that is refused shows up as growth of the error list. The size is taken before
        // the first read so that the test below covers all the text fields of this element.
        const auto errorsBefore = parse.errors.size();
        PatchModule module;
        module.id = readText (element.getProperty (keys::id, {}), at + "id");
        module.type = readText (element.getProperty (keys::type, {}), at + "type");
        module.why = readText (element.getProperty (keys::why, {}), at + "why");
        const auto elementPrefix = prefix + " \"" + module.id + "\"";
        warnUnknownKeys (element, elementPrefix, moduleKeys);

        // An output module ignores the bypass key and keeps its initial setting.
        if (module.type != "output")
            module.bypass = static_cast<bool> (element.getProperty (keys::bypass, false));

        const auto pos = element.getProperty (keys::pos, {});
        // A position of any other shape is passed over without a message, and hasPos is not set.
        if (auto* xy = pos.getArray(); xy != nullptr && xy->size() == 2)
        {
            module.pos[0] = static_cast<float> (xy->getReference (0));
            module.pos[1] = static_cast<float> (xy->getReference (1));
            module.hasPos = true;
        }
        module.file = readText (element.getProperty (keys::file, {}), at + "file");
        // This comes before the test for an empty id, so an id that was refused as text is not
        // reported a second time as missing.
        if (parse.errors.size() != errorsBefore)
            continue;

        if (module.id.isEmpty())
        {
            parse.addError (prefix + ": a module has no \"id\".");
            continue;
        }

        // The lookup is limited to one side, so an effect type in the voice's list is unknown
        // here, and the message lists only the types that fit this list.
        const auto* desc = findModuleDesc (module.type, side);
        if (desc == nullptr)
        {
            parse.addError (elementPrefix + ": unknown type \"" + module.type + "\" (known: " + knownTypes (side) + ").");
            continue;
        }
        module.desc = desc;

        // Defaults go in before the JSON values, so a parameter the patch does not mention keeps
        // its default. The smaller of the two sizes bounds the loop, which keeps it inside both
        // the descriptor and the module's values.
        const auto count = std::min (static_cast<int> (desc->params.size()), maxModuleParams);
        for (int i = 0; i < count; ++i)
            module.values[(size_t) i] = desc->params[(size_t) i].defaultValue;

        if (auto* params = element.getProperty (keys::params, {}).getDynamicObject())
        {
            auto& props = params->getProperties();
            for (int k = 0; k < props.size(); ++k)
            {
                const auto key = props.getName (k).toString();
                // A copy, because the object form is replaced below by the value inside it.
                auto value = props.getValueAt (k);
                const auto index = desc->paramIndex (key);

                if (index < 0 || index >= maxModuleParams)
                {
                    if (module.type == "multiband" && (key == "downward" || key == "upward"))
                    {
                        // The older single amounts of the multiband: 0..1 onto the ratios of all three bands.
                        const auto amountVar = value.getDynamicObject() != nullptr ? value.getProperty (keys::value, {}) : value;
                        // A fresh baseline for this one key: the outer count would also see errors
                        // from earlier parameters and skip a good amount because of them.
                        const auto errorsBefore = parse.errors.size();
                        const auto a = readNumber (amountVar, elementPrefix + "." + key, 0.0, 1.0);
                        if (parse.errors.size() != errorsBefore)
                            continue;
                        const bool downward = key == "downward";
                        // Downward maps 0..1 onto ratios 1..8, upward onto 1..3. An amount of 0.5
                        // gives 0.5 * 7 + 1 = 4.5 downward and 0.5 * 2 + 1 = 2 upward; an amount
                        // of 0 gives a ratio of 1.
                        const double ratio = downward ? a * 7.0 + 1.0 : a * 2.0 + 1.0;

                        for (auto band : { "low", "mid", "high" })
                        {
                            // Builds names such as "low_above_ratio". The keys are handled in the
                            // order they are stored, so if the patch also sets one of these ratios
                            // itself, the later of the two stays.
                            const auto ratioIndex = desc->paramIndex (juce::String (band) + (downward ? "_above_ratio" : "_below_ratio"));
                            if (ratioIndex >= 0 && ratioIndex < maxModuleParams)
                                module.values[(size_t) ratioIndex] = static_cast<float> (ratio);
                        }
                    }
                    else
                    {
                        parse.addError (elementPrefix + ": unknown parameter \"" + key + "\" (" + module.type + " has: "
                                        + paramIds (*desc) + ").");
                    }
                    continue;
                }

                // A parameter may be a plain value or an object such as { "value": 0.3, "why":
                // "softer" }. The why has to be read first, since the next assignment drops the
                // object. An object without a value leaves void, which the choice and toggle
                // branches refuse.
                if (value.getDynamicObject() != nullptr)
                {
                    module.paramWhy[(size_t) index] = readText (value.getProperty (keys::why, {}), elementPrefix + "." + key + ".why");
                    value = value.getProperty (keys::value, {});
                }

                const auto& param = desc->params[(size_t) index];
                const auto valuePrefix = elementPrefix + "." + key;
                auto& slot = module.values[(size_t) index];

                if (param.kind == Choice)
                {
                    // A choice is stored as its position in the list: with the choices "off" and
                    // "on", "on" becomes 1. Numbers are refused, so a patch has to name the
                    // choice; on an error the default stays in the slot.
                    const auto choice = value.isString() ? param.choices.indexOf (value.toString()) : -1;
                    if (choice >= 0)
                        slot = static_cast<float> (choice);
                    else
                        parse.addError (valuePrefix + ": " + toJsonLine (value) + " is not one of: "
                                        + param.choices.joinIntoString (", ") + ".");
                }
                else if (param.kind == Toggle)
                {
                    // Whole numbers pass as toggles if they fit an int, and those other than 0
                    // mean on, so 2 is stored as 1. A number held as a double, such as 1.0, is
                    // refused.
                    const bool fitsInt = value.isInt()
                                      || (value.isInt64() && static_cast<juce::int64> (value) >= std::numeric_limits<int>::min()
                                          && static_cast<juce::int64> (value) <= std::numeric_limits<int>::max());
                    if (value.isBool())
                        slot = static_cast<bool> (value) ? 1.0f : 0.0f;
                    else if (fitsInt)
                        slot = static_cast<juce::int64> (value) != 0 ? 1.0f : 0.0f;
                    else
                        parse.addError (valuePrefix + ": expected true or false.");
                }
                else
                {
                    slot = static_cast<float> (readNumber (value, valuePrefix, param.min, param.max));
                }
            }
        }

        target.push_back (std::move (module));
    }
}

// Reads the effect buses. A send is added even after an error, and its own effects are read with
// errors that start with the name of the send.
void PatchReader::readSends (const juce::var& sends)
{
    auto* elements = sends.getArray();
    if (elements == nullptr)
        return;

    static const juce::StringArray sendKeys { "id", "level_db", "duck", "duck_release_ms", "fx", "why" };

    for (int n = 0; n < elements->size(); ++n)
    {
        const auto& element = elements->getReference (n);
        const auto at = "sends[" + juce::String (n) + "].";
        PatchSend send;
        const auto errorsBefore = parse.errors.size();
        send.id = readText (element.getProperty (keys::id, {}), at + "id");
        send.why = readText (element.getProperty (keys::why, {}), at + "why");
        const auto prefix = "send \"" + send.id + "\"";
        warnUnknownKeys (element, prefix, sendKeys);

        // Reported only if reading the fields above raised no error, since a refused id is empty
        // as well and already has its message.
        if (send.id.isEmpty() && parse.errors.size() == errorsBefore)
            parse.addError ("sends: a send has no \"id\".");

        send.levelDb = static_cast<float> (readNumberKey (element, "level_db", 0, prefix + ".level_db", -60, 12));
        send.duck = static_cast<float> (readNumberKey (element, "duck", 0, prefix + ".duck", 0, 1));
        send.duckReleaseMs = static_cast<float> (readNumberKey (element, "duck_release_ms", 150, prefix + ".duck_release_ms", 10, 2000));

        readModules (element.getProperty (keys::fx, {}), 1, send.fx, prefix + ".fx");
        // Also true when the list was there but each of its modules was refused, so this warning
        // can follow errors about the same send.
        if (send.fx.empty())
            parse.addWarning (prefix + ": no fx, the bus only adds a copy of the dry sound.");

        parse.sends.push_back (std::move (send));
    }
}

// Adds a connection only when both ends are modules of the voice, the source has an output and the
// target has the named input.
void PatchReader::readConnections (const juce::var& connections)
{
    auto* elements = connections.getArray();
    if (elements == nullptr)
        return;

    static const juce::StringArray cableKeys { "from", "to", "why" };

    for (int n = 0; n < elements->size(); ++n)
    {
        const auto& element = elements->getReference (n);
        const auto at = "connections[" + juce::String (n) + "].";
        const auto errorsBefore = parse.errors.size();
        warnUnknownKeys (element, "connection", cableKeys);
        const auto from = readText (element.getProperty (keys::from, {}), at + "from");
        const auto to = readText (element.getProperty (keys::to, {}), at + "to");
        const auto why = readText (element.getProperty (keys::why, {}), at + "why");
        if (parse.errors.size() != errorsBefore)
            continue;
        juce::String targetId, input;
        // The source is a bare module id, while the target may name an input after the dot, as in
        // "osc2.fm".
        splitAtFirstDot (to, targetId, input);
        const auto prefix = "connection " + from + " -> " + to;

        const auto* source = voiceModule (from);
        const auto* target = voiceModule (targetId);
        if (source == nullptr)
        {
            parse.addError (prefix + ": no voice module \"" + from + "\".");
            continue;
        }
        if (target == nullptr)
        {
            parse.addError (prefix + ": no voice module \"" + targetId + "\".");
            continue;
        }
        if (! source->desc->hasOutput)
        {
            parse.addError (prefix + ": \"" + from + "\" has no output.");
            continue;
        }

        const auto& inputs = target->desc->inputs;
        if (input.isEmpty())
        {
            if (inputs.isEmpty())
            {
                parse.addError (prefix + ": \"" + targetId + "\" (" + target->type + ") has no audio input.");
                continue;
            }
            // A target without a dot means the first input: with inputs "in" and "fm", "filter1"
            // is read as "filter1.in". The list was found not empty just above, so element 0
            // exists.
            input = inputs[0];
        }

        if (! inputs.contains (input))
        {
            // The list can be empty here when the patch names an input on a module that has none,
            // hence the "none".
            parse.addError (prefix + ": \"" + targetId + "\" has no input \"" + input + "\" (inputs: "
                            + (inputs.isEmpty() ? juce::String ("none") : inputs.joinIntoString (", ")) + ").");
            continue;
        }

        // The input is stored resolved and apart from the module id, so lintPatch can compare the
        // port with "fm" directly.
        parse.connections.push_back ({ from, targetId, input, why });
    }
}

// Adds a modulation once its source, its target and the kind of the target parameter have been
// accepted. Source rules that depend on the target come last, since they need both ends resolved.
void PatchReader::readModulations (const juce::var& modulations)
{
    auto* elements = modulations.getArray();
    if (elements == nullptr)
        return;

    static const juce::StringArray modulationKeys { "from", "to", "amount", "why" };

    for (int n = 0; n < elements->size(); ++n)
    {
        const auto& element = elements->getReference (n);
        const auto at = "modulations[" + juce::String (n) + "].";
        const auto errorsBefore = parse.errors.size();
        warnUnknownKeys (element, "modulation", modulationKeys);
        const auto from = readText (element.getProperty (keys::from, {}), at + "from");
        const auto to = readText (element.getProperty (keys::to, {}), at + "to");
        const auto why = readText (element.getProperty (keys::why, {}), at + "why");
        if (parse.errors.size() != errorsBefore)
            continue;
        juce::String targetId, paramId;
        splitAtFirstDot (to, targetId, paramId);
        const auto prefix = "modulation " + from + " -> " + to;

        auto* object = element.getDynamicObject();
        // The amount has no default: a route without one is an error, not a route of 0.
        if (object == nullptr || ! object->hasProperty (keys::amount))
        {
            parse.addError (prefix + ": missing \"amount\".");
            continue;
        }

        const auto amount = readNumber (object->getProperty (keys::amount), prefix + ".amount", -100000, 100000);

        bool fromMacro = false;
        // Macros are looked up first, then voice modules, then the built-in names. An id that is
        // both a macro and a module therefore counts as a macro, and the limits on effects and the
        // arpeggiator below depend on that.
        if (ids().macros.count (from) != 0)
        {
            fromMacro = true;
        }
        else if (const auto* source = voiceModule (from))
        {
            if (! source->desc->hasOutput)
            {
                parse.addError (prefix + ": \"" + from + "\" has no output.");
                continue;
            }
        }
        else if (! builtinSourceNames().contains (from))
        {
            parse.addError (prefix + ": unknown source \"" + from
                            + "\" (a voice module id, a macro id, or one of: velocity, key, random, modwheel, gate).");
            continue;
        }

        bool targetIsEffect = false;
        // The voice is searched before the effects, so a voice module hides an effect of the same
        // id.
        const auto* target = voiceModule (targetId);
        if (target == nullptr)
        {
            target = fxModule (targetId);
            targetIsEffect = target != nullptr;
        }
        if (target == nullptr)
        {
            parse.addError (prefix + ": no module \"" + targetId + "\" (use \"module_id.parameter\").");
            continue;
        }

        const auto index = target->desc->paramIndex (paramId);
        if (index < 0)
        {
            parse.addError (prefix + ": \"" + target->type + "\" has no parameter \"" + paramId + "\".");
            continue;
        }
        const auto& param = target->desc->params[(size_t) index];
        // These hold a position in a list or an on/off state, so an added amount has no meaning
        // for them.
        if (param.kind == Choice || param.kind == Toggle)
        {
            parse.addError (prefix + ": \"" + paramId + "\" is a " + (param.kind == Choice ? "choice" : "toggle")
                            + " and cannot be modulated.");
            continue;
        }

        if (targetIsEffect && ! fromMacro)
        {
            parse.addError (prefix + ": FX parameters can only be modulated by macros.");
            continue;
        }
        if (target->type == "arp" && ! fromMacro)
        {
            parse.addError (prefix + ": the arpeggiator can only be modulated by macros.");
            continue;
        }

        // With a positive logOffset the amount counts octaves, so 6 already means a factor of 64.
        // A value meant as milliseconds, say 200, would be far off. An amount of 7 warns from an
        // envelope but not from a macro, whose limit is 8. The route is kept either way.
        if (param.logOffset > 0.0f && std::abs (amount) > (fromMacro ? 8.0 : 6.0))
            parse.addWarning (prefix + ": an amount of " + juce::String (amount, 2) + " octaves on " + targetId + "." + paramId
                              + " is very large (one octave doubles the time): an amount in ms would be read so.");

        PatchModulation route;
        route.from = from;
        route.module = targetId;
        route.param = paramId;
        route.why = why;
        route.amount = static_cast<float> (amount);
        parse.modulations.push_back (std::move (route));
    }
}

void PatchReader::readMacros (const juce::var& macros)
{
    auto* elements = macros.getArray();
    if (elements == nullptr)
        return;

    constexpr int maxMacros = 8;
    // Too many macros raise one error, but the rest are still read, so their own mistakes are
    // reported in the same pass.
    if (elements->size() > maxMacros)
        parse.addError ("macros: at most " + juce::String (maxMacros) + " macros.");

    static const juce::StringArray macroKeys { "id", "name", "value", "why", "wheel" };

    for (int n = 0; n < elements->size(); ++n)
    {
        const auto& element = elements->getReference (n);
        const auto at = "macros[" + juce::String (n) + "].";
        warnUnknownKeys (element, "macro", macroKeys);
        PatchMacro macro;
        const auto errorsBefore = parse.errors.size();
        macro.id = readText (element.getProperty (keys::id, {}), at + "id");
        auto* object = element.getDynamicObject();
        // A macro without a name key shows its id as its name, which is why the id has to be read
        // first.
        macro.name = object != nullptr && object->hasProperty (keys::name) ? readText (object->getProperty (keys::name), at + "name") : macro.id;
        macro.why = readText (element.getProperty (keys::why, {}), at + "why");
        macro.value = static_cast<float> (readNumberKey (element, "value", 0.5, "macro " + macro.id + ".value", 0, 1));
        macro.wheel = static_cast<bool> (element.getProperty (keys::wheel, false));

        if (macro.id.isEmpty() && parse.errors.size() == errorsBefore)
            parse.addError ("macros: a macro has no \"id\".");

        // Added even after an error, so the list keeps one entry for each element of the JSON
        // array.
        parse.macros.push_back (std::move (macro));
    }
}
} // namespace kt
