#include "app/Vst3Runtime.h"

// The wrapper's message thread sets up the framework's windowing, whose declarations come with
// the X11 headers: this file alone sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#if JUCE_LINUX || JUCE_BSD
 #include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>
#endif

namespace kt
{
#if JUCE_LINUX || JUCE_BSD
namespace
{
// Declaration order matters: the thread stops before the runtime shuts down, as in the
// wrapper's own instances.
struct Vst3Runtime
{
    juce::ScopedJuceInitialiser_GUI library;
    juce::SharedResourcePointer<juce::MessageThread> messageThread;
};
} // namespace

void keepVst3RuntimeUntilUnload()
{
    // Let go when the module's statics are destroyed (unloading, or the host's exit), after the
    // host has released every instance.
    static Vst3Runtime runtime;
}
#else
void keepVst3RuntimeUntilUnload() {}
#endif
} // namespace kt
