// Entry point of the editor suites: the framework's GUI is initialised once for the whole run,
// so that components, fonts and images behave as they do in the plug-in.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
