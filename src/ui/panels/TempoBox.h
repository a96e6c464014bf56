#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace kt::editorparts
{
// The standalone window's tempo: a drag up or down (Shift: 0.1 BPM), a typed value, or tap
// tempo. Every new tempo is rounded to 0.1 BPM within 30..300; onTempo hears each that differs
// from the last. Only the standalone application shows the box and sets the hook.
class TempoBox : public juce::Component, public juce::SettableTooltipClient
{
public:
    TempoBox();

    std::function<void (double)> onTempo; // beats per minute

    // Milliseconds of a high-resolution clock for the taps; empty means the framework's.
    std::function<double()> clock;

    double tempo() const noexcept { return bpm; }
    // Shows a tempo without telling the hook (the owner's stored value at start).
    void showTempo (double newBpm);
    // The tap button's click: the last taps within 2 s of each other set the tempo.
    void tap();
    // What the value field does with typed text: commas are points, only digits and "." count.
    void takeTypedText (const juce::String& text);
    juce::String shownText() const { return valueLabel.getText(); }

    void resized() override;
    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;

private:
    void setTempo (double newBpm);
    double now() const;

    juce::Label valueLabel;
    juce::TextButton tapButton { "TAP" };
    juce::Rectangle<int> captionArea, unitArea;
    double bpm = 120.0;
    double dragStartBpm = 120.0;
    std::vector<double> taps;
};
} // namespace kt::editorparts
