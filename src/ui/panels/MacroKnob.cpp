#include "ui/panels/MacroKnob.h"

#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/WidgetFrame.h"

namespace kt::editorparts
{
MacroKnob::MacroKnob (int slotIndex) : slot (slotIndex)
{
    setName ("macroKnob" + juce::String (slotIndex));
    setComponentID (getName());
}

void MacroKnob::setMacro (Shows what, const juce::String& macroName, const juce::StringArray& driven)
{
    if (shows == what && name == macroName && targets == driven)
        return;
    shows = what;
    name = macroName;
    targets = driven;
    setVisible (what != Shows::nothing);
    repaint();
}

void MacroKnob::paint (juce::Graphics& g)
{
    // No knob face yet: the slot shows its name.
    using namespace ui;
    if (shows == Shows::nothing)
        return;
    const auto b = widgetBounds (*this);
    drawFrame (g, b, palette::surface, selected ? palette::accent : palette::outline);
    g.setColour (shows == Shows::macro ? palette::text : palette::dim);
    drawFittedText (g, shows == Shows::macro ? name : juce::String ("+ Add"), uiFontOfWeight (500, 11.5f).toFont(),
                    getLocalBounds().reduced (6, 2), juce::Justification::centred, 1, 0.8f);
}
} // namespace kt::editorparts
