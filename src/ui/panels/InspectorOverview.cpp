/*
 * Turns the host's current patch into the rows of the patch overview. addOverview appends them in
 * reading order: heading, load errors, idea, recipe sections, tips, warnings and a closing hint.
 * Modules and effects are first sorted into lists, because the sections share a name column whose
 * width is known only once the lists are filled. Module and effect lines are made with the
 * selection they stand for, and the section callbacks pass selections and lines back to the panel
 * for hover, bypass and click.
 */
#include "ui/panels/Inspector.h"

#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/InspectorText.h"
#include "ui/panels/RecipeSection.h"

namespace kt
{
namespace
{
// Chain 0 indexes patch.modules, chain 1 patch.fx and chain 2 the effects of the send bus given by
// send; the callers pass 0 for send on the first two.
ui::Selection moduleSelection (int chain, int send, int index)
{
    ui::Selection s;
    s.kind = 1;
    s.target = { chain, send, index };
    return s;
}

inspector::RecipeLine effectLine (const Patch& patch, const PatchModule& fx, const ui::Selection& s)
{
    inspector::RecipeLine line;
    line.name = displayName (fx.id);
    // The patch's own explanation wins; without one the line says what modulates the effect.
    line.description = fx.why.isNotEmpty() ? fx.why : ui::describeModSources (patch, fx);
    line.colour = juce::Colour (0xfff2f2f2);
    line.bypassed = fx.bypass;
    line.selection = s;
    line.moduleId = fx.id;
    line.bypassable = true;
    return line;
}
} // namespace

void Inspector::addOverview()
{
    const auto& patch = host.currentPatch().patch;
    static const char* const modes[] = { "Poly", "Mono", "Legato" };
    // The clamp keeps the table lookup in range: a mode of 5 reads as Legato, -1 as Poly. Five
    // modules and one macro give "Poly · 5 modules · 1 macro"; without macros the last part is
    // left out.
    auto tag = juce::String (modes[juce::jlimit (0, 2, patch.voice.mode)]) + ui::utf8 (" \xc2\xb7 ") + juce::String ((int) patch.modules.size())
               + " modules";
    if (! patch.macros.empty())
        tag << ui::utf8 (" \xc2\xb7 ") << (int) patch.macros.size() << (patch.macros.size() == 1 ? " macro" : " macros");
    append<inspector::Heading> (patch.name, tag, juce::Colours::transparentBlack);

    const auto errors = host.loadErrors();
    if (! errors.isEmpty())
    {
        juce::AttributedString head;
        head.setJustification (juce::Justification::left);
        head.setWordWrap (juce::AttributedString::byWord);
        head.setLineSpacing (3.0f);
        head.append ("The last patch could not be loaded (the previous one keeps playing):", ui::uiFontOfWeight (600, 13.0f),
                     juce::Colour (0xffff1f1f));
        addParagraph (std::move (head));
        for (const auto& e : errors)
            addParagraph (ui::makeText (e, juce::Colour (0xfff2f2f2), 12.5f), juce::Colour (0xffff1f1f));
    }

    const auto idea = patch.idea.isNotEmpty() ? patch.idea : patch.summary;
    if (idea.isNotEmpty())
        addParagraph (ui::makeText (idea, juce::Colour (0xffc6c6c6), 13.0f));

    inspector::RecipeLists lists;
    for (size_t i = 0; i < patch.modules.size(); ++i)
    {
        const auto& m = patch.modules[i];
        if (m.desc == nullptr)
            continue;
        const auto& role = m.desc->role;
        // The number is the index into lists and into titles below. A vca and any role not named
        // here get -1 and stay off the overview.
        const int section = role == "source" ? 0 : role == "processor" ? (m.type == "vca" ? -1 : 1)
                            : role == "modulator" || role == "player" ? 2
                            : role == "fx" ? 3 : -1;
        // i is the position in patch.modules, so modules skipped above do not shift the selections
        // of later ones.
        if (section >= 0)
            inspector::buildRecipeLines (patch, lists, m, ui::roleColour (role), section, moduleSelection (0, 0, (int) i));
    }
    if (patch.usesBuiltinSources())
        lists[2].push_back (inspector::expressionLine (patch));
    // These follow any voice modules with the fx role in the same list, and the send effects come
    // last, bus by bus.
    for (size_t i = 0; i < patch.fx.size(); ++i)
        lists[3].push_back (effectLine (patch, patch.fx[i], moduleSelection (1, 0, (int) i)));
    for (size_t s = 0; s < patch.sends.size(); ++s)
        for (size_t i = 0; i < patch.sends[s].fx.size(); ++i)
            lists[3].push_back (effectLine (patch, patch.sends[s].fx[i], moduleSelection (2, (int) s, (int) i)));

    // One name column for the sections, so that their descriptions line up. Names are measured in
    // upper case; a widest name of 60 gives 72, one of 80 would give 92 and is held at 88.
    float nameWidth = 0.0f;
    const juce::Font nameFont = ui::displayFont (12.0f, 0.06f);
    for (const auto& list : lists)
        for (const auto& line : list)
            nameWidth = std::max (nameWidth, ui::textWidth (nameFont, toUpperCaseText (line.name)));
    nameWidth = std::min (nameWidth + 12.0f, 88.0f);

    static const char* const titles[] = { "Source", "Shape", "Movement", "FX" };
    for (size_t k = 0; k < lists.size(); ++k)
    {
        if (lists[k].empty())
            continue;
        // The list is moved out here, so the width pass has to come before this loop. The section
        // gets the address of the panel's own set; rows is declared after highlighted and is
        // destroyed before it.
        auto& section = append<inspector::RecipeSection> (titles[k], std::move (lists[k]), nameWidth, &highlighted);
        section.onHover = [this] (const ui::Selection& s, const std::vector<int>& m) { previewFromOverview (s, m); };
        section.onToggle = [this] (const inspector::RecipeLine& line) { toggleBypassFromOverview (line); };
        section.onSelect = [this] (const ui::Selection& s) { openFromOverview (s); };
    }

    if (! patch.tips.isEmpty())
    {
        // The open state lives in the panel, not in the row, so it survives the rows being made
        // again. The tip rows exist only while the fold is open.
        auto& fold = append<inspector::Fold> ("Tips", tipsOpen);
        fold.setMouseCursor (juce::MouseCursor::PointingHandCursor);
        fold.onClick = [this] { toggleTips(); };
        if (tipsOpen)
            for (const auto& tip : patch.tips)
                addParagraph (ui::makeText (tip, juce::Colour (0xffc6c6c6), 12.5f));
    }

    juce::StringArray warnings;
    // Warnings about text length are filtered out first, so the caption does not appear over an
    // empty list.
    for (const auto& w : host.patchWarnings())
        if (! w.contains ("characters, keep it under"))
            warnings.add (w);
    if (! warnings.isEmpty())
    {
        addCaption ("Warnings");
        for (const auto& w : warnings)
            addParagraph (ui::makeText (w, juce::Colour (0xff858585), 12.0f));
    }
    addSpacer (6);
    addParagraph (ui::makeText ("Click a module in the graph to see all its settings.", juce::Colour (0xff858585), 12.0f));
}
} // namespace kt
