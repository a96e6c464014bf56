#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace kt
{
class MarlinProcessor;
class ProcessorCascadeHost;
class Cascade;
class SearchService;

// The editor's "Talk to the synth" strip: the mode switch, the request field, the go button, the
// suggestion chips and one line for a hint or the last result. It owns the request pipeline on
// the processor and starts the process-wide sound search the first time any strip is made.
// Message thread only.
class AssistantPanel : public juce::Component
{
public:
    explicit AssistantPanel (MarlinProcessor& processor);
    ~AssistantPanel() override;

    std::function<void()> onReturnFocus, onPatchReplaced, onLayoutChanged, onOpenSearchCard;
    // Asks the user before an edited patch is replaced; the continuation runs only on a yes.
    std::function<void (const juce::String&, std::function<void()>)> onConfirm;

    // 0 a hint or plain line, 1 done, 2 information, 3 refused.
    int resultKind = 0;
    juce::Rectangle<int> resultBox;

    void setMode (bool newSound);
    void showResult (const juce::String& text, juce::Colour colour);
    int hintHeight (int width) const;
    // The chips after a load and the status line; the editor's timer calls it.
    void rebuildChips();
    // Runs the request in the field; confirmed after the user agreed to replace an edited patch.
    void go (bool confirmed);

    juce::StringArray chipTexts() const;
    // How often rebuildChips found something to do (chips, layout, line): a refresh with
    // nothing changed leaves it alone.
    int refreshWork() const { return work; }
    // Millisecond clock of the held result; empty means the framework's counter.
    std::function<juce::uint32()> clock;

    void paint (juce::Graphics& g) override;
    void resized() override;

    static constexpr int maxRequestCodePoints = 500;
    static constexpr juce::uint32 holdMs = 8000;

    juce::TextEditor requestField;
    juce::String lastRequest, lastReply;
    juce::TextButton goButton, newSoundButton { "New sound" }, thisPatchButton { "This patch" }, fixButton;
    bool requestsOff = false;
    juce::Label statusLabel, alsoLabel { {}, "ALSO" };
    juce::OwnedArray<juce::TextButton> chips;

private:
    void runRequest (bool confirmed);
    void searchBank (const juce::String& working, bool confirmed);
    void finish (const juce::String& raw);
    void refuse (const juce::String& sentence);
    void chipClicked (const juce::String& name, const juce::String& label);
    juce::uint32 now() const;

    MarlinProcessor& processor;
    std::unique_ptr<ProcessorCascadeHost> host;
    std::shared_ptr<SearchService> service;
    std::unique_ptr<Cascade> cascade;
    int chipsLoadCount = -1;
    juce::String chipsSoundName, layoutKey;
    juce::uint32 holdUntil = 0;
    int work = 0;
    bool running = false;

    // The reply of the request being run, as the strip shows it.
    struct Reply
    {
        bool answered = false;
        juce::String text;
        int outcome = 0; // 0 none, 1 done, 2 refused, 3 plain
        bool clearRequest = false, patchReplaced = false, refreshChips = false;
        juce::String pendingConfirmation;
    } reply;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AssistantPanel)
    JUCE_DECLARE_NON_COPYABLE (AssistantPanel)
};
} // namespace kt
