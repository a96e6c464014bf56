#pragma once

#include "assistant/changes/GatePatterns.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::ui
{
// "GENERATE A RHYTHM": how a shape sequencer's gate pattern is written. Each Generate hands
// the request to onGenerate, which answers "" or a sentence to show; the panel stays open.
class ShapesPanel final : public juce::Component
{
public:
    // smooth: the sequencer's "smooth" setting, 0..1.
    ShapesPanel (const juce::String& moduleId, float smooth);
    ~ShapesPanel() override;

    std::function<juce::String (const changes::ShapesSpec&, const bool&)> onGenerate;
    juce::String hint;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void generate();

    const changes::ShapesSpec& request() const { return record; }
    bool lastGenerated = false;

    juce::Label title, hintLabel, styleLabel { {}, "STYLE" }, densityLabel { {}, "DENSITY" }, smoothLabel { {}, "SMOOTHNESS" };
    juce::ComboBox styleBox;
    juce::TextButton generateButton { "Generate" };
    juce::Slider density, smoothness;

private:
    changes::ShapesSpec record;
};
} // namespace kt::ui
