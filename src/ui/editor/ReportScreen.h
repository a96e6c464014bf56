#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
class MarlinProcessor;
}

namespace kt::report
{
// Where the user sends a report. The reserved ".example" names reach no server until the maker's
// own support address is chosen; the report itself is never sent by us.
inline constexpr const char* supportPageUrl = "https://support.marlin-synth.example/report";
inline constexpr const char* supportEmail = "support@marlin-synth.example";

// Removes the keys "why" and "whys" from every object at any depth.
void removeExplanations (juce::var& value);

// The two lines of system information: product, version, wrapper and host; system, rate and
// block size. The host is left out for the standalone application.
juce::String systemSummary (const juce::String& wrapperName, bool standalone, const juce::String& hostDescription,
                            double sampleRate, int blockSize);

// What goes into a report.
struct ReportInput
{
    juce::String written;       // the user's text
    juce::String summary;       // systemSummary
    bool patchLoaded = false;
    juce::String patchName, bankName; // bankName empty unless the patch came from the bank
    juce::var document;         // the patch document (left untouched)
    bool includePatch = true;
    bool includeRequest = false;
    juce::String lastRequest, lastAnswer;
    juce::String homePath;      // replaced by "~" everywhere
};
// The plain text of the report, "\n" line ends.
juce::String reportText (const ReportInput& in);

// The screen over the whole editor where the user describes a problem and copies the report. It
// sends nothing: the text goes to the clipboard and a file, and the support page opens in the
// browser for the user to send it. Built on every opening, deleted when closed. Message thread.
class ReportScreen final : public juce::Component
{
public:
    ReportScreen (MarlinProcessor& processor, juce::String lastRequest, juce::String lastAnswer);

    std::function<void()> onClose;
    // Opens an address in the web browser; empty means the framework's browser launch.
    std::function<void (const juce::String&)> openUrl;
    // Puts the text on the clipboard; true when the clipboard took it. Empty means the system
    // clipboard, read back to see whether it did (another program may hold it, or none be there).
    std::function<bool (const juce::String&)> copyText;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // "Copy report & open support": builds the text, copies it, saves it, opens the support page.
    void buildReportText();
    juce::String systemSummary() const;
    // The report as it would be built now.
    juce::String currentReport() const;
    static juce::File reportFile();

    bool isDone() const { return done; }
    const juce::String& doneMessage() const { return doneText; }

    juce::TextEditor field;
    juce::ToggleButton includePatch { "Include the current patch" },
        includeRequest { "Include my last request to the assistant and its answer" };
    juce::TextButton copyButton { "Copy report & open support" }, cancelButton { "Cancel" };

private:
    juce::Rectangle<int> panel() const;

    MarlinProcessor& processor;
    juce::String lastRequest, lastAnswer;
    bool done = false;
    juce::String doneText;

    JUCE_DECLARE_NON_COPYABLE (ReportScreen)
};
} // namespace kt::report
