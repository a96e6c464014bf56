/*
 * Ties the canvas to its host for its lifetime, maps module ids and macros to node and route
 * indices, and changes selection, macro linking, send names and chip knobs. The selection and
 * linking setters return early when nothing changes and otherwise request a repaint. Patch changes
 * leave through edit as functions on the document.
 */
#include "ui/graph/GraphCanvas.h"

#include "ui/graph/GraphEdits.h"

#include "ui/host/EditorHost.h"

#include <cmath>

namespace kt::ui
{
GraphCanvas::GraphCanvas (EditorHost& owner) : processor (owner)
{
    setWantsKeyboardFocus (false);
    // The graph draws the scopes; their storage is made here, on the message thread, and the
    // audio thread starts filling it at its next block.
    processor.displaySnapshot().allocateScopeRings();
    processor.keyboardState().addListener (this);
    vblank = std::make_unique<juce::VBlankAttachment> (this, [this] { onVBlank(); });
    startTimer (33);
}

GraphCanvas::~GraphCanvas()
{
    // Unregistered first, as handleNoteOn may arrive on another thread and writes to this object.
    processor.keyboardState().removeListener (this);
    processor.setStepEntryNode (-1);
    stopTimer();
    vblank.reset();
    // A knob's choice menu is drawn with a look the canvas owns: an open one closes with it.
    if (! choiceMenuLooks.empty())
        juce::PopupMenu::dismissAllActiveMenus();
}

int GraphCanvas::indexOfModule (const juce::String& id) const
{
    if (patch == nullptr)
        return -1;
    // Relies on nodes starting with the patch's modules in the same order, so one index serves
    // both; the second bound covers a shorter node list.
    for (size_t j = 0; j < patch->modules.size() && j < nodes.size(); ++j)
        if (patch->modules[j].id == id)
            return (int) j;
    return -1;
}

int GraphCanvas::linkedModulation (const Node& node, int param) const
{
    if (patch == nullptr || linkingMacro < 0 || linkingMacro >= (int) patch->macros.size())
        return -1;
    const auto& macro = patch->macros[(size_t) linkingMacro];
    for (int route : modulationsOf (node, param))
    {
        const auto& from = patch->modulations[(size_t) route].from;
        // A route may name its macro by id or by name; the empty check keeps an unnamed macro from
        // matching an empty source.
        if (from == macro.id || (macro.name.isNotEmpty() && from == macro.name))
            return route;
    }
    return -1;
}

bool GraphCanvas::hasModuleNode (int node) const
{
    return node >= 0 && node < (int) nodes.size() && nodes[(size_t) node].module != nullptr
           && nodes[(size_t) node].module->desc != nullptr;
}

void GraphCanvas::setSelection (const Selection& s)
{
    // An arp node of the voice side does not become the selection: asking for it clears the
    // current one instead.
    if (s.kind == 1 && s.target.chain == 0 && s.target.module >= 0 && s.target.module < (int) nodes.size()
        && nodes[(size_t) s.target.module].voiceSide && nodes[(size_t) s.target.module].isArp)
    {
        if (selection.kind == 0)
            return;
        selection = Selection {};
        requestRepaint();
        return;
    }
    if (s == selection)
        return;
    selection = s;
    // An empty selection leaves a selected cable alone; any other drops it, so removeCable then
    // finds nothing to delete.
    if (s.kind != 0)
    {
        cableSelection = litCable = Hit {};
        expressionSelected = false;
    }
    requestRepaint();
}

void GraphCanvas::setLinkingMacro (int macro)
{
    // Without a patch, or with an index out of range, linking ends (-1).
    if (patch == nullptr || macro >= (int) patch->macros.size() || macro < -1)
        macro = -1;
    if (macro == linkingMacro)
        return;
    linkingMacro = macro;
    hovered = Hit {};
    if (onLinkingChanged)
        onLinkingChanged (macro);
    requestRepaint();
}

void GraphCanvas::closeSendName (bool commit)
{
    if (sendNameEditor == nullptr)
        return;
    // Moved out of the member before removal, so a nested call finds null and returns, while the
    // editor lives until this function ends.
    std::unique_ptr<juce::TextEditor> closing = std::move (sendNameEditor);
    const int index = sendNameIndex;
    sendNameIndex = -1;
    const auto name = closing->getText().trim();
    removeChildComponent (closing.get());

    if (commit && patch != nullptr && index >= 0 && index < (int) patch->sends.size())
    {
        // Tried on a copy first: a rename that fails or leaves the send's id unchanged makes no
        // edit.
        auto copy = copyOfDocument (processor.currentPatch().document);
        if (renameSend (copy, index, name).isEmpty())
        {
            const auto* sends = copy.getProperty ("sends", {}).getArray();
            const auto renamed = sends != nullptr && index < sends->size()
                                     ? sends->getReference (index).getProperty ("id", {}).toString()
                                     : juce::String();
            if (renamed.isNotEmpty() && renamed != patch->sends[(size_t) index].id)
                edit ([index, name] (juce::var& document) { return renameSend (document, index, name); });
        }
    }
    requestRepaint();
}

void GraphCanvas::commitChipKnob (const ChipKnob& knob)
{
    // A knob whose value went bad stores its lowest setting rather than a number JSON cannot hold.
    double value = std::isfinite (knob.value) ? (double) knob.value : knob.min;
    if (knob.key == "mono_below_hz")
    {
        static const double choices[5] = { 0.0, 80.0, 120.0, 160.0, 200.0 };
        // The knob holds a position in the table: 2.6 rounds to 3 and stores 160; positions past
        // either end are clamped.
        value = choices[(size_t) juce::jlimit (0.0, 4.0, std::nearbyint (value))];
    }
    else if (knob.key == "duck_release_ms")
    {
        value = std::round (value);
    }
    else
    {
        value = std::round (value * 100.0) / 100.0;
    }
    // Lanes are shifted by two: lane 2 is passed as 0.
    edit (changes::storeChipKnob (knob.key, knob.lane - 2, value));
}
} // namespace kt::ui
