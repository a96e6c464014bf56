// The shipped instrument's editor faces: when an instance starts reading the system's fonts.
#include "EditorFixture.h"

#include "app/MarlinInstrument.h"
#include "ui/look/Typefaces.h"

namespace kt::test
{
namespace
{
// Runs the message loop until the instance has begun its faces' load, for at most about 10 s.
bool facesStartWithin (MarlinInstrument& instrument)
{
    for (int i = 0; i < 1000 && ! instrument.facesLoadStarted(); ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return instrument.facesLoadStarted();
}
} // namespace

TEST (InstrumentFaces, AScannedInstanceReadsNoFontsOneThatLivesLoadsThemOnceBeforeItsEditor)
{
    TempHome home;
    TempConfigHome config { home.folder.getChildFile ("config") };
    const int before = ui::Typefaces::loadCount();

    // A host's scan makes an instance and drops it without running the message loop in between.
    {
        MarlinInstrument scanned;
        EXPECT_FALSE (scanned.facesLoadStarted());
    }
    EXPECT_EQ (ui::Typefaces::loadCount(), before) << "the scan's instance read the font list";

    // An instance left to live starts the load on its own; its editor then takes those faces.
    {
        MarlinInstrument living;
        EXPECT_FALSE (living.facesLoadStarted()) << "not as it is made";
        ASSERT_TRUE (facesStartWithin (living));
        std::unique_ptr<juce::AudioProcessorEditor> editor (living.createEditor());
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (ui::Typefaces::loadCount(), before + 1);
        EXPECT_TRUE (living.facesLoadYields()) << "a load nobody waited for took the processor at the host's priority";
        editor.reset();
        std::unique_ptr<juce::AudioProcessorEditor> reopened (living.createEditor());
        EXPECT_EQ (ui::Typefaces::loadCount(), before + 1) << "kept while the instance lives";
    }

    // An editor asked for before the load began starts it itself; the delay left does nothing more.
    {
        MarlinInstrument hurried;
        std::unique_ptr<juce::AudioProcessorEditor> editor (hurried.createEditor());
        EXPECT_TRUE (hurried.facesLoadStarted());
        EXPECT_FALSE (hurried.facesLoadYields()) << "the editor waits for this load";
        EXPECT_EQ (ui::Typefaces::loadCount(), before + 2);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (MarlinInstrument::facesDelayMs + 100);
        EXPECT_EQ (ui::Typefaces::loadCount(), before + 2);
    }
}
} // namespace kt::test
