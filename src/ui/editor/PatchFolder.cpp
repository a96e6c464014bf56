#include "ui/editor/PatchFolder.h"

namespace kt::ui
{
bool openInFileManager (const juce::File& folder, juce::ChildProcess& process)
{
    // Collect an earlier opener that has finished, so it does not stay behind as a zombie.
    (void) process.isRunning();
    return process.start (juce::StringArray { "xdg-open", folder.getFullPathName() }, 0);
}
} // namespace kt::ui
