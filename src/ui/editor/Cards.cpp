/*
 * Draws two cards on a shared frame, one for the updater and one for the search model. A refresh
 * turns the service's state into stored texts, then setButtons places the buttons and repaints.
 * The height and the body are both worked out from those stored texts, so a card needs a refresh
 * before its height is asked for. Clicks read the service's state again and start, stop or close
 * accordingly.
 */
#include "ui/editor/Cards.h"

#include "assistant/SearchService.h"
#include "plugin/Updater.h"
#include "ui/look/Palette.h"
#include "ui/look/Typefaces.h"

#include <array>
#include <cmath>

namespace kt
{
namespace
{
const juce::Colour cardFill { 0xff1c1c1c }, cardOutline { 0xff232323 }, yellow { 0xffffd400 }, red { 0xffff1f1f },
    bodyGrey { 0xffc6c6c6 }, dimGrey { 0xff858585 }, track { 0xff2a2a2a }, bright { 0xfff2f2f2 };

// Rounds up so that the last line keeps its full height, and lays out at a width of at least 1
// when the card is too narrow.
int layoutHeight (const juce::AttributedString& text, int width)
{
    juce::TextLayout layout;
    layout.createLayout (text, (float) juce::jmax (1, width));
    return (int) std::ceil (layout.getHeight());
}

juce::AttributedString wrapped (const juce::String& text, const juce::Font& font, juce::Colour colour, float spacing)
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (spacing);
    s.append (text, font, colour);
    return s;
}

// Puts a dot before each note and a line break between notes, so an empty list gives an empty
// string.
juce::String notesText (const juce::StringArray& notes)
{
    juce::StringArray lines;
    for (const auto& note : notes)
        lines.add (juce::String::fromUTF8 ("\xc2\xb7  ") + note);
    return lines.joinIntoString ("\n");
}

// "2.4.1" gives "2"; a version without a dot comes back whole.
juce::String firstNumber (const juce::String& version)
{
    return version.upToFirstOccurrenceOf (".", false, false);
}
} // namespace

//==============================================================================
ServiceCard::ServiceCard()
{
    primary.getProperties().set ("primary", true);
    // The buttons are added hidden. The close button is shown right after, while the other two
    // wait until setButtons gives them a text.
    for (auto* button : { &primary, &secondary, &close })
    {
        button->setWantsKeyboardFocus (false);
        addChildComponent (button);
    }
    close.setVisible (true);
}

void ServiceCard::setButtons (const juce::String& primaryText, const juce::String& secondaryText)
{
    primary.setButtonText (primaryText);
    secondary.setButtonText (secondaryText);
    primary.setVisible (primaryText.isNotEmpty());
    secondary.setVisible (secondaryText.isNotEmpty());
    // The card's own size has not changed, so the layout is run by hand: new labels need new
    // widths, and a hidden button gives up its place.
    resized();
    repaint();
}

void ServiceCard::resized()
{
    const int w = getWidth(), h = getHeight();
    close.setBounds (w - 36, 13, 22, 22);
    const juce::Font font = ui::semiBoldFont (12.5f);
    // Places the buttons from the right edge inwards, the primary first. A hidden one takes no
    // room, so a lone secondary button sits at the right edge.
    int right = w - margin;
    for (auto* button : { &primary, &secondary })
    {
        if (! button->isVisible())
            continue;
        const int room = juce::jmax (0, right - margin);
        // The label's width plus 24, at least 64 and at most the room left: a label 60 wide gives
        // 84, one 30 wide gives 64.
        const int width = juce::jmin (room, juce::jmax (64, (int) std::ceil (ui::textWidth (font, button->getButtonText())) + 24));
        button->setBounds (right - width, h - 40, width, 26);
        right -= width + 8;
    }
}

void ServiceCard::paint (juce::Graphics& g)
{
    const auto area = getLocalBounds().toFloat();
    g.setColour (cardFill);
    g.fillRoundedRectangle (area, 3.0f);
    g.setColour (cardOutline);
    g.drawRoundedRectangle (area.reduced (0.5f), 3.0f, 1.0f);
    // The refresh of the derived card sets this flag, which turns the stripe at the left edge red.
    const auto accent = failed ? red : yellow;
    g.setColour (accent);
    g.fillRect (0.0f, 0.0f, 2.0f, area.getHeight());
    g.setFont (ui::displayFont (13.5f, 0.12f));
    // The 26 taken off the width keeps a long title clear of the close button.
    g.drawFittedText (drawnTitle(), margin, margin, getWidth() - 2 * margin - 26, 20, juce::Justification::centredLeft, 1, 0.9f);
    paintBody (g, { margin, bodyTop, juce::jmax (0, getWidth() - 2 * margin), juce::jmax (0, getHeight() - margin - bodyTop) });
}

//==============================================================================
UpdateCard::UpdateCard (Updater& u) : updater (u)
{
    close.setTooltip ("Close (the dot stays on the settings button)");
    primary.onClick = [this] { primaryClicked(); };
    secondary.onClick = [this] { secondaryClicked(); };
    // The callback is looked up at the click, so the owner can set it after the card is built.
    close.onClick = [this] {
        if (onClose)
            onClose();
    };
}

void UpdateCard::refresh()
{
    // The fixed texts of each state: the message, then the primary and the secondary button (a
    // button without text is hidden). An empty message is made from the updater's values below.
    struct Texts
    {
        const char *message, *primary, *secondary;
    };
    // Rows are picked by the state's numeric value, so their order must follow the enum; a new
    // state needs its row at the same position.
    static const std::array<Texts, 8> table { {
        { "Looking for the update…", "", "" },
        { "Looking for the update…", "", "" },
        { "", "Download", "Later" },
        { "", "", "Close" },
        { "You can keep playing.", "", "Cancel" },
        { "", "Install", "Later" },
        { "Opening the installer…", "", "" },
        { "", "Try again", "Website" },
    } };

    const auto state = updater.getState();
    const auto& row = table[(size_t) juce::jlimit (0, 7, (int) state)];
    const auto& current = updater.getCurrentVersion();
    const auto& newer = updater.getAvailableVersion();
    juce::String first = juce::String::fromUTF8 (row.primary), second = juce::String::fromUTF8 (row.secondary);

    titleText = state == Updater::State::Failed ? juce::String ("Update not installed")
                                                : "MARLIN " + (newer.isNotEmpty() ? newer : juce::String ("update"));
    messageText = juce::String::fromUTF8 (row.message);
    noteLines.clear();
    // A negative value means no progress bar; the height and the painting both test for it.
    progressValue = -1.0;
    failed = state == Updater::State::Failed;

    switch (state)
    {
        case Updater::State::Available:
            // The free note depends on the first number alone: going from 2.4.1 to 2.5.0 shows it,
            // going from 2.5.0 to 3.0.0 does not.
            messageText = "You have " + current + "."
                          + (firstNumber (newer) == firstNumber (current) ? " The update is free." : "");
            noteLines = updater.getNotes();
            break;
        case Updater::State::UpToDate:
            // The server's answer was that nothing newer exists.
            messageText = "MARLIN " + current + " is up to date.";
            break;
        case Updater::State::Downloading:
        {
            const auto total = updater.getExpectedSize();
            // A total that is not above zero is replaced by 1 to avoid dividing by zero. With 30
            // of 120 bytes the value is 0.25.
            progressValue = juce::jlimit (0.0, 1.0, (double) updater.getProgressBytes() / (double) (total > 0 ? total : 1));
            break;
        }
        case Updater::State::Downloaded:
            if (updater.wasInstallerOpened())
            {
                messageText = "The installer is open. Follow it to the end, then restart your DAW.";
                // An empty text hides the primary button, so Install is not offered again once the
                // installer is open.
                first = {};
                second = "Close";
            }
            else if (updater.getMessage().isNotEmpty())
                messageText = updater.getMessage() + " Click Install to try again.";
            else
                messageText = juce::String::fromUTF8 ("✓ Downloaded and verified.\nSave your project, then click Install and follow "
                                                      "the installer. Your settings and sounds are kept.");
            break;
        case Updater::State::Failed:
            messageText = updater.getMessage() + " Try again, or get the installer from the website.";
            break;
        case Updater::State::Idle:
        case Updater::State::Checking:
        case Updater::State::Installing: break;
    }
    // Comes last because it lays out and repaints the card, which needs the new texts in place.
    setButtons (first, second);
}

juce::String UpdateCard::progressLeftText() const
{
    // Counts in millions of bytes and rounds to whole numbers: 12,400,000 bytes reads as 12.
    const auto mb = [] (int64_t bytes) { return juce::String (juce::roundToInt ((double) bytes / 1.0e6)); };
    return juce::String::fromUTF8 ("Downloading… ") + mb (updater.getProgressBytes()) + " of " + mb (updater.getExpectedSize()) + " MB";
}

juce::String UpdateCard::progressRightText() const
{
    return juce::String (juce::roundToInt (progressValue * 100.0)) + " %";
}

juce::String UpdateCard::drawnTitle() const
{
    return titleText.toUpperCase();
}

// Adds up the same blocks that paintBody draws, so fonts, line spacing and gaps must be changed in
// both places. The 36 for the progress part is the 12 and 24 that paintBody steps down.
int UpdateCard::preferredHeight (int width) const
{
    const int inner = width - 2 * margin;
    int h = layoutHeight (wrapped (messageText, ui::regularFont (13.0f), bodyGrey, 2.0f), inner) + 42;
    if (! noteLines.isEmpty())
        h += layoutHeight (wrapped (notesText (noteLines), ui::regularFont (12.5f), bodyGrey, 2.0f), inner) + 6;
    if (progressValue >= 0.0)
        h += 36;
    return h + 52;
}

void UpdateCard::paintBody (juce::Graphics& g, juce::Rectangle<int> area)
{
    int y = area.getY();
    const int w = area.getWidth(), bottom = area.getBottom();
    if (progressValue >= 0.0)
    {
        g.setColour (track);
        g.fillRoundedRectangle ((float) area.getX(), (float) y, (float) w, 6.0f, 3.0f);
        g.setColour (yellow);
        // The fill lies over the full track: at 0.25 on a width of 200 it is 50 wide.
        g.fillRoundedRectangle ((float) area.getX(), (float) y, (float) (progressValue * w), 6.0f, 3.0f);
        y += 12;
        g.setColour (dimGrey);
        g.setFont (ui::regularFont (11.5f));
        g.drawText (progressLeftText(), area.getX(), y, w, 14, juce::Justification::centredLeft);
        g.drawText (progressRightText(), area.getX(), y, w, 14, juce::Justification::centredRight);
        y += 24;
    }
    // The drawing area is limited to the space left above the bottom, and never negative. The
    // position still moves on by the full height, rounded up as in layoutHeight, so the next block
    // starts where the height calculation expects it.
    const auto block = [&] (const juce::AttributedString& text) {
        juce::TextLayout layout;
        layout.createLayout (text, (float) juce::jmax (1, w));
        const float h = juce::jmin (layout.getHeight(), (float) juce::jmax (0, bottom - y));
        layout.draw (g, { (float) area.getX(), (float) y, (float) w, h });
        y += (int) std::ceil (layout.getHeight());
    };
    block (wrapped (messageText, ui::regularFont (13.0f), bodyGrey, 2.0f));
    if (! noteLines.isEmpty())
    {
        y += 6;
        block (wrapped (notesText (noteLines), ui::regularFont (12.5f), bodyGrey, 2.0f));
    }
}

// Acts on the updater's state at the moment of the click, which may have moved on since the card
// was last refreshed. Available and Failed share one action, so trying again is simply a new
// download.
void UpdateCard::primaryClicked()
{
    switch (updater.getState())
    {
        case Updater::State::Available:
        case Updater::State::Failed: updater.download(); break;
        case Updater::State::Downloading: updater.requestStop(); break;
        case Updater::State::Downloaded:
            if (updater.wasInstallerOpened())
                click (close);
            else
                updater.install();
            break;
        case Updater::State::Idle:
        case Updater::State::Checking:
        case Updater::State::UpToDate:
        case Updater::State::Installing: click (close); break;
    }
}

// One button serves as Later, Cancel, Close or Website, so its action follows the current state: a
// running download is asked to stop, a failure opens the website, and the other states close the
// card.
void UpdateCard::secondaryClicked()
{
    switch (updater.getState())
    {
        case Updater::State::Failed:
            if (onOpenWebsite)
                onOpenWebsite();
            break;
        case Updater::State::Downloading: updater.requestStop(); break;
        default: click (close); break;
    }
}

//==============================================================================
SearchCard::SearchCard (SearchService& s, std::function<juce::File()> folder) : service (s), modelFolder (std::move (folder))
{
    close.setTooltip ("Close");
    primary.onClick = [this] { primaryClicked(); };
    secondary.onClick = [this] {
        if (onOpenPage)
            onOpenPage();
    };
    close.onClick = [this] {
        if (onClose)
            onClose();
    };
}

// An empty result means that the three files exist, which says nothing about whether they can be
// loaded; show relies on this to choose its title. One absent file reads "tokenizer.json is
// missing.", while several are joined with commas and end in "are missing."
juce::String SearchCard::missingText (const juce::File& folder)
{
    if (! folder.isDirectory())
        return "The folder is missing.";
    juce::StringArray missing;
    for (const char* name : { "model.onnx", "tokenizer.json", "libonnxruntime.so" })
        if (! folder.getChildFile (name).existsAsFile())
            missing.add (name);
    if (missing.isEmpty())
        return {};
    return missing.joinIntoString (", ") + (missing.size() == 1 ? " is missing." : " are missing.");
}

void SearchCard::refresh()
{
    show (service.getState());
}

// Takes the status as an argument so that primaryClicked can show a new attempt as loading
// whatever the service now reports. The comparisons rely on numeric order: values below readyState
// count as looking, and those above it as failed.
void SearchCard::show (int status)
{
    statusShown = status;
    failed = status == SearchService::failed;
    // Cleared before the early returns, so the folder and hint of an earlier failure do not stay
    // under a newer title.
    detailText = {};
    hintText = {};
    if (status < SearchService::readyState)
    {
        titleText = juce::String::fromUTF8 ("Looking for the search model…");
        setButtons ({}, {});
        return;
    }
    if (status == SearchService::readyState)
    {
        titleText = juce::String::fromUTF8 ("✓ The search model is loaded: the full search is on.");
        setButtons ("Close", {});
        return;
    }
    // Without a folder callback the default folder is used. The disk is checked anew at each call,
    // so files added since the last failure change the message.
    const auto folder = modelFolder ? modelFolder() : searchModelFolder();
    const auto missing = missingText (folder);
    titleText = missing.isNotEmpty() ? "The search model was not found:" : "The search model is there but could not be read:";
    // Names the absent files if there are any; otherwise the service's own status text explains
    // why loading failed.
    detailText = folder.getFullPathName() + "\n" + (missing.isNotEmpty() ? missing : service.getStatus());
    hintText = "Run the MARLIN installer again, then click Look again.";
    setButtons ("Look again", "Download page");
}

void SearchCard::primaryClicked()
{
    const int status = service.getState();
    if (status == SearchService::readyState)
        return click (close);
    // Only a failed load is started again; one still looking goes on undisturbed. A new attempt
    // is shown as looking even when it has already failed again: the editor's tick shows that.
    if (status == SearchService::failed && service.start())
        return show (SearchService::loading);
    // Reached while the service is still looking, or when start returns false; the card then shows
    // the service's present state.
    refresh();
}

// The heading is fixed here; titleText is the first line of the body instead.
juce::String SearchCard::drawnTitle() const
{
    return "FULL SEARCH";
}

juce::AttributedString SearchCard::bodyText (int) const
{
    juce::AttributedString s;
    // Breaks at characters, because a long folder path may have no spaces to wrap at and would run
    // past the edge.
    s.setWordWrap (juce::AttributedString::byChar);
    s.setLineSpacing (3.0f);
    s.append (titleText, ui::regularFont (13.0f), bodyGrey);
    if (detailText.isNotEmpty())
    {
        s.append ("\n" + detailText, ui::monoFont (11.5f), bright);
        s.append ("\n" + hintText, ui::regularFont (13.0f), bodyGrey);
    }
    return s;
}

int SearchCard::preferredHeight (int width) const
{
    // Measures the same text at the card's inner width. The 94 equals the 42 and 52 that
    // UpdateCard adds around its message.
    return layoutHeight (bodyText (width), width - 2 * margin) + 94;
}

void SearchCard::paintBody (juce::Graphics& g, juce::Rectangle<int> area)
{
    juce::TextLayout layout;
    layout.createLayout (bodyText (area.getWidth()), (float) juce::jmax (1, area.getWidth()));
    layout.draw (g, area.toFloat().withHeight (juce::jmin ((float) area.getHeight(), layout.getHeight())));
}
} // namespace kt
