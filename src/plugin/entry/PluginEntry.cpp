#include "plugin/MarlinProcessor.h"

// The framework's plug-in wrappers create the instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new kt::MarlinProcessor();
}
