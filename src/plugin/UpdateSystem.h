#pragma once

#include <juce_core/juce_core.h>

namespace kt
{
// The folder downloads go to by default: a folder of this user's own inside the temporary
// folder ($TMPDIR, else /tmp), named per user so that users of one machine never share it.
juce::String defaultUpdateFolder();

// Makes sure `folder` exists as a folder that only this user can enter (created with mode
// 0700). Returns an empty text when it is, else the sentence that says why it was refused:
// an existing folder owned by someone else, open to others, or not a folder at all.
juce::String preparePrivateFolder (const juce::String& folder);

// Starts the installer whose verified bytes are open as `verifiedFd`, in a new session of a
// detached process. An executable regular file is run from that descriptor itself, so the
// bytes that run are the bytes that were checked even if the path is replaced meanwhile;
// any other file is handed by path, as one literal argument, to the desktop's opener or a web
// browser. True when the installer or an opener was started.
bool openInstaller (const juce::String& file, int verifiedFd);

// The system's fetch and download over the framework's URL streams.
int32_t fetchUpdateText (const juce::String& url, std::string& out);
bool downloadUpdateFile (const juce::String& url, juce::OutputStream& out, int64_t expectedSize,
                         const std::function<bool (int64_t)>& progress);
} // namespace kt
