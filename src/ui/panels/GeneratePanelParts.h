#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <utility>
#include <vector>

// What the two Generate panels share: their look, their rows and how a Generate's outcome
// shows. Message thread.
namespace kt::ui::generate
{
// A percent slider, 0..100 in steps of 5, its value in a box on the right.
void styleSlider (juce::Slider& slider, double value);
void styleRowLabel (juce::Label& label);
void styleTitle (juce::Label& label);
void styleHint (juce::Label& label, const juce::String& text);
// The hint shows the warning in red, or the panel's own hint when the Generate went through.
void showOutcome (juce::Label& label, const juce::String& warning, const juce::String& hint);
// One Generate: the request goes to the hook with whether the last one went through; the
// answer ("" or a sentence) sets that flag and the hint. Without a hook it counts as done.
template <typename Request>
void run (const std::function<juce::String (const Request&, const bool&)>& hook, const Request& request, bool& lastGenerated,
          juce::Label& hintLabel, const juce::String& hint)
{
    const auto text = hook ? hook (request, lastGenerated) : juce::String();
    lastGenerated = text.isEmpty();
    showOutcome (hintLabel, text, hint);
}

// The background, the rule under the title and the dot before it.
void paintPanel (juce::Graphics& g, int width);
// The rows (label and control) from the top, then Generate and the hint below them.
void layOut (juce::Rectangle<int> bounds, juce::Label& title, const std::vector<std::pair<juce::Label*, juce::Rectangle<int>*>>& rows,
             juce::Component& generate, juce::Label& hint);
} // namespace kt::ui::generate
