#include "app/MarlinInstrument.h"
#include "ui/editor/MarlinEditor.h"

namespace kt
{
MarlinInstrument::MarlinInstrument()
{
    if (wrapperType == wrapperType_VST3)
        vst3Runtime = std::make_unique<Vst3RuntimeUse>();
    // A load the standalone application began as it started is already under way.
    if (! TypefacePreload::isStarted())
        facesStart.startTimer (facesDelayMs);
}

MarlinInstrument::~MarlinInstrument()
{
    facesStart.stopTimer();
}

void MarlinInstrument::FacesStart::timerCallback()
{
    stopTimer();
    // Nobody waits for the faces yet: the load takes only what the host's threads leave over,
    // so that a host playing meanwhile keeps its blocks' time, on the same core too.
    preload.startInBackground();
}

bool MarlinInstrument::hasEditor() const
{
    return true;
}

bool MarlinInstrument::facesLoadStarted() const
{
    return TypefacePreload::isStarted();
}

bool MarlinInstrument::facesLoadYields() const
{
    return TypefacePreload::loadYields();
}

juce::AudioProcessorEditor* MarlinInstrument::createEditor()
{
    // An editor asked for before the delay ran out starts the faces' load itself (below).
    facesStart.stopTimer();
    // The framework's windowing is set up (its display connection and desktop settings, which
    // may wait for a settings query of its own) while the faces finish loading rather than after:
    // the editor's tooltip window needs it as it is made. Making it reads no fonts.
    TypefacePreload::start();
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
