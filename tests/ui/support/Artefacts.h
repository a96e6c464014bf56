#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace kt::test
{
// Writes a drawing as a PNG into "artefacts" beside the test binary, for a look by eye; never
// compared, never committed.
inline void saveArtefact (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("artefacts").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace kt::test
