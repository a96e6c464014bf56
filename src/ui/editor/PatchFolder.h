#pragma once

#include <juce_core/juce_core.h>

namespace kt::ui
{
// Opens a folder in the desktop's file manager: "xdg-open" with the path as its one argument,
// started directly (no shell), so that nothing in the path is ever read as a command. The
// process is not waited for. Returns false when it could not be started.
bool openInFileManager (const juce::File& folder, juce::ChildProcess& process);
} // namespace kt::ui
