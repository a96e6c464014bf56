/*
 * Checks how the editor's settings get from their XML file into typed values and back. Each test
 * works on a file below the fixture's temporary folder: it writes raw values or uses write(), then
 * reads them through a new EditorSettings. Several objects may share the file, as several open
 * editors do, so a write must not lose what another one stored.
 */
#include "EditorFixture.h"
#include "ui/editor/EditorSettings.h"

namespace kt::ui
{
using test::EditorFixture;

TEST_F (EditorFixture, SettingsFileLivesUnderTheConfigHome)
{
    EXPECT_EQ (EditorSettings::settingsFile(), settingsFile());
    {
        // Without a config home, the path falls back to .config in the home folder. The inner
        // scope limits this setup to the one check.
        test::TempConfigHome unset { juce::File() };
        EXPECT_EQ (EditorSettings::settingsFile(), home.folder.getChildFile (".config/MARLIN/settings.xml"));
    }
}

TEST_F (EditorFixture, StoredValuesAreReadWithTheirLimits)
{
    const struct
    {
        const char* name;
        const char* values;
        float scale;
        bool fixed;
        std::optional<double> zoom;
        std::optional<keys::Layout> layout;
        int frameRate;
        bool live;
    } cases[] = {
        { "no file", nullptr, 0.9f, false, std::nullopt, std::nullopt, 60, true },
        { "written values", R"(<VALUE name="uiScale" val="1.25"/><VALUE name="fixedShape" val="1"/><VALUE name="uiZoom" val="0.8"/><VALUE name="keyLayout" val="QWERTZ"/><VALUE name="frameRate" val="59"/><VALUE name="liveModulation" val="0"/>)",
          1.25f, true, 0.8, keys::Layout::qwertz, 30, false },
        { "clamped and case-blind", R"(<VALUE name="uiScale" val="3"/><VALUE name="keyLayout" val="azerty"/><VALUE name="frameRate" val="120"/>)",
          2.0f, false, std::nullopt, keys::Layout::azerty, 60, true },
        { "low scale, unknown layout", R"(<VALUE name="uiScale" val="0.1"/><VALUE name="keyLayout" val="dvorak"/>)",
          0.6f, false, std::nullopt, std::nullopt, 60, true },
        { "zoom not a number is ignored", R"(<VALUE name="uiZoom" val="nan"/>)", 0.9f, false, std::nullopt, std::nullopt, 60, true },
        { "broken file gives the defaults", "<VALUE name=\"uiScale\" val=\"1.5\"", 0.9f, false, std::nullopt, std::nullopt, 60, true },
    };
    for (const auto& c : cases)
    {
        // Removed first, so that the row without a file really has none.
        settingsFile().deleteFile();
        if (c.values != nullptr)
            writeSettings (c.values);
        EditorSettings settings;
        EXPECT_FLOAT_EQ (settings.uiScale(), c.scale) << c.name;
        EXPECT_EQ (settings.fixedShape(), c.fixed) << c.name;
        EXPECT_EQ (settings.uiZoom(), c.zoom) << c.name;
        EXPECT_EQ (settings.keyLayout(), c.layout) << c.name;
        EXPECT_EQ (settings.frameRate(), c.frameRate) << c.name;
        EXPECT_EQ (settings.liveModulation(), c.live) << c.name;
    }
}

TEST_F (EditorFixture, EveryWriteKeepsWhatAnotherEditorWrote)
{
    EditorSettings first, second; // both read the file before either wrote
    first.write ("uiScale", 1.25);
    // This object has not seen the new scale. Writing back only what it knows would drop the 1.25
    // stored a line earlier.
    second.write ("frameRate", 30);
    first.write ("keyLayout", EditorSettings::keyLayoutText (keys::Layout::qwertz));

    const auto xml = juce::parseXML (settingsFile());
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "PROPERTIES");
    // A third object, so that the checks see the file and not the memory of one of the writers.
    EditorSettings reread;
    EXPECT_FLOAT_EQ (reread.uiScale(), 1.25f);
    EXPECT_EQ (reread.frameRate(), 30);
    EXPECT_EQ (reread.keyLayout(), keys::Layout::qwertz);
    EXPECT_EQ (reread.file().getValue ("keyLayout"), "QWERTZ");
    EXPECT_EQ (EditorSettings::keyLayoutText (std::nullopt), "auto");
}

TEST_F (EditorFixture, WritingOverABrokenFileStartsItAfresh)
{
    writeSettings ("<VALUE name=");
    EditorSettings settings;
    // A single write has to replace the unreadable content with a valid file; the settings that
    // were not written then read as their defaults.
    settings.write ("liveModulation", false);
    EditorSettings reread;
    EXPECT_FALSE (reread.liveModulation());
    EXPECT_FLOAT_EQ (reread.uiScale(), 0.9f);
}
} // namespace kt::ui
