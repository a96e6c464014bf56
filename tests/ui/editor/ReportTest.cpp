/*
 * Checks the text of a problem report and the screen that hands it over. The plain tests work on
 * values alone: systemSummary gives the lines on wrapper, host and audio setup, removeExplanations
 * thins out a patch, and reportText joins both with the user's own words. The ReportContent tests
 * open the real screen through a menu result and click its buttons. One click on the copy button
 * feeds the clipboard, a file and the support page hook. Closing only takes effect once pump() has
 * run the message loop.
 */
#include "ContentFixture.h"

#include "ui/editor/ReportScreen.h"
#include "ui/editor/SettingsMenu.h"

namespace kt::test
{
namespace
{
using report::ReportInput;

TEST (ProblemReport, TheSystemSummaryNamesWrapperHostRateAndBlock)
{
    struct Case
    {
        const char* wrapper;
        bool standalone;
        const char* host;
        double rate;
        int block;
        const char* expected;
    };
    // The rate is shown in kHz with at most one decimal: 22050 Hz is 22.05 and reads 22.1, while
    // 48000 Hz reads plain 48. Only the standalone row drops the host; a plug-in in an
    // unrecognised host still says "Unknown".
    const Case cases[] = {
        { "VST3", false, "Bitwig Studio", 44100.0, 512, "MARLIN 1.0.1 · VST3 · Bitwig Studio\nLinux · 44.1 kHz · 512 samples" },
        { "CLAP", false, "Unknown", 48000.0, 256, "MARLIN 1.0.1 · CLAP · Unknown\nLinux · 48 kHz · 256 samples" },
        { "Standalone", true, "Unknown", 88200.0, 64, "MARLIN 1.0.1 · Standalone\nLinux · 88.2 kHz · 64 samples" },
        { "VST3", false, "Reaper", 22050.0, 1024, "MARLIN 1.0.1 · VST3 · Reaper\nLinux · 22.1 kHz · 1024 samples" },
    };
    // The expected texts hold a middle dot, which is not ASCII, so they have to be decoded as
    // UTF-8 before the comparison.
    for (const auto& c : cases)
        EXPECT_EQ (report::systemSummary (c.wrapper, c.standalone, c.host, c.rate, c.block), juce::String::fromUTF8 (c.expected));
}

TEST (ProblemReport, ExplanationsAreRemovedAtEveryDepth)
{
    // Both keys, "why" and "whys", go whatever they hold: here a number, an array and a string.
    // The innermost one sits in an object inside an array element, so a pass over the top level
    // alone would leave it behind.
    auto value = juce::JSON::parse (R"({"why": 1, "a": [{"whys": [1], "b": {"why": "x", "keep": 2}}], "keep": true})");
    // The value is changed in place; a caller that still needs the explanations has to work on a
    // copy.
    report::removeExplanations (value);
    EXPECT_EQ (juce::JSON::toString (value, true), R"({"a": [{"b": {"keep": 2}}], "keep": true})");
}

// A report with every section: the patch keeps its sound and loses its texts and folders.
TEST (ProblemReport, TheWholeReportText)
{
    ReportInput in;
    // The blanks and the line break around the words are trimmed, so the section below starts and
    // ends with the sentence itself.
    in.written = "  The filter clicks.\n ";
    in.summary = report::systemSummary ("VST3", false, "Bitwig Studio", 44100.0, 512);
    in.patchLoaded = true;
    in.patchName = "Glass Pad";
    in.bankName = "glass_pad";
    // The patch carries one example of each thing the report drops or shortens: the texts summary,
    // tips and idea, the bank, the why and whys entries, a Windows path that is cut to kick.wav,
    // and a path below homePath whose start becomes "~".
    in.document = juce::JSON::parse (R"({"name": "Glass Pad", "summary": "s", "bank": "b", "tips": ["t"], "idea": "i",
        "modules": [{"id": "s1", "type": "sampler", "file": "C:\\Users\\ann\\Samples\\kick.wav", "why": "w"},
                    {"id": "o", "type": "output", "whys": {"a": 1}}],
        "notes": "/home/ann/patches"})");
    // No lastAnswer is set, so the report has to put its note about the change card in the place
    // of the answer. includePatch is not set either: the patch section expected below relies on
    // its default.
    in.includeRequest = true;
    in.lastRequest = "darker";
    in.homePath = "/home/ann";
    const auto text = report::reportText (in);
    // The expected patch goes through the same toJsonText as the report, so this pins which
    // entries remain and not how the JSON is indented. Its line ends are brought to a bare line
    // feed because the report uses no carriage return.
    EXPECT_EQ (text, juce::String::fromUTF8 ("MARLIN problem report\n\nWhat happened:\nThe filter clicks.\n\n"
                                             "MARLIN 1.0.1 · VST3 · Bitwig Studio\nLinux · 44.1 kHz · 512 samples\n"
                                             "Patch: Glass Pad (bank: glass_pad)\n"
                                             "\nLast request to the assistant: darker\nIts answer: (a change, shown on the change card)\n"
                                             "\nPatch (JSON):\n")
                         + toJsonText (juce::JSON::parse (R"({"name": "Glass Pad", "modules": [{"id": "s1", "type": "sampler",
                               "file": "kick.wav"}, {"id": "o", "type": "output"}], "notes": "~/patches"})"))
                               .replace ("\r\n", "\n")
                         + "\n");
    EXPECT_FALSE (text.contains ("\r"));
    // The document itself is left as it was.
    EXPECT_EQ (in.document["summary"].toString(), "s");
}

TEST (ProblemReport, SectionsComeOnlyWithWhatTheyShow)
{
    struct Case
    {
        const char* what;
        bool loaded, includePatch, includeRequest;
        juce::String request, answer;
        std::vector<const char*> present, absent;
    };
    // A section needs both its switch and its content. The first row asks for the patch with none
    // loaded and gets no patch section; the third asks for the request, but its text is empty, so
    // the heading is missing too.
    const Case cases[] = {
        { "nothing loaded", false, true, false, {}, {}, { "(nothing written)" }, { "Patch: ", "Patch (JSON)", "Last request" } },
        { "patch left out", true, false, false, {}, {}, { "Patch: Init\n" }, { "Patch (JSON)", " (bank: " } },
        { "request without text", true, true, true, {}, {}, { "Patch (JSON)" }, { "Last request" } },
        { "request off", true, true, false, "brighter", "Done", {}, { "Last request" } },
        { "request with answer", true, true, true, "brighter", "Nothing to brighten.",
          { "\nLast request to the assistant: brighter\nIts answer: Nothing to brighten.\n" }, { "(a change" } },
    };
    for (const auto& c : cases)
    {
        ReportInput in;
        in.summary = "S";
        // Name and document are filled in for each row, even with nothing loaded, so a missing
        // patch section can only come from the flags. The bank name stays empty, which is why "
        // (bank: " must not appear.
        in.patchLoaded = c.loaded;
        in.patchName = "Init";
        in.document = juce::JSON::parse (R"({"name": "Init", "modules": []})");
        in.includePatch = c.includePatch;
        in.includeRequest = c.includeRequest;
        in.lastRequest = c.request;
        in.lastAnswer = c.answer;
        const auto text = report::reportText (in);
        for (const char* piece : c.present)
            EXPECT_TRUE (text.contains (piece)) << c.what << ": " << piece;
        for (const char* piece : c.absent)
            EXPECT_FALSE (text.contains (piece)) << c.what << ": " << piece;
    }
}

// Opens the report screen the way the menu does and records the addresses it wants to show, so no
// browser starts during a test.
struct ReportContent : ContentFixture
{
    // Addresses in the order they were requested. The list is not cleared by open(), so it grows
    // when a test opens the screen several times.
    std::vector<juce::String> opened;

    // The reference is good until the screen has been cancelled and the message loop has run;
    // after that, call open() again for a new one.
    report::ReportScreen& open()
    {
        content->services().openUrl = [this] (const juce::String& url) { opened.push_back (url); };
        content->applyViewMenuResult (ui::settingsmenu::reportProblem);
        EXPECT_NE (probe().reportScreen, nullptr);
        return *probe().reportScreen;
    }
};

TEST_F (ReportContent, TheReportIsCopiedSavedAndTheSupportPageOpens)
{
    auto& screen = open();
    EXPECT_TRUE (screen.isVisible());
    EXPECT_EQ (screen.getBounds(), content->getLocalBounds());
    // The computer keys stay blocked for as long as the screen exists; the end of this test checks
    // that they come back.
    EXPECT_TRUE (content->keysBlocked());
    EXPECT_TRUE (screen.includePatch.getToggleState());
    EXPECT_FALSE (screen.includeRequest.isEnabled());

    screen.field.setText ("It went quiet.");
    // Taken before the click, so the clipboard and the file are compared with what the user could
    // read at that moment.
    const auto expected = screen.currentReport();
    EXPECT_TRUE (expected.startsWith ("MARLIN problem report\n\nWhat happened:\nIt went quiet.\n\nMARLIN 1.0.1"));
    screen.copyButton.onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), expected);
    EXPECT_EQ (report::ReportScreen::reportFile().getFileName(), "MARLIN report.txt");
    EXPECT_EQ (report::ReportScreen::reportFile().loadFileAsString(), expected);
    // The file has to land below the fixture's temporary folder, not among the real documents of
    // whoever runs the tests.
    EXPECT_TRUE (report::ReportScreen::reportFile().isAChildOf (home.folder));
    EXPECT_EQ (opened, std::vector<juce::String> { report::supportPageUrl });
    EXPECT_TRUE (screen.isDone());
    EXPECT_EQ (screen.doneMessage(), juce::String ("The report is copied: paste it into an email to ") + report::supportEmail
                                         + " (the support page has just opened).\n\nIt is also saved as Documents/MARLIN/MARLIN report.txt."
                                           "\n\nRead it before you send it: it holds only what you see there.");
    // Once done, the field and the copy button go and the cancel button becomes the way out, under
    // a new label.
    EXPECT_FALSE (screen.field.isVisible());
    EXPECT_FALSE (screen.copyButton.isVisible());
    EXPECT_EQ (screen.cancelButton.getButtonText(), "Close");

    // Closing goes through the message loop: the screen is never deleted inside its own click.
    screen.cancelButton.onClick();
    EXPECT_NE (probe().reportScreen, nullptr);
    pump();
    EXPECT_EQ (probe().reportScreen, nullptr);
    EXPECT_FALSE (content->keysBlocked());
}

TEST_F (ReportContent, AFolderThatCannotBeWrittenStillCopiesTheReport)
{
    // A plain file in the place of the product folder makes saving fail without any change of
    // permissions.
    const auto product = report::ReportScreen::reportFile().getParentDirectory();
    ASSERT_TRUE (product.getParentDirectory().createDirectory());
    ASSERT_TRUE (product.replaceWithText ("a file where the folder should be"));
    auto& screen = open();
    screen.copyButton.onClick();
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), screen.currentReport());
    EXPECT_EQ (opened.size(), 1u);
    EXPECT_TRUE (screen.isDone());
    EXPECT_FALSE (screen.doneMessage().contains ("saved"));
    // The file in the way must survive: saving may fail, but it may not clear its path by deleting
    // what it finds.
    EXPECT_TRUE (product.existsAsFile());
}

// What the finished screen says follows what happened: a clipboard that refuses the text (another
// program holding it, or none there) is never reported as a copy, and the file is named only
// when it was written.
TEST_F (ReportContent, TheFinishedScreenSaysOnlyWhatTheClipboardAndTheFolderTook)
{
    const auto product = report::ReportScreen::reportFile().getParentDirectory();
    // The rows cover the four combinations of clipboard and folder. The absent text matters as
    // much as the present one: it is the claim that would be false in that row.
    const struct
    {
        bool clipboardTakes, folderWritable;
        const char* present;
        const char* absent;
    } cases[] = {
        { true, true, "The report is copied: paste it into an email to ", "did not take" },
        { true, false, "The report is copied: paste it into an email to ", "saved" },
        { false, true, "The clipboard did not take the report. It is saved as Documents/MARLIN/MARLIN report.txt: attach it",
          "is copied" },
        { false, false, "The report could be neither copied nor saved", "is copied" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ("clipboard ") + (c.clipboardTakes ? "takes" : "refuses") + ", folder "
                      + (c.folderWritable ? "writable" : "blocked"));
        // Removes the folder or the blocking file of the row before, which would otherwise decide
        // the outcome of this one.
        product.deleteRecursively();
        ASSERT_TRUE (product.getParentDirectory().createDirectory());
        if (! c.folderWritable)
            ASSERT_TRUE (product.replaceWithText ("a file where the folder should be"));
        auto& screen = open();
        juce::StringArray offered;
        // Set again in each row because each row gets a new screen. The captured row and list both
        // outlive that screen, which is gone before the loop body ends.
        screen.copyText = [&] (const juce::String& text) {
            offered.add (text);
            return c.clipboardTakes;
        };
        screen.copyButton.onClick();
        // Exactly one attempt with the full text, also when the clipboard refuses it: there is no
        // silent retry.
        EXPECT_EQ (offered, juce::StringArray (screen.currentReport()));
        EXPECT_TRUE (screen.isDone());
        EXPECT_TRUE (screen.doneMessage().contains (c.present)) << screen.doneMessage();
        EXPECT_FALSE (screen.doneMessage().contains (c.absent)) << screen.doneMessage();
        EXPECT_TRUE (screen.doneMessage().contains (report::supportEmail));
        EXPECT_EQ (report::ReportScreen::reportFile().existsAsFile(), c.folderWritable);
        screen.cancelButton.onClick();
        pump();
        // A screen that is still there would be mistaken for the next row's new one, so the test
        // stops here.
        ASSERT_EQ (probe().reportScreen, nullptr);
    }
    product.deleteRecursively();
}

TEST_F (ReportContent, AScreenStillClosingWhenTheContentGoesIsHarmless)
{
    auto& screen = open();
    // The click only posts the closing. The content is then destroyed with that message still
    // waiting, and pump() delivers it when its target no longer exists. The screen reference is
    // dead from the reset on.
    screen.cancelButton.onClick();
    content.reset();
    pump();
    SUCCEED();
}
} // namespace
} // namespace kt::test
