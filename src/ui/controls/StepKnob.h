#pragma once

#include "ui/controls/Knob.h"

namespace kt::ui
{
// A knob whose every wheel step is an edit of its own (begin, change, commit), for values that
// are cheap to commit and read in steps (voices, octaves, a division); a drag is still one edit,
// committed when it ends.
class StepKnob : public Knob
{
public:
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
};
} // namespace kt::ui
