// The settings menu, the update and search cards, and the problem report screen: what the content
// opens over itself and how it hands each choice on.
#include "ui/editor/Content.h"

#include "plugin/MarlinProcessor.h"
#include "plugin/UpdateSettings.h"
#include "ui/editor/KeyboardLayouts.h"

namespace kt
{
namespace
{
// The version the update item names: one the updater has found and not yet ruled out.
juce::String newerVersionKnown (const Updater& updater)
{
    // An updater that reports UpToDate gives an empty string whatever version it still holds; in
    // any other state its available version passes through as it is.
    return updater.getState() == Updater::State::UpToDate ? juce::String() : updater.getAvailableVersion();
}

// The test's hook when it is set, else the web browser.
void launch (const std::function<void (const juce::String&)>& openUrl, const juce::String& url)
{
    if (openUrl)
        openUrl (url);
    else
        juce::URL (url).launchInDefaultBrowser();
}
} // namespace

// Takes a snapshot for the menu builder. The hooks may be unset, so each is tested before its call
// and a neutral value stands in: 1.0 for the scales and the zoom limit, false for the flags.
ui::settingsmenu::Input MarlinEditor::Content::viewMenuInput()
{
    ui::settingsmenu::Input in;
    // Asked before updater() is called, since that falls back on the processor's own updater. With
    // neither source the newer version stays empty.
    if (hooks.updaterSource || processor.hasUpdater())
        in.newerVersion = newerVersionKnown (updater());
    in.windowScale = hooks.getWindowScale ? hooks.getWindowScale() : 1.0f;
    in.fullScreen = hooks.isFullScreen ? hooks.isFullScreen() : false;
    // The item is offered only when there is a hook to carry it out, whatever the current full
    // screen state.
    in.offersFullScreen = (bool) hooks.toggleFullScreen;
    in.zoom = hooks.getZoom ? hooks.getZoom() : 1.0f;
    in.zoomLimit = hooks.getZoomLimit ? hooks.getZoomLimit() : 1.0f;
    in.fixedShape = hooks.isFixedShape ? hooks.isFixedShape() : false;
    in.frameRate = frameRate;
    in.liveModulation = liveModulation;
    in.layoutChoice = keyLayoutChoice;
    in.detectedLayout = ui::keys::detectKeyboardLayout();
    // The display is looked up by the content's top left corner on the screen. The lookup can give
    // null, and then the area keeps its default.
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForPoint (getScreenPosition()))
        in.userArea = display->userArea;
    return in;
}

// Builds the items from a fresh snapshot and shows them through the hook or as a popup menu. Both
// ways get the same callback, so a choice ends in applyViewMenuResult either way.
void MarlinEditor::Content::showViewMenu()
{
    auto items = ui::settingsmenu::build (viewMenuInput());
    // A menu still open when the editor closes has nothing to act on.
    auto onResult = [safe = juce::Component::SafePointer<Content> (this)] (int result) {
        if (safe != nullptr)
            safe->applyViewMenuResult (result);
    };
    // The items and the callback are moved into the hook, so the method has to return here and not
    // go on to the popup.
    if (hooks.presentMenu)
        return hooks.presentMenu (std::move (items), std::move (onResult));
    auto* look = &getLookAndFeel();
    ui::settingsmenu::toPopupMenu (items, look)
        .showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&settingsButton), std::move (onResult));
}

// Puts stored settings into the fields and the canvas without calling the store hooks that
// applyViewMenuResult uses. An empty keyLayout means "follow the detected layout": the choice
// stays empty and only the keys get a concrete layout.
void MarlinEditor::Content::restoreSettings (std::optional<ui::keys::Layout> keyLayout, int framesPerSecond, bool showLiveModulation)
{
    keyLayoutChoice = keyLayout;
    setKeyLayout (keyLayoutChoice.value_or (ui::keys::detectKeyboardLayout()));
    frameRate = framesPerSecond;
    canvas.setFrameRate (frameRate);
    liveModulation = showLiveModulation;
    canvas.liveModulation = liveModulation;
    canvas.repaint();
}

void MarlinEditor::Content::setSettingsTooltip (const juce::String& text)
{
    settingsButton.setTooltip (text);
    resized();
}

// One number carries the whole choice, so the order of the tests matters: single items and layouts
// first, then zoom from zoomBase up to frameRateBase, then frame rates from there on. What is left
// is a window scale in percent, so an unmatched 125 gives 1.25.
void MarlinEditor::Content::applyViewMenuResult (int result)
{
    namespace m = ui::settingsmenu;
    if (result == m::dismissed)
        return;
    if (result == m::fullScreen)
    {
        if (hooks.toggleFullScreen)
            hooks.toggleFullScreen();
    }
    else if (result == m::animateModulations)
    {
        liveModulation = ! liveModulation;
        canvas.liveModulation = liveModulation;
        canvas.repaint();
        if (hooks.storeLiveModulation)
            hooks.storeLiveModulation (liveModulation);
    }
    else if (result == m::keepProportions)
    {
        if (hooks.toggleFixedShape)
            hooks.toggleFixedShape();
    }
    else if (result >= m::autoLayout && result <= m::firstLayout + 2)
    {
        // Cleared first, so that the automatic item leaves no choice behind. Otherwise the
        // distance from firstLayout is the enum's value: firstLayout + 1 becomes the layout
        // numbered 1, so the menu's order must follow the enum's.
        keyLayoutChoice.reset();
        if (result != m::autoLayout)
            keyLayoutChoice = (ui::keys::Layout) (result - m::firstLayout);
        // Held notes are let go under the old layout before the keys change meaning.
        computerKeys.allNotesOff();
        setKeyLayout (keyLayoutChoice.value_or (ui::keys::detectKeyboardLayout()));
        if (hooks.storeKeyLayout)
            hooks.storeKeyLayout (keyLayoutChoice);
    }
    else if (result == m::reportProblem)
        openReport();
    else if (result == m::updateAvailable)
        openUpdate();
    else if (result >= m::zoomBase && result < m::frameRateBase)
    {
        // The zoom travels as a percentage above zoomBase: zoomBase + 150 sets 1.5.
        if (hooks.setZoom)
            hooks.setZoom ((float) (result - m::zoomBase) / 100.0f);
    }
    else if (result >= m::frameRateBase)
    {
        frameRate = result - m::frameRateBase;
        canvas.setFrameRate (frameRate);
        if (hooks.storeFrameRate)
            hooks.storeFrameRate (frameRate);
    }
    else if (hooks.setWindowScale)
        hooks.setWindowScale ((float) result / 100.0f);
}

// The hook's updater wins over the processor's. The menu and the update card both ask here, so
// they speak of the same one.
Updater& MarlinEditor::Content::updater()
{
    return hooks.updaterSource ? hooks.updaterSource() : processor.getUpdater();
}

// An updater that is not ready leads to the download page and no card is made. Otherwise the card
// is shown and, where it makes sense, a check is started.
void MarlinEditor::Content::openUpdate()
{
    const auto open = [this] (const juce::String& url) { launch (hooks.openUrl, url); };
    auto& updater = this->updater();
    if (! updater.isReady())
        return open (updateDownloadPageUrl());

    // Made on first use and then kept, as closing only hides it. The change callback uses the card
    // without a null test, so it is set only once the card exists.
    if (updateCard == nullptr)
    {
        updateCard = std::make_unique<UpdateCard> (updater);
        updateCard->refresh();
        addChildComponent (*updateCard);
        updateCard->onClose = [this] { updateCard->setVisible (false); };
        updateCard->onOpenWebsite = [open] { open (updateDownloadPageUrl()); };
        updater.setOnChange ([this] {
            updateCard->refresh();
            layoutCards();
        });
    }
    // Both cards are laid out in the same corner, so opening one hides the other; openSearchCard
    // does the same in return.
    if (searchCard != nullptr)
        searchCard->setVisible (false);
    updateCard->setVisible (true);
    updateCard->toFront (false);
    // Only a resting or failed updater is told to check. In any other state reopening the card
    // leaves the updater to carry on.
    const auto state = updater.getState();
    if (state == Updater::State::Idle || state == Updater::State::UpToDate || state == Updater::State::Failed)
        updater.check();
    updater.clearInstallerOpened();
    updateCard->refresh();
    layoutCards();
}

// Needs a processor whose searchService() is not null, since the pointer is dereferenced at once.
void MarlinEditor::Content::openSearchCard()
{
    auto& service = *processor.searchService();
    if (searchCard == nullptr)
    {
        // The folder is passed as a function, so the hook is looked up when the card asks and not
        // fixed when the card is made.
        searchCard = std::make_unique<SearchCard> (service, [this] { return hooks.searchFolder ? hooks.searchFolder() : searchModelFolder(); });
        searchCard->refresh();
        addChildComponent (*searchCard);
        searchCard->onClose = [this] { searchCard->setVisible (false); };
        searchCard->onOpenPage = [this] { launch (hooks.openUrl, updateDownloadPageUrl()); };
    }
    if (updateCard != nullptr)
        updateCard->setVisible (false);
    // Noted together with the refresh, so followSearchCard does not take this state for a new one.
    seenSearchStatus = service.getState();
    searchCard->refresh();
    searchCard->setVisible (true);
    searchCard->toFront (false);
    layoutCards();
}

// Meant to be called repeatedly: it does nothing while the card is missing or hidden, and
// otherwise refreshes it only on a change of state.
void MarlinEditor::Content::followSearchCard()
{
    if (searchCard == nullptr || ! searchCard->isVisible())
        return;
    // Compared with what the card shows, not only with the last tick: a new attempt started by
    // "Look again" may fail again between two ticks.
    const int status = processor.searchService()->getState();
    if (status == seenSearchStatus && status == searchCard->shownStatus())
        return;
    // The card is laid out again after the refresh because its preferred height may differ in the
    // new state.
    seenSearchStatus = status;
    searchCard->refresh();
    layoutCards();
}

// Puts the visible cards in the canvas's top right corner, 12 pixels from the edges. For a canvas
// 800 wide at x 0 the width is 300 and x is 12 + 776 - 300 = 488, so the card ends at 788. At 200
// wide the card shrinks to 176 and starts at 12.
void MarlinEditor::Content::layoutCards()
{
    const auto area = canvas.getBounds();
    const int width = juce::jmax (0, juce::jmin (area.getWidth() - 24, 300));
    const int x = area.getX() + 12 + (area.getWidth() - 24) - width, y = area.getY() + 12;
    // The height is asked for the width just worked out and cut to the canvas less its margins; a
    // tiny canvas gives 0, not a negative size.
    for (ServiceCard* card : { (ServiceCard*) updateCard.get(), (ServiceCard*) searchCard.get() })
        if (card != nullptr && card->isVisible())
            card->setBounds (x, y, width, juce::jmax (0, juce::jmin (card->preferredHeight (width), area.getHeight() - 24)));
}

// Makes a new screen each time, so it takes the last request and reply as they are now, and lays
// it over the whole content.
void MarlinEditor::Content::openReport()
{
    // The assistant's last request and its answer, for the user to add if they wish.
    reportScreen = std::make_unique<report::ReportScreen> (processor, assistantPanel.lastRequest, assistantPanel.lastReply);
    reportScreen->openUrl = hooks.openUrl;
    // Deleting the screen from inside its own button's click would pull the button from under it.
    reportScreen->onClose = [safe = juce::Component::SafePointer<Content> (this)] {
        // The posted call may run after the content has gone, so the safe pointer goes along and
        // is tested there.
        juce::MessageManager::callAsync ([safe] {
            if (safe != nullptr)
                safe->reportScreen.reset();
        });
    };
    reportScreen->setBounds (getLocalBounds());
    addAndMakeVisible (*reportScreen);
    reportScreen->toFront (true);
    reportScreen->grabKeyboardFocus();
}
} // namespace kt
