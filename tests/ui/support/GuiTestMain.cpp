// Entry point of the editor suites: the framework's GUI is initialised once for the whole run,
// so that components, fonts and images behave as they do in the plug-in.
#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <X11/Xlib.h>

namespace
{
// A plug-in's host installs an X error handler; the framework only does so for its own
// applications. Without one, Xlib ends the process on the first protocol error (a window manager
// property that a bare virtual display does not know, for example), so the suites act as a host.
int ignoreXErrors (Display*, XErrorEvent*) { return 0; }
} // namespace

int main (int argc, char** argv)
{
    testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI gui;
    XSetErrorHandler (ignoreXErrors);
    return RUN_ALL_TESTS();
}
