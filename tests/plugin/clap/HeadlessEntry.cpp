// The wrapper makes its instance through the deliverable's entry function; these suites run the
// processor without a window, as the headless suites do.
#include "plugin/MarlinProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kt::MarlinProcessor();
}
