#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdlib>
#include <unistd.h>

namespace kt::test
{
// Points HOME at a fresh temporary folder for the life of the object.
class TempHome
{
public:
    TempHome()
        : folder (uniqueFolder())
    {
        folder.createDirectory();
        if (const char* old = std::getenv ("HOME"))
            previous = old;
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
    }

    ~TempHome()
    {
        ::setenv ("HOME", previous.toRawUTF8(), 1);
        folder.deleteRecursively();
    }

    TempHome (const TempHome&) = delete;
    TempHome& operator= (const TempHome&) = delete;

    juce::File folder;

private:
    // Test processes run in parallel: the name carries the process id and a counter, so two
    // processes never pick the same folder.
    static juce::File uniqueFolder()
    {
        static std::atomic<int> counter { 0 };
        return juce::File::getSpecialLocation (juce::File::tempDirectory)
            .getChildFile ("marlin-home-" + juce::String (static_cast<int> (::getpid())) + "-"
                           + juce::String (counter++) + "-" + juce::String::toHexString (juce::Random().nextInt64()));
    }

    juce::String previous;
};
} // namespace kt::test
