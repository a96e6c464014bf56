/*
 * Gives editor tests a real processor whose configuration folder lies inside a temporary home. A
 * test that needs stored settings calls writeSettings before makeEditor, which builds an editor on
 * the fixture's processor.
 */
#pragma once

#include "assistant/TempHome.h"
#include "plugin/MarlinProcessor.h"
#include "ui/editor/Content.h"
#include "ui/editor/MarlinEditor.h"
#include "support/ContentProbe.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kt::test
{
// Points XDG_CONFIG_HOME at a folder for the life of the object (unset when the folder is empty).
class TempConfigHome
{
public:
    explicit TempConfigHome (const juce::File& folder)
    {
        if (const char* old = std::getenv ("XDG_CONFIG_HOME"))
            previous = old;
        had = std::getenv ("XDG_CONFIG_HOME") != nullptr;
        if (folder == juce::File())
            ::unsetenv ("XDG_CONFIG_HOME");
        else
            ::setenv ("XDG_CONFIG_HOME", folder.getFullPathName().toRawUTF8(), 1);
    }
    ~TempConfigHome()
    {
        if (had)
            ::setenv ("XDG_CONFIG_HOME", previous.toRawUTF8(), 1);
        else
            ::unsetenv ("XDG_CONFIG_HOME");
    }

private:
    juce::String previous;
    // Kept apart from previous, since a variable that was set but empty must come back empty and
    // not unset.
    bool had = false;
};

// A processor and its settings in a fresh home; the editor is made on demand.
struct EditorFixture : public ::testing::Test
{
    // Declaration order matters: the home exists before config points into it, and both stand
    // before the processor is made.
    TempHome home;
    TempConfigHome config { home.folder.getChildFile ("config") };
    std::unique_ptr<MarlinProcessor> processor = std::make_unique<MarlinProcessor>();

    juce::File settingsFile() const { return home.folder.getChildFile ("config/MARLIN/settings.xml"); }

    void writeSettings (const juce::String& values)
    {
        settingsFile().getParentDirectory().createDirectory();
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>" + values + "</PROPERTIES>\n");
    }

    std::unique_ptr<MarlinEditor> makeEditor() { return std::make_unique<MarlinEditor> (*processor); }

    void TearDown() override
    {
        // The processor goes first, so messages still queued at its end are run while home and
        // config are in place.
        processor.reset();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }
};
} // namespace kt::test
