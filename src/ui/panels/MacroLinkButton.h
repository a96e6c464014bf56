#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// A macro's "Link knobs" button: an icon alone when narrow, icon and text when wider; tinted in
// the macro colour while its macro links (on) or when the macro moves nothing yet (noLinks), to
// invite linking. Its owner sets the toggle state; a click does not flip it.
class MacroLinkButton : public juce::Button
{
public:
    MacroLinkButton();

    juce::String text { "Link knobs" };
    bool noLinks = false;

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace kt::editorparts
