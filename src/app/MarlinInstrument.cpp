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
    // The framework's font list must not be read here while the loader still builds it.
    TypefacePreload::wait();
    return new MarlinEditor (*this);
}
} // namespace kt
