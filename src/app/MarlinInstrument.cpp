#include "app/MarlinInstrument.h"
#include "ui/editor/MarlinEditor.h"

namespace kt
{
bool MarlinInstrument::hasEditor() const
{
    return true;
}

juce::AudioProcessorEditor* MarlinInstrument::createEditor()
{
    return new MarlinEditor (*this);
}
} // namespace kt
