/*
 * Builds the pages for a single selected module or macro as a run of rows. Both pages start with
 * the link back and a heading, then give the patch's own explanation and list modulations by their
 * index in patch.modulations. A module page walks the parameters of its descriptor in order,
 * putting a row for each ordinary setting and the incoming modulations right under it; long runs
 * of step parameters are folded into one paragraph. Parameter rows report hovers and live changes
 * back through the panel.
 */
#include "ui/panels/Inspector.h"

#include "patch/DisplayNames.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/InspectorText.h"

namespace kt
{
namespace
{
const juce::Colour bright { 0xfff2f2f2 }, soft { 0xffc6c6c6 }, dimText { 0xff858585 }, accent { 0xffffd400 };

juce::AttributedString stepsText (const juce::String& entries, const juce::String& sentence)
{
    juce::AttributedString text;
    text.setLineSpacing (0.0f);
    text.setJustification (juce::Justification::left);
    text.setWordWrap (juce::AttributedString::byWord);
    ui::appendLabelledLine (text, "steps", entries, dimText);
    text.append ("\n" + sentence, ui::regularFont (12.0f), dimText);
    return text;
}
} // namespace

void Inspector::addModule (const ParamTarget& target)
{
    const auto& state = host.currentPatch();
    // A target that resolves to no module, or to one without a descriptor, returns before the
    // first row is added, so the page gets nothing, not even the link back.
    const auto* m = findModule (state, target);
    if (m == nullptr || m->desc == nullptr)
        return;
    const auto& patch = state.patch;
    const auto& d = *m->desc;
    const bool voice = target.chain == 0;

    addBackLink();
    append<inspector::Heading> (displayName (m->id), moduleTitle (m->type), voice ? ui::roleColour (d.role) : bright);
    if (m->why.isNotEmpty())
        addParagraph (ui::makeText (m->why, bright, 13.5f), accent);
    if (target.chain == 2)
    {
        const auto& send = patch.sends[(size_t) target.send];
        addParagraph (ui::makeText ("On the send bus \"" + displayName (send.id) + "\" (parallel, " + juce::String (send.levelDb, 1)
                                        + " dB). " + send.why,
                                    soft, 12.5f));
    }
    addParagraph (ui::makeText (d.help, dimText, 12.5f));
    if (voice)
    {
        // One entry per cable, so a source wired to two ports is listed twice. The port is named
        // only when it is not the plain "in".
        juce::StringArray sources;
        for (const auto& c : patch.connections)
            if (c.to == m->id)
                sources.add (displayName (c.from) + (c.port != "in" ? " (" + c.port + ")" : juce::String()));
        if (! sources.isEmpty())
            addParagraph (ui::makeText ("Audio from: " + sources.joinIntoString (", "), dimText, 12.5f));
    }

    addCaption ("Settings");
    for (size_t i = 0; i < d.params.size(); ++i)
    {
        const auto& id = d.params[i].id;
        if (m->type == "seq" && id == "key")
            continue;
        // The single steps share one paragraph, placed where step1 stands in the parameter order.
        // "steps" also begins with "step" and is excluded by name so that it keeps its own row.
        if (m->type == "seq" && id.startsWith ("step") && id != "steps")
        {
            if (id == "step1")
            {
                bool semitones = false;
                // Called in a statement of its own: the sentence below depends on the flag it
                // fills in, and C++ does not fix the order in which function arguments are
                // evaluated.
                const auto numbers = ui::sequencerStepsText (*m, semitones);
                addParagraph (stepsText (numbers, semitones ? "Semitones from the note played (0 = that note), with an amount of 12 on a pitch. Draw them in the graph."
                                                            : "Free values, in % of the amount. Draw them in the graph."));
            }
            continue;
        }
        // Same folding for the shape and level parameters: shape1 places the paragraph and the
        // others add nothing.
        if (m->type == "shapes" && (id.startsWith ("shape") || id.startsWith ("level")))
        {
            if (id == "shape1")
                addParagraph (stepsText (ui::shapeStepsText (*m),
                                         "Each step plays a shape at its height (%); ~ = the shape before goes on. Draw them in the graph."));
            continue;
        }
        auto& row = append<inspector::ParamRow> (host, *m, target, (int) i);
        row.onHover = [this] (const juce::String& key, bool commit) { highlightParam (key, commit); };
        // The panel's callback is looked up when the knob moves, not when the row is made, so the
        // owner may set or replace it later.
        row.onLiveChange = [this] {
            if (onLiveChange)
                onLiveChange();
        };
        // Module and parameter must both match. k is passed on as the modulation's identity, so it
        // has to be the index in the full list and not a count of the matches.
        for (size_t k = 0; k < patch.modulations.size(); ++k)
            if (patch.modulations[k].module == m->id && patch.modulations[k].param == id)
                addModRow ((int) k, false);
    }

    bool first = true;
    for (size_t k = 0; k < patch.modulations.size(); ++k)
        if (patch.modulations[k].from == m->id)
        {
            // The exchange yields true once, so the caption comes before the first match and is
            // missing when the module modulates nothing.
            if (std::exchange (first, false))
                addCaption ("Modulates");
            addModRow ((int) k, true);
        }

    if (voice && d.hasOutput && m->type != "output")
        addParagraph (ui::makeText ("To add a cable, drag from the output of the module (right edge) to an input or to a knob.", dimText, 12.0f));
    addSpacer (10);
}

// The index is used unchecked and must name an existing macro. It counts from 0 while the texts
// count from 1, so index 0 is shown as "Macro 1".
void Inspector::addMacro (int index)
{
    const auto& patch = host.currentPatch().patch;
    const auto& macro = patch.macros[(size_t) index];
    const juce::String n (index + 1);
    addBackLink();
    append<inspector::Heading> (macro.name, "Macro " + n, juce::Colour (0xffe8402f));
    if (macro.why.isNotEmpty())
        addParagraph (ui::makeText (macro.why, bright, 13.5f), accent);
    addParagraph (ui::makeText ("A macro is one knob that moves several settings at once. It is also automatable in your DAW (\"Macro " + n + "\").",
                                dimText, 12.5f));
    addCaption ("Controls");
    // Modulations refer to their source by id, so the macro's id is compared here, not its name or
    // index.
    for (size_t k = 0; k < patch.modulations.size(); ++k)
        if (patch.modulations[k].from == macro.id)
            addModRow ((int) k, true);
    addParagraph (ui::makeText ("To choose what this macro moves, click Link knobs on the macro (under the graph), then the knobs. Drag a coloured ring, or the dot at its tip, to set how far it moves each one.",
                                dimText, 12.0f));
    addSpacer (10);
}
} // namespace kt
