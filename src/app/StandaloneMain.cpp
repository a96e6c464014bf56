// The standalone application's entry: the framework's own, with the editor's faces starting to
// load first. Until the framework calls createPluginFilter the program sets up its windowing and
// audio (tens of milliseconds, much of it waiting on the display and on a desktop settings
// query), and the faces load in that time instead of after it, while the first editor waits.
// Only the standalone target compiles this with MARLIN_STANDALONE_ENTRY set (and the framework's
// entry left out); in the shared library it is empty.
#if MARLIN_STANDALONE_ENTRY

#include "ui/look/TypefacePreload.h"

#include <juce_events/juce_events.h>

juce::JUCEApplicationBase* juce_CreateApplication();

int main (int argc, char* argv[])
{
    kt::ui::TypefacePreload::startEarly();
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}

#endif
