#pragma once

#include "assistant/changes/Sequences.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt::ui
{
// "GENERATE A SEQUENCE": how a step sequencer's melody is written. Each Generate hands the
// request to onGenerate, which answers "" or a sentence to show; the panel stays open.
class SequencePanel final : public juce::Component
{
public:
    // scale: the sequencer's scale setting; "off" (below 1) opens on minor.
    SequencePanel (const juce::String& moduleId, int scale);
    ~SequencePanel() override;

    std::function<juce::String (const changes::SequenceSpec&, const bool&)> onGenerate;
    juce::String hint;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void generate();

    const changes::SequenceSpec& request() const { return record; }
    bool lastGenerated = false;

    juce::Label title, hintLabel, scaleLabel { {}, "SCALE" }, styleLabel { {}, "STYLE" }, rangeLabel { {}, "RANGE" },
        rootLabel { {}, "ROOT NOTES" };
    juce::ComboBox scaleBox, styleBox;
    juce::TextButton narrow { juce::CharPointer_UTF8 ("\xc2\xb1" "7 ST") }, wide { juce::CharPointer_UTF8 ("\xc2\xb1" "12 ST") },
        generateButton { "Generate" };
    juce::Slider rootShare;

private:
    changes::SequenceSpec record;
};
} // namespace kt::ui
