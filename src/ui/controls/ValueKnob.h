#pragma once

#include "ui/controls/Knob.h"

namespace kt::ui
{
// A knob that writes its value inside its ring, for a dial with no caption beside it (a macro's).
class ValueKnob : public Knob
{
public:
    void paint (juce::Graphics& g) override;
};
} // namespace kt::ui
