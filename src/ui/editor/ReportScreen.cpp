/*
 * Composes a plain-text problem report and shows the screen that hands it to the user. A click on
 * the copy button runs buildReportText, which has currentReport gather the live values into a
 * ReportInput and reportText turn that into the text. The text then goes to the clipboard and to a
 * file, and the support page is opened. After that the done flag switches both layout and painting
 * from the form to a closing message, and nothing here switches it back.
 */
#include "ui/editor/ReportScreen.h"

#include "plugin/MarlinProcessor.h"
#include "plugin/PatchLibrary.h"
#include "plugin/ProductConstants.h"
#include "ui/editor/Content.h"
#include "ui/host/EditorHost.h"
#include "ui/look/Typefaces.h"

#include <cmath>

namespace kt::report
{
// Edits the value in place and recurses through arrays and objects; plain values are left alone. A
// juce::var shares its object with its copies, so the caller must pass a deep copy if the original
// is to survive.
void removeExplanations (juce::var& value)
{
    if (auto* array = value.getArray())
    {
        for (auto& element : *array)
            removeExplanations (element);
    }
    else if (auto* object = value.getDynamicObject())
    {
        object->removeProperty ("why");
        object->removeProperty ("whys");
        auto& properties = object->getProperties();
        // The two keys are already gone when this loop starts, so the indices stay valid while it
        // runs. The pointer reaches the stored value itself, not a copy of it.
        for (int i = 0; i < properties.size(); ++i)
            if (auto* inner = properties.getVarPointerAt (i))
                removeExplanations (*inner);
    }
}

juce::String systemSummary (const juce::String& wrapperName, bool standalone, const juce::String& hostDescription,
                            double sampleRate, int blockSize)
{
    juce::String line1 = juce::String::fromUTF8 ("MARLIN ") + productVersion + juce::String::fromUTF8 (" · ") + wrapperName;
    if (! standalone)
        line1 << juce::String::fromUTF8 (" · ") << hostDescription;
    // Tenths of a kHz, written with only the decimals they need: 48, 44.1.
    const int tenths = (int) std::lround (sampleRate / 100.0); // halves upwards: 22050 gives 22.1
    // Works on whole tenths, so no float formatting is involved: 44100 gives 441 and so "44.1",
    // 48000 gives 480 and so "48". A rate of 0, which a processor has before it is prepared, gives
    // "0".
    const juce::String khz = tenths % 10 == 0 ? juce::String (tenths / 10) : juce::String (tenths / 10) + "." + juce::String (std::abs (tenths % 10));
    return line1 + "\n" + juce::String::fromUTF8 ("Linux · ") + khz + juce::String::fromUTF8 (" kHz · ") + juce::String (blockSize) + " samples";
}

namespace
{
// Backslashes count as separators too, because a patch may hold a path written on another system:
// "C:\Sounds\kick.wav" gives "kick.wav". A name without a separator comes back whole.
juce::String fileNameOnly (const juce::String& path)
{
    return path.replaceCharacter ('\\', '/').fromLastOccurrenceOf ("/", false, false);
}

juce::String patchJson (const juce::var& document)
{
    // All the removals below change objects in place, so they must work on this copy and not on
    // the document the processor still uses.
    auto copy = ui::copyOfDocument (document);
    if (auto* object = copy.getDynamicObject())
        for (const char* key : { "summary", "bank", "tips", "idea" })
            object->removeProperty (key);
    removeExplanations (copy);
    // When "modules" is missing or is no array, getArray gives null and the step is skipped. Only
    // a "file" directly on a module is shortened here; other paths just get their home part
    // replaced in reportText.
    if (auto* modules = copy["modules"].getArray())
        for (auto& module : *modules)
            if (auto* m = module.getDynamicObject(); m != nullptr && m->hasProperty ("file"))
                m->setProperty ("file", fileNameOnly (m->getProperty ("file").toString()));
    return toJsonText (copy);
}
} // namespace

// Builds the text section by section and cleans it as a whole at the end, so a section added later
// must go in before the replacements.
juce::String reportText (const ReportInput& in)
{
    juce::String text = "MARLIN problem report\n\nWhat happened:\n";
    const auto written = in.written.trim();
    text << (written.isEmpty() ? juce::String ("(nothing written)") : written);
    text << "\n\n" << in.summary << "\n";
    if (in.patchLoaded)
    {
        text << "Patch: " << in.patchName;
        if (in.bankName.isNotEmpty())
            text << " (bank: " << in.bankName << ")";
        text << "\n";
    }
    // An empty answer is not an error: it stands for a reply that was a change to the patch, and
    // the report says so.
    if (in.includeRequest && in.lastRequest.isNotEmpty())
        text << "\nLast request to the assistant: " << in.lastRequest << "\nIts answer: "
             << (in.lastAnswer.isEmpty() ? juce::String ("(a change, shown on the change card)") : in.lastAnswer) << "\n";
    if (in.includePatch && in.patchLoaded)
        text << "\nPatch (JSON):\n" << patchJson (in.document) << "\n";

    text = text.replace ("\r\n", "\n");
    // Runs over the finished text, so it also covers what the user typed, the request and the
    // JSON: "/home/x/a.wav" becomes "~/a.wav". The length test matters because a home of "/" would
    // turn every slash into "~".
    if (in.homePath.length() > 1)
        text = text.replace (in.homePath, "~").replace (in.homePath.replaceCharacter ('\\', '/'), "~");
    return text;
}

//==============================================================================
ReportScreen::ReportScreen (MarlinProcessor& p, juce::String request, juce::String answer)
    : processor (p), lastRequest (std::move (request)), lastAnswer (std::move (answer))
{
    getProperties().set (MarlinEditor::Content::blocksKeysProperty, true);
    field.setMultiLine (true, true);
    field.setReturnKeyStartsNewLine (true);
    field.setFont (ui::regularFont (13.0f));
    field.setTextToShowWhenEmpty ("What happened? What did you expect?", juce::Colour (0xff858585));
    field.setIndents (10, 8);
    addAndMakeVisible (field);

    includePatch.setToggleState (true, juce::dontSendNotification);
    // This box starts unticked, unlike the one for the patch, so the request goes into the report
    // only when the user chooses it. Without a request it cannot be ticked at all.
    includeRequest.setEnabled (lastRequest.isNotEmpty());
    addAndMakeVisible (includePatch);
    addAndMakeVisible (includeRequest);

    copyButton.getProperties().set ("primary", true);
    copyButton.onClick = [this] { buildReportText(); };
    // The same button is Cancel on the form and Close after the report is made; both only call
    // onClose.
    cancelButton.onClick = [this] {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (cancelButton);
    addAndMakeVisible (copyButton);
}

// Both paint and resized take their origin from here, which keeps the drawn panel and the controls
// aligned. In an area of 1440 x 900 it starts at 460, 250.
juce::Rectangle<int> ReportScreen::panel() const
{
    return { (getWidth() - 520) / 2, (getHeight() - 400) / 2, 520, 400 };
}

void ReportScreen::resized()
{
    const auto p = panel();
    const int px = p.getX(), py = p.getY();
    if (done)
    {
        // Ends at 406 + 90 = 496, the right edge the copy button had, 24 short of the panel's 520.
        cancelButton.setBounds (px + 406, py + 344, 90, 32);
        return;
    }
    field.setBounds (px + 24, py + 58, 472, 110);
    includePatch.setBounds (px + 24, py + 178, 472, 24);
    includeRequest.setBounds (px + 24, py + 202, 472, 24);
    cancelButton.setBounds (px + 178, py + 344, 90, 32);
    copyButton.setBounds (px + 276, py + 344, 220, 32);
}

void ReportScreen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0x73000000));
    const auto p = panel();
    const int px = p.getX(), py = p.getY();
    g.setColour (juce::Colour (0xff151515));
    g.fillRoundedRectangle (p.toFloat(), 8.0f);
    g.setColour (juce::Colour (0xff232323));
    g.drawRoundedRectangle (p.toFloat(), 8.0f, 1.0f);
    g.setColour (juce::Colour (0xfff2f2f2));
    g.setFont (ui::displayFont (13.0f, 0.16f));
    g.drawText ("REPORT A PROBLEM", px + 24, py + 24, 472, 22, juce::Justification::centredLeft);
    // The message takes the place of the form's texts, whose controls buildReportText has hidden.
    if (done)
    {
        g.setColour (juce::Colour (0xffc6c6c6));
        g.setFont (ui::regularFont (13.5f));
        g.drawFittedText (doneText, px + 24, py + 62, 472, 120, juce::Justification::topLeft, 7);
        return;
    }
    g.setColour (juce::Colour (0xff1c1c1c));
    g.fillRoundedRectangle ((float) px + 24, (float) py + 236, 472, 40, 3.0f);
    g.setColour (juce::Colour (0xff858585));
    g.setFont (ui::monoFont (11.0f));
    // Read afresh on each paint from the same method the report uses, so the user sees the system
    // lines that will be added.
    g.drawFittedText ("Added: " + systemSummary(), px + 34, py + 242, 452, 28, juce::Justification::centredLeft, 2);
    g.setFont (ui::regularFont (12.0f));
    g.drawFittedText ("MARLIN sends nothing itself: it copies the report to your clipboard and opens our support page, where "
                      "you send it by email.",
                      px + 24, py + 284, 472, 32, juce::Justification::topLeft, 2);
}

juce::String ReportScreen::systemSummary() const
{
    const bool standalone = processor.wrapperType == juce::AudioProcessor::wrapperType_Standalone;
    return report::systemSummary (juce::AudioProcessor::getWrapperTypeDescription (processor.wrapperType), standalone,
                                  juce::PluginHostType().getHostDescription(), processor.getSampleRate(), processor.getBlockSize());
}

juce::String ReportScreen::currentReport() const
{
    ReportInput in;
    in.written = field.getText();
    in.summary = systemSummary();
    const auto& state = processor.currentPatch();
    in.patchLoaded = state.loaded;
    in.patchName = state.patch.name;
    in.bankName = processor.patchOrigin().bank;
    // Shares the processor's document instead of copying it; patchJson makes the copy before it
    // removes anything.
    in.document = state.document;
    in.includePatch = includePatch.getToggleState();
    in.includeRequest = includeRequest.getToggleState();
    in.lastRequest = lastRequest;
    in.lastAnswer = lastAnswer;
    in.homePath = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName();
    return reportText (in);
}

// Lies beside the user patch folder, in its parent. The name is fixed, so each report replaces the
// one before.
juce::File ReportScreen::reportFile()
{
    return userPatchFolder().getParentDirectory().getChildFile ("MARLIN report.txt");
}

// The text is built once, so clipboard and file hold the same report. Copying and saving are tried
// independently, and the four outcomes choose among the messages below.
void ReportScreen::buildReportText()
{
    const auto text = currentReport();
    bool copied = false;
    if (copyText)
        copied = copyText (text);
    else
    {
        juce::SystemClipboard::copyTextToClipboard (text);
        // The framework's copy call returns nothing, so reading the text back is the only way to
        // learn whether it worked.
        copied = juce::SystemClipboard::getTextFromClipboard() == text;
    }
    const auto file = reportFile();
    // The folder is created first, since it may not exist yet; if that fails, no write is tried.
    // The file is written without a byte order mark and with LF line ends.
    const bool saved = file.getParentDirectory().createDirectory().wasOk() && file.replaceWithText (text, false, false, "\n");
    if (openUrl)
        openUrl (supportPageUrl);
    else
        juce::URL (supportPageUrl).launchInDefaultBrowser();

    // Must be set before the resized and repaint calls at the end, because both layout and
    // painting choose their branch by it.
    done = true;
    // Only what truly happened is said: the user acts on it.
    const juce::String opened = " (the support page has just opened).";
    if (copied)
    {
        doneText = juce::String ("The report is copied: paste it into an email to ") + supportEmail + opened;
        if (saved)
            doneText << "\n\nIt is also saved as Documents/MARLIN/MARLIN report.txt.";
    }
    else if (saved)
        doneText = juce::String ("The clipboard did not take the report. It is saved as Documents/MARLIN/MARLIN report.txt: "
                                 "attach it to an email to ")
                   + supportEmail + opened;
    else
        doneText = juce::String ("The report could be neither copied nor saved (the clipboard did not take it and the "
                                 "Documents/MARLIN folder cannot be written). Close this and try again, or write to ")
                   + supportEmail + opened;
    if (copied || saved)
        doneText << "\n\nRead it before you send it: it holds only what you see there.";
    // The controls are hidden, not deleted, so currentReport can still read the field and the
    // boxes afterwards.
    for (auto* c : std::initializer_list<juce::Component*> { &field, &includePatch, &includeRequest, &copyButton })
        c->setVisible (false);
    cancelButton.setButtonText ("Close");
    // The component's size has not changed, so the framework would not lay it out again by itself.
    resized();
    repaint();
}
} // namespace kt::report
