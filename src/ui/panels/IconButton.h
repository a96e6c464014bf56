#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::editorparts
{
// A toolbar button drawn as one of the look's icons; its component name is the icon's name.
class IconButton : public juce::Button
{
public:
    explicit IconButton (const juce::String& icon);

    juce::String icon;
    bool framed = false; // the frame shows even at rest
    bool dot = false;    // the notice dot (an update is known)

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;
};
} // namespace kt::editorparts
