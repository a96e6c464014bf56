/*
 * Defines the first sound's name and the version isNewerThanOurs compares against.
 */
#include "plugin/ProductConstants.h"

namespace kt
{
const juce::String defaultSoundName ("supersaw_lead");
const juce::String productVersion ("1.0.1");
} // namespace kt
