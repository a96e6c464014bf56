#include "app/MarlinInstrument.h"
#include "ui/editor/MarlinEditor.h"

namespace kt
{
MarlinInstrument::MarlinInstrument()
{
    // The assistant strip of the editor's first frame needs the bank's search; made here on a
    // thread of its own, it is ready by the time a host opens the editor, or nearly.
    startSearchInBackground();
}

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
    // The framework's font list must not be read here while the loader still builds it.
    TypefacePreload::wait();
    return new MarlinEditor (*this);
}
} // namespace kt
