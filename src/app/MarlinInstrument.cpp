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
    // The framework's windowing is set up (its display connection and desktop settings, which
    // may wait for a settings query of its own) while the faces finish loading rather than after:
    // the editor's tooltip window needs it as it is made. Making it reads no fonts.
    juce::Desktop::getInstance();
    // The assistant strip of the first frame needs the bank's search: it is made on a thread of
    // its own while the faces finish loading, not when the instance is made, so that a host's
    // scan or a host that only plays never pays for it.
    startSearchInBackground();
    // The framework's font list must not be read here while the loader still builds it.
    TypefacePreload::wait();
    return new MarlinEditor (*this);
}
} // namespace kt
