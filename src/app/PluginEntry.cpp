#include "app/MarlinInstrument.h"

#include <csignal>
#include <mutex>
#include <unistd.h>

namespace
{
// The standalone window quits cleanly on SIGINT (the framework's message loop watches for it).
// A session manager or `kill` sends SIGTERM instead: hand it on as SIGINT so that both end the
// application through the same orderly shutdown rather than killing it mid-flight.
void forwardTerminationAsInterrupt (int)
{
    kill (getpid(), SIGINT);
}

void quitCleanlyOnTermination()
{
    static std::once_flag installed;
    std::call_once (installed, []
    {
        struct sigaction action {};
        sigemptyset (&action.sa_mask);
        action.sa_handler = forwardTerminationAsInterrupt;
        sigaction (SIGTERM, &action, nullptr);
    });
}
} // namespace

// The framework's plug-in wrappers, and the CLAP wrapper, create the instance through this function.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    // Only the application owns the process; a plug-in leaves the host's signals alone.
    if (juce::PluginHostType::getPluginLoadedAs() == juce::AudioProcessor::wrapperType_Standalone)
        quitCleanlyOnTermination();
    return new kt::MarlinInstrument();
}
