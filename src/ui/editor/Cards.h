#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace kt
{
class Updater;
class SearchService;

// The two small cards over the graph's top right corner that tell the user about a service
// running outside the editor: the update, and the sound search's model. Both are drawn the same
// way, refresh their texts from the service and are only hidden when closed. Message thread.
class ServiceCard : public juce::Component
{
public:
    ServiceCard();

    void paint (juce::Graphics& g) override;
    void resized() override;

    // The height the card wants at a width.
    virtual int preferredHeight (int width) const = 0;

    const juce::String& primaryText() const { return primary.getButtonText(); }
    const juce::String& secondaryText() const { return secondary.getButtonText(); }
    bool isFailed() const { return failed; }
    // A click on a visible button, at once (the tests' and the keyboard's way in).
    void clickPrimary() { click (primary); }
    void clickSecondary() { click (secondary); }
    void clickClose() { click (close); }

protected:
    static void click (juce::Button& button)
    {
        if (button.isVisible() && button.onClick)
            button.onClick();
    }
    void setButtons (const juce::String& primaryText, const juce::String& secondaryText);
    // The title as drawn and the body below it, in the card's inner width.
    virtual juce::String drawnTitle() const = 0;
    virtual void paintBody (juce::Graphics& g, juce::Rectangle<int> area) = 0;

    static constexpr int margin = 14, bodyTop = 42;
    bool failed = false;
    juce::TextButton primary, secondary, close { juce::String::fromUTF8 ("\xc3\x97") };
};

class UpdateCard final : public ServiceCard
{
public:
    explicit UpdateCard (Updater& updater);

    std::function<void()> onClose, onOpenWebsite;

    void refresh();
    int preferredHeight (int width) const override;

    const juce::String& title() const { return titleText; }
    const juce::String& message() const { return messageText; }
    const juce::StringArray& notes() const { return noteLines; }
    // -1 while no download bar shows, else 0..1.
    double progress() const { return progressValue; }
    // The row under the bar: "Downloading… 3 of 12 MB" and "25 %".
    juce::String progressLeftText() const;
    juce::String progressRightText() const;

private:
    juce::String drawnTitle() const override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> area) override;
    void primaryClicked();
    void secondaryClicked();

    Updater& updater;
    juce::String titleText, messageText;
    juce::StringArray noteLines;
    double progressValue = -1.0;
};

class SearchCard final : public ServiceCard
{
public:
    // The model folder is asked for on every refresh, so that a test can point it elsewhere.
    SearchCard (SearchService& service, std::function<juce::File()> modelFolder);

    std::function<void()> onClose, onOpenPage;

    void refresh();
    int preferredHeight (int width) const override;

    const juce::String& title() const { return titleText; }
    const juce::String& detail() const { return detailText; }
    const juce::String& hint() const { return hintText; }
    // The service's status the texts were made from.
    int shownStatus() const { return statusShown; }

    // What of the model folder is missing: "The folder is missing.", "model.onnx is missing.",
    // "a, b are missing.", or empty when everything is there.
    static juce::String missingText (const juce::File& folder);

private:
    juce::String drawnTitle() const override;
    void paintBody (juce::Graphics& g, juce::Rectangle<int> area) override;
    juce::AttributedString bodyText (int width) const;
    void primaryClicked();
    void show (int status);

    SearchService& service;
    std::function<juce::File()> modelFolder;
    juce::String titleText, detailText, hintText;
    int statusShown = -1;
};
} // namespace kt
