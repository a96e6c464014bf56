/*
 * Makes processors under a chosen wrapper type and checks what the editor built on them restores
 * and offers. A helper sets two process-wide JUCE values before the processor is constructed and
 * puts them back in turn. The settings file is written before the processor and the editor exist,
 * because the saved tempo is expected to be in place as soon as both are made.
 */
#include "EditorFixture.h"

#include "ui/editor/SettingsMenu.h"

namespace kt::test
{
namespace
{
// A processor made as a deliverable makes it: the framework's own creation sets both values.
struct StandaloneProcessor
{
    explicit StandaloneProcessor (juce::AudioProcessor::WrapperType type)
    {
        previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
        juce::AudioProcessor::setTypeOfNextNewPlugin (type);
        processor = std::make_unique<MarlinProcessor>();
        // The base constructor copies this value into wrapperType, so it is needed only while
        // make_unique runs; left set, it would mark the next processor too.
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }
    ~StandaloneProcessor()
    {
        // Resetting by hand destroys the processor while the global still names its type; as a
        // member it would otherwise go after the next line.
        processor.reset();
        juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    }
    juce::AudioProcessor::WrapperType previous;
    std::unique_ptr<MarlinProcessor> processor;
};

TEST_F (EditorFixture, TheSavedTempoIsRestoredWhenTheStandaloneStarts)
{
    // A number out of range is limited (1000 gives 300), while text that is not a finite number
    // gives the same 120 as no file.
    const struct
    {
        const char* values;
        double tempo;
    } cases[] = {
        { nullptr, 120.0 },
        { R"(<VALUE name="standaloneBpm" val="96.5"/>)", 96.5 },
        { R"(<VALUE name="standaloneBpm" val="1000"/>)", 300.0 },
        { R"(<VALUE name="standaloneBpm" val="fast"/>)", 120.0 },
        { R"(<VALUE name="standaloneBpm" val="inf"/>)", 120.0 },
    };
    for (const auto& c : cases)
    {
        settingsFile().deleteFile();
        if (c.values != nullptr)
            writeSettings (c.values);
        StandaloneProcessor app (juce::AudioProcessor::wrapperType_Standalone);
        ASSERT_EQ (app.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
        MarlinEditor editor (*app.processor);
        EXPECT_DOUBLE_EQ (app.processor->standaloneTempo(), c.tempo) << (c.values ? c.values : "no file");
        EXPECT_TRUE (ContentProbe (editor.getContent()).tempoBox.isVisible());
    }
}

TEST_F (EditorFixture, TempoBoxAndFullScreenOnlyInTheStandalone)
{
    // 90 differs from the default 120, so the value is seen to reach only the standalone, although
    // both types find the same file.
    writeSettings (R"(<VALUE name="standaloneBpm" val="90"/>)");
    for (const auto type : { juce::AudioProcessor::wrapperType_VST3, juce::AudioProcessor::wrapperType_Standalone })
    {
        const bool standalone = type == juce::AudioProcessor::wrapperType_Standalone;
        StandaloneProcessor app (type);
        MarlinEditor editor (*app.processor);
        auto& content = editor.getContent();
        const ContentProbe parts (content);
        EXPECT_EQ (parts.tempoBox.isVisible(), standalone);
        EXPECT_EQ ((bool) content.services().toggleFullScreen, standalone);
        EXPECT_EQ ((bool) content.services().storeStandaloneBpm, standalone);
        EXPECT_DOUBLE_EQ (app.processor->standaloneTempo(), standalone ? 90.0 : 120.0);
        std::vector<ui::settingsmenu::Item> items;
        content.services().presentMenu = [&] (std::vector<ui::settingsmenu::Item> shown, std::function<void (int)>) { items = std::move (shown); };
        content.showViewMenu();
        EXPECT_EQ (ui::settingsmenu::find (items, ui::settingsmenu::fullScreen) != nullptr, standalone);
        // F11 is a key of the standalone window only.
        EXPECT_EQ (content.keyPressed (juce::KeyPress (juce::KeyPress::F11Key)), standalone);
    }
}
} // namespace
} // namespace kt::test
