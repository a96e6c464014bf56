/*
 * Runs the strip in which the user types a request, which either changes the patch being played or
 * loads a close sound from the bank. A request goes from go() to runRequest(), then to the cascade
 * or to searchBank(); both routes leave their result in the shared reply, and finish() turns that
 * into messages, callbacks or a question whose yes runs the request again as confirmed.
 * showResult() holds a message for a while, and the next rebuildChips() after that puts a hint
 * back. The height depends on the status text, so hintHeight() serves both resized() and the test
 * of whether the owner must lay out again.
 */
#include "ui/panels/AssistantPanel.h"

#include "assistant/SearchService.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/pipeline/Cascade.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/ProcessorCascadeHost.h"
#include "ui/look/Palette.h"
#include "ui/look/TextLayouts.h"
#include "ui/look/Typefaces.h"
#include "ui/panels/RequestText.h"
#include "ui/panels/SoundSearch.h"

#include <cmath>

namespace kt
{
using namespace ui;
}
namespace kt
{
namespace
{
// These colours also serve as keys: outcomeColour() turns an outcome into one of them and
// colourKind() turns it back, so the four values must stay distinct.
constexpr juce::uint32 textArgb = 0xfff2f2f2, dimArgb = 0xff858585, accentArgb = 0xffffd400, redArgb = 0xffff1f1f;

const char* const modelMissingHint = "Search model not installed: the search works by words until one is installed.";

// Undoes outcomeColour() for showResult(), which is given only a colour: outcome 2 becomes red and
// comes back as 2. A colour that is none of the other three counts as 3, like the text colour.
int colourKind (juce::Colour c)
{
    if (c.getARGB() == redArgb)
        return 2;
    if (c.getARGB() == accentArgb)
        return 1;
    if (c.getARGB() == dimArgb)
        return 0;
    return 3;
}

juce::Colour outcomeColour (int outcome)
{
    switch (outcome)
    {
        case 2: return juce::Colour (redArgb);
        case 3: return juce::Colour (textArgb);
        case 1: return juce::Colour (accentArgb);
        default: return juce::Colour (dimArgb);
    }
}

// These numbers are for reply.outcome and must not be mixed up with resultKind: 2 is a refusal
// here but the information box there, and 3 is a notice here but the warning box there.
int outcomeNumber (Outcome o)
{
    switch (o)
    {
        case Outcome::done: return 1;
        case Outcome::refused: return 2;
        case Outcome::notice: return 3;
        case Outcome::plain: break;
    }
    return 0;
}
} // namespace

// The cascade is given pointers to the host and into the service, so both must be initialised
// first. Members are initialised in the order of their declaration, not of this list, so the class
// has to declare them ahead of cascade. Without a service the cascade gets a null index.
AssistantPanel::AssistantPanel (MarlinProcessor& p)
    : processor (p), host (std::make_unique<ProcessorCascadeHost> (p)), service (p.searchService()),
      cascade (std::make_unique<Cascade> (host.get(), service != nullptr ? &service->index : nullptr))
{
    setName ("assistantPanel");
    setComponentID ("assistantPanel");

    // The first strip of the process starts the search; later ones find it loading or done.
    if (service != nullptr && service->getState() == SearchService::notStarted)
        service->start();

    requestField.setMultiLine (true, true);
    // The field wraps long text over several lines, yet Return must not add a line, because it
    // sends the request.
    requestField.setReturnKeyStartsNewLine (false);
    requestField.setFont (regularFont (13.0f));
    requestField.setIndents (12, 9);
    requestField.setScrollbarsShown (true);
    requestField.setComponentID ("requestField");
    requestField.onReturnKey = [this] {
        go (false);
        if (onReturnFocus)
            onReturnFocus();
    };
    requestField.onEscapeKey = [this] {
        if (onReturnFocus)
            onReturnFocus();
    };
    addAndMakeVisible (requestField);

    newSoundButton.setTooltip ("Describe a sound: Patch it loads the closest one from the bank.");
    newSoundButton.onClick = [this] { setMode (true); };
    thisPatchButton.setTooltip (juce::String::fromUTF8 ("Describe a change: Modify patch changes the patch you are playing (darker, add "
                                                        "overdrive, remove the delay, cutoff 800 Hz, faster attack, one octave up, undo\xe2\x80\xa6)."));
    thisPatchButton.onClick = [this] { setMode (false); };
    goButton.onClick = [this] {
        go (false);
        if (onReturnFocus)
            onReturnFocus();
    };
    goButton.setComponentID ("goButton");
    for (auto* b : { &goButton, &newSoundButton, &thisPatchButton })
    {
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }
    goButton.getProperties().set ("primary", true);
    for (auto* b : { &newSoundButton, &thisPatchButton })
    {
        b->getProperties().set ("segment", true);
        b->setRadioGroupId (1);
    }
    // Restores the stored mode. setMode() ends in rebuildChips(), so chips and status line get a
    // first pass here, and the call at the end of the constructor goes over them again once the
    // labels are set up.
    setMode (processor.viewSettings().assistantNewSound());

    alsoLabel.setFont (displayFont (11.0f, 0.08f));
    alsoLabel.setColour (juce::Label::textColourId, juce::Colour (dimArgb));
    alsoLabel.setBorderSize ({});
    // Added without being made visible, unlike the other labels: rebuildChips() shows it only
    // while there are chips to stand beside.
    addChildComponent (alsoLabel);

    statusLabel.setFont (regularFont (11.5f));
    statusLabel.setColour (juce::Label::textColourId, juce::Colour (dimArgb));
    statusLabel.setMinimumHorizontalScale (0.8f);
    statusLabel.setComponentID ("statusLabel");
    addAndMakeVisible (statusLabel);

    fixButton.setButtonText (juce::String::fromUTF8 ("Fix\xe2\x80\xa6"));
    fixButton.setTooltip ("What is missing, and how to get the full search back");
    fixButton.onClick = [this] {
        if (onOpenSearchCard)
            onOpenSearchCard();
    };
    fixButton.setWantsKeyboardFocus (false);
    addChildComponent (fixButton);

    rebuildChips();
}

// Defined here because the unique_ptr members need the complete types of the host and the cascade
// to delete them.
AssistantPanel::~AssistantPanel() = default;

juce::uint32 AssistantPanel::now() const
{
    // When clock is set it replaces the system's millisecond counter, so the hold time of a
    // message can be driven from outside.
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void AssistantPanel::setMode (bool newSound)
{
    // Stored first because later steps read it back: rebuildChips() below chooses the hint by it,
    // and runRequest() chooses the route.
    processor.viewSettings().setAssistantNewSound (newSound);
    newSoundButton.setToggleState (newSound, juce::dontSendNotification);
    thisPatchButton.setToggleState (! newSound, juce::dontSendNotification);
    const juce::String text = newSound ? "Patch it" : "Modify patch";
    if (goButton.getButtonText() != text)
        goButton.setButtonText (text);
    goButton.getProperties().set ("icon", newSound ? juce::var ("search") : juce::var());
    goButton.setTooltip (newSound ? "Load the closest sound from the bank (Enter)."
                                  : "Change the patch you are playing as described (Enter).");
    if (! requestsOff)
        requestField.setTextToShowWhenEmpty (newSound ? juce::String::fromUTF8 ("A sound: \"warm 80s pad\", \"dubstep bass\"\xe2\x80\xa6")
                                                      : juce::String::fromUTF8 ("A change: \"darker\", \"add reverb\"\xe2\x80\xa6"),
                                             juce::Colour (dimArgb));
    requestField.repaint();
    // Ends the hold of a message still on show; otherwise rebuildChips() would leave it there and
    // the hint for the new mode would not appear yet.
    holdUntil = 0;
    rebuildChips();
}

//==============================================================================
void AssistantPanel::go (bool confirmed)
{
    // A confirmation card or a message loop run from inside a request must not start another
    // one on top of the half-done first.
    if (requestsOff || running)
        return;
    // Puts running back to false however runRequest() returns, so an early return cannot leave the
    // strip blocked.
    const juce::ScopedValueSetter<bool> guard (running, true);
    runRequest (confirmed);
}

void AssistantPanel::runRequest (bool confirmed)
{
    // The text is read from the field on a confirmed run too, so that run acts on what the field
    // holds when the answer comes. finish() does not clear the field while a question is open.
    const auto raw = requestField.getText().trim();
    if (raw.isNotEmpty())
    {
        lastRequest = raw;
        resized();
    }
    // Starts from an empty reply, so a question or message left by an earlier request cannot reach
    // finish().
    reply = {};
    // Set on each run, false included, so one yes does not carry over to the next request.
    cascade->replaceConfirmed = confirmed;

    const auto working = toCodePoints (raw).trim();
    if (working.length() > maxRequestCodePoints)
    {
        refuse ("That request is too long: keep it under " + juce::String (maxRequestCodePoints)
                + " characters, or ask in several goes.");
        finish (raw);
        return;
    }

    // Steps that refer back to what an earlier one added build a sound of their own.
    juce::StringArray steps;
    for (const auto& step : commands::splitSteps (working))
        steps.add (step);
    // The bar between the steps keeps two neighbours from forming the mark across their border.
    const bool fromScratch = steps.joinIntoString ("|").contains ("{last}");
    const bool newSound = processor.viewSettings().assistantNewSound();
    // There are three routes. Building from nothing in new-sound mode over a changed patch asks
    // first. Change mode, and building from nothing once newPatch() has succeeded, go to the
    // cascade. The rest searches the bank, including a build for which newPatch() returned false.
    // In change mode the short circuit keeps newPatch() from being called, so the steps work on
    // the patch being played.
    if (newSound && fromScratch && ! confirmed && host->isChangedSinceLoad())
    {
        reply.pendingConfirmation = "A new patch from your description";
    }
    else if (! newSound || (fromScratch && host->newPatch()))
    {
        const auto result = cascade->handleRequest (working);
        reply.answered = result.answered;
        reply.text = result.reply;
        reply.outcome = outcomeNumber (result.outcome);
        reply.clearRequest = result.handled;
        reply.patchReplaced = result.reverted;
        reply.refreshChips = result.historyCommand;
        // A line here makes finish() ask first and return, in which case the other fields set
        // above are not used.
        reply.pendingConfirmation = result.bankLine;
    }
    else
    {
        searchBank (working, confirmed);
    }
    finish (raw);
}

// Marks the reply as answered so that finish() shows it, but leaves clearRequest alone, so the
// words stay in the field to be edited.
void AssistantPanel::refuse (const juce::String& sentence)
{
    reply.answered = true;
    reply.text = sentence;
    reply.outcome = 2;
}

// Works in a fixed order: history commands, search, question, load, then the change asked for with
// the sound. Each early return leaves in reply just what finish() needs for that case; an empty
// request leaves it untouched.
void AssistantPanel::searchBank (const juce::String& working, bool confirmed)
{
    if (working.isEmpty())
        return;
    // Tried before the search, so words that steer the history are not looked up as the name of a
    // sound, and they work without a search service too.
    if (cascade->runHistoryCommand (working))
    {
        const auto& result = cascade->lastResult();
        reply.answered = result.answered;
        reply.text = result.reply;
        reply.outcome = outcomeNumber (result.outcome);
        reply.patchReplaced = result.reverted;
        reply.refreshChips = true;
        reply.pendingConfirmation = result.bankLine;
        return;
    }
    if (service == nullptr)
    {
        refuse ("Nothing in the bank matches. Try other words.");
        return;
    }

    // The request may name a sound and a change to it. Only the sound part is searched for; the
    // change part is applied after the load, since it has to act on the new sound.
    const auto split = splitSoundFromChange (working);
    const auto found = findSounds (service->index, split.sound);
    if (found.matches.empty())
    {
        refuse (found.notClose ? "Nothing in the bank is close to that. Try a kind of sound: bass, pad, pluck, keys, drums."
                               : "Nothing in the bank matches. Try other words.");
        if (found.notClose)
        {
            cascade->bankMatches.clear();
            reply.refreshChips = true;
        }
        return;
    }

    // The test for an empty list above is what allows front(). The matches are positions in
    // index.sounds, and the first is taken as the closest.
    const auto& best = service->index.sounds[(size_t) found.matches.front()];
    // Asked before the matches or the patch are touched, so a no leaves both as they were. After a
    // yes the whole search runs again and passes this point with confirmed set.
    if (! confirmed && host->isChangedSinceLoad())
    {
        reply.pendingConfirmation = best.name + " from the bank";
        return;
    }
    // The list takes in the loaded sound as well: rebuildChips() drops a list that lacks the
    // playing sound, and itself leaves that sound out of the chips.
    cascade->bankMatches.clear();
    for (const int m : found.matches)
        cascade->bankMatches.add (service->index.sounds[(size_t) m].resource);
    if (! host->loadSound (best.resource))
    {
        reply.refreshChips = true;
        return;
    }
    reply.answered = true;
    reply.outcome = 1;
    reply.text = "From the bank: " + best.name + (found.matches.size() > 1 ? ". Close matches: ALSO." : ".");
    if (split.change.isNotEmpty())
    {
        const auto changed = cascade->changeBy (split.change);
        const auto& after = cascade->lastResult();
        // The sound stays loaded even when the change is not understood: only the message turns
        // into a refusal, and the request is still cleared below.
        if (changed == ClauseResult::notUnderstood)
        {
            reply.text = "From the bank: " + best.name + ". The change asked after the sound was not understood.";
            reply.outcome = 2;
        }
        else
        {
            reply.text = "From the bank: " + best.name + ". " + after.reply;
            const bool refused = changed == ClauseResult::answered && after.answered && after.outcome == Outcome::refused;
            // In outcome numbers: a refusal gives 2 and is shown as red, a reply that
            // classifyReply() puts into some kind gives 3, and everything else gives 0, a dim
            // line.
            reply.outcome = refused ? 2 : (classifyReply (after.reply, after.outcome) != ReplyKind::none ? 3 : 0);
        }
    }
    reply.clearRequest = true;
    reply.refreshChips = true;
}

void AssistantPanel::finish (const juce::String& raw)
{
    // An open question ends the run here: no message, no callback for a replaced patch and no
    // clearing until the confirmed run comes through.
    if (reply.pendingConfirmation.isNotEmpty())
    {
        // The answer may come after the panel is gone; the weak reference then reads as null and
        // the callback does nothing.
        juce::WeakReference<AssistantPanel> self (this);
        if (! onConfirm)
        {
            // Nobody to ask: the request runs as confirmed (after this one has unwound).
            juce::MessageManager::callAsync ([self] {
                if (self != nullptr)
                    self->go (true);
            });
            return;
        }
        // The callback has to be called after this request has returned. While running is still
        // set, go() ignores the call and the confirmation would be lost.
        onConfirm (reply.pendingConfirmation, [self] {
            if (self != nullptr)
                self->go (true);
        });
        return;
    }
    const auto r = reply;
    // An empty request leaves the last reply as it was, while a real one without an answer clears
    // it.
    if (raw.isNotEmpty())
        lastReply = r.answered ? r.text : juce::String();
    if (r.answered)
        showResult (r.text, outcomeColour (r.outcome));
    if (r.patchReplaced && onPatchReplaced)
        onPatchReplaced();
    if (r.clearRequest)
    {
        requestField.clear();
        requestField.repaint();
        if (onReturnFocus)
            onReturnFocus();
    }
    // The hold begun by showResult() lets this renew the chips without a hint replacing the
    // message just shown.
    if (r.refreshChips)
        rebuildChips();
}

//==============================================================================
void AssistantPanel::showResult (const juce::String& text, juce::Colour colour)
{
    // Taken before the text, the button and the kind change, since all three enter into the height
    // compared at the end.
    const int before = hintHeight (getWidth());
    statusLabel.setText (text, juce::dontSendNotification);
    statusLabel.setTooltip (text);
    if (fixButton.isVisible())
    {
        fixButton.setVisible (false);
        resized();
    }
    const int byColour = colourKind (colour);
    // Kinds: 0 is a plain dim line, 1 the box with a tick, 2 the information box and 3 the warning
    // box. The wording of the two notices is tested before the colour, so they stay information
    // whatever colour comes in; then red gives 3, and the accent colour or a text starting with
    // Understood gives 1.
    int kind = 0;
    auto shown = juce::Colour (textArgb);
    if (text.isEmpty())
        shown = juce::Colour (dimArgb);
    else if (text == replies::tempoNotice || text.startsWith ("Search model not installed"))
        kind = 2;
    else if (byColour == 2)
        kind = 3;
    else if (text.startsWith ("Understood ") || byColour == 1)
        kind = 1;
    else
        shown = juce::Colour (dimArgb);
    resultKind = kind;
    statusLabel.setColour (juce::Label::textColourId, shown);
    resized();
    repaint();
    holdUntil = now() + holdMs;
    // The owner hears of it only when the height differs, so a new message of equal height moves
    // nothing around the panel.
    if (hintHeight (getWidth()) != before && onLayoutChanged)
        onLayoutChanged();
}

// Estimates the lines instead of laying them out, adding 8 percent to the measured width. A result
// measured at 300 in a panel 300 wide, without the Fix button, counts as 324 against a room of
// 234: two lines, and 2 * 14 + 18 = 46 high. An empty text still takes one line and a long one at
// most three.
int AssistantPanel::hintHeight (int width) const
{
    const float textW = textWidth (regularFont (11.5f), statusLabel.getText()) * 1.08f;
    const bool fix = fixButton.isVisible();
    const bool result = resultKind != 0;
    // The button costs 56 in both cases (122 against 66, 84 against 28): the 50 and the gap of 6
    // that resized() takes off the label, so the two must change together. The floor of 60 keeps
    // the division valid before the panel has a width.
    const int room = juce::jmax (60, width - (result ? (fix ? 122 : 66) : (fix ? 84 : 28)));
    const int lines = juce::jlimit (1, 3, (int) std::ceil (textW / (float) room));
    return lines * 14 + (result ? 18 : 4);
}

juce::StringArray AssistantPanel::chipTexts() const
{
    juce::StringArray texts;
    for (auto* chip : chips)
        texts.add (chip->getButtonText());
    return texts;
}

// Brings three things up to date in turn: the chips, the owner's layout and the status line. Each
// step is passed over when what it depends on has not changed, so frequent calls are cheap, and
// work goes up once for each step that did something.
void AssistantPanel::rebuildChips()
{
    // The chips: only when another patch was loaded or another bank sound is playing.
    const auto playing = processor.patchOrigin().bank;
    if (processor.loadCount() != chipsLoadCount || playing != chipsSoundName)
    {
        ++work;
        chipsLoadCount = processor.loadCount();
        chipsSoundName = playing;
        // The matches belong to the search that found the playing sound. Moving between them by
        // chip keeps the list, while a sound from elsewhere empties it and the chips go.
        if (! cascade->bankMatches.contains (playing))
            cascade->bankMatches.clear();
        chips.clear();
        if (service != nullptr)
            for (const auto& name : cascade->bankMatches)
            {
                if (name == playing)
                    continue;
                const SoundEntry* entry = nullptr;
                for (const auto& sound : service->index.sounds)
                    if (sound.resource == name)
                        entry = &sound;
                // A match that the index does not contain gets no chip, since there is no name or
                // description to show.
                if (entry == nullptr)
                    continue;
                auto* chip = chips.add (std::make_unique<juce::TextButton> (entry->name));
                chip->getProperties().set ("chip", true);
                chip->setTooltip (entry->description);
                chip->setWantsKeyboardFocus (false);
                // The handler holds copies of both strings, because the list the name comes from
                // can be cleared while the chip still exists.
                chip->onClick = [this, name, label = entry->name] { chipClicked (name, label); };
                addAndMakeVisible (chip);
            }
        alsoLabel.setVisible (! chips.isEmpty());
        resized();
    }

    // Width and number of chips make the key, such as 300/4 for four chips in a panel 300 wide. It
    // is stored before the owner is called, so a layout that leads back here finds it unchanged
    // and does not call again.
    const auto key = juce::String (getWidth()) + "/" + juce::String (chips.size());
    if (key != layoutKey)
    {
        ++work;
        layoutKey = key;
        if (onLayoutChanged)
            onLayoutChanged();
    }

    // The status line. Without the search model the strip stays on: every request still runs on
    // words (the bank by its keywords, changes by the language tables), and the line says so.
    const int status = service != nullptr ? service->getState() : SearchService::failed;
    // A message still within its hold keeps the line; the chips have been dealt with above by
    // then.
    if (now() < holdUntil)
        return;
    juce::String hint;
    bool fix = false;
    if (status == SearchService::loading)
        hint = juce::String::fromUTF8 ("Loading the search model\xe2\x80\xa6 (searching by keywords meanwhile)");
    else if (status == SearchService::failed)
    {
        hint = modelMissingHint;
        fix = true;
    }
    else
        hint = processor.viewSettings().assistantNewSound() ? "Enter: Patch it, the closest sound in the bank."
                                                            : "Enter: Modify patch, as you describe it.";
    // The missing-model line is information (the "i" box); the others are plain dim lines.
    const auto kind = classifyReply (hint, Outcome::plain);
    // The same numbers as in showResult(), but without 3: a hint does not appear as a warning.
    const int shownKind = kind == ReplyKind::notice ? 2 : (kind == ReplyKind::done ? 1 : 0);
    const auto shown = shownKind != 0 ? juce::Colour (textArgb) : juce::Colour (dimArgb);
    if (fixButton.isVisible() == fix && statusLabel.getText() == hint && shownKind == resultKind
        && statusLabel.findColour (juce::Label::textColourId) == shown)
        return;

    ++work;
    const int before = hintHeight (getWidth());
    statusLabel.setText (hint, juce::dontSendNotification);
    // The service's own account of its state goes into the tooltip only beside the missing-model
    // line; other hints clear it, so an old one does not linger.
    statusLabel.setTooltip (fix && service != nullptr ? service->getStatus() : juce::String());
    statusLabel.setColour (juce::Label::textColourId, shown);
    fixButton.setVisible (fix);
    resultKind = shownKind;
    resized();
    repaint();
    if (hintHeight (getWidth()) != before && onLayoutChanged)
        onLayoutChanged();
}

// Asks only when there are changes to lose and someone to put the question; with no onConfirm set
// the sound loads at once.
void AssistantPanel::chipClicked (const juce::String& name, const juce::String& label)
{
    juce::WeakReference<AssistantPanel> self (this);
    // Name and label are copied, because the parameters belong to the chip's click handler, and
    // the chip may be gone before the question is answered.
    auto load = [self, name, label] {
        if (self == nullptr)
            return;
        if (self->processor.loadSoundByName (name))
            self->showResult ("From the bank: " + label + ".", juce::Colour (accentArgb));
    };
    if (processor.isChangedSinceLoad() && onConfirm)
        onConfirm (label + " from the bank", load);
    else
        load();
}

//==============================================================================
void AssistantPanel::resized()
{
    // Rows of fixed height are handed out from the top, while the status block is anchored to the
    // bottom. The chips start under the go button.
    const int w = getWidth(), h = getHeight();
    const int cw = juce::jmax (0, w - 28);
    const int bottom = juce::jmax (14, h - 10);
    int y = 14;
    // Gives out a row and moves y past it; when the panel is too low, later rows shrink to nothing
    // instead of running over the edge. At a height of 100 the bottom is 90: the field starts at
    // 76 and gets 14 of its 54, and the go button gets 0.
    const auto take = [&] (int size) {
        const int t = juce::jlimit (0, juce::jmax (0, bottom - y), size);
        const int at = y;
        y += t;
        return std::pair { at, t };
    };
    // Kept free for the heading, which paint() draws at the same height.
    take (28);
    const auto [modeY, modeH] = take (26);
    newSoundButton.setBounds (14, modeY, cw / 2, modeH);
    // Takes the remainder instead of a second half, so an odd width leaves no gap: 273 splits into
    // 136 and 137.
    thisPatchButton.setBounds (14 + cw / 2, modeY, cw - cw / 2, modeH);
    take (8);
    const auto [fieldY, fieldH] = take (54);
    requestField.setBounds (14, fieldY, cw, fieldH);
    take (8);
    const auto [goY, goH] = take (30);
    goButton.setBounds (14, goY, cw, goH);
    take (10);
    const int chipTop = y;

    const int blockH = juce::jmin (hintHeight (w), juce::jmax (0, bottom - chipTop));
    const juce::Rectangle<int> block (14, bottom - blockH, cw, blockH);
    // A result sits inset in its box after the icon; a hint takes the whole block.
    resultBox = resultKind != 0 ? block : juce::Rectangle<int>();
    // A result's text starts at 42, past the icon, and ends 8 short of the box. A hint starts 3 to
    // the left of the rows above and is 3 wider, so its right edge still lines up with theirs.
    auto label = resultKind != 0 ? juce::Rectangle<int> (42, block.getY() + 7, juce::jmax (0, cw - 36), juce::jmax (0, blockH - 14))
                                 : juce::Rectangle<int> (11, block.getY(), cw + 3, blockH);
    if (fixButton.isVisible())
    {
        const auto place = label.removeFromRight (juce::jmin (label.getWidth(), 50));
        fixButton.setBounds (place.withSizeKeepingCentre (50, 22));
        label.removeFromRight (juce::jmin (6, label.getWidth()));
    }
    statusLabel.setBounds (label);

    alsoLabel.setBounds (14, chipTop, 54, 22);
    const auto chipFont = juce::Font (uiFontOfWeight (500, 11.5f));
    // Rows of chips begin at 68, right of the 54 wide label, wrapped rows included. In a panel 300
    // wide the limit is 286: chips of 100 go to 68 and 174, and a third, due at 280, wraps to 68
    // one row down.
    int x = 68, rowY = chipTop;
    bool first = true;
    for (auto* chip : chips)
    {
        // The text width plus 22 for padding, cut to the space right of the label so that a long
        // name cannot run past the column.
        const int cwChip = juce::jmin ((int) std::ceil (textWidth (chipFont, chip->getButtonText())) + 22, juce::jmax (0, cw - 54));
        // The first chip does not wrap even in a very narrow panel, so the label is not left alone
        // on its row.
        if (! first && x + cwChip > 14 + cw)
        {
            x = 68;
            rowY += 28;
        }
        chip->setBounds (x, rowY, cwChip, 22);
        x += cwChip + 6;
        first = false;
    }
}

void AssistantPanel::paint (juce::Graphics& g)
{
    const int w = getWidth();
    const auto title = juce::Font (displayFont (14.0f, 0.04f));
    g.setFont (title);
    g.setColour (juce::Colour (textArgb));
    const juce::String heading ("Talk to the synth");
    ui::drawText (g, heading, juce::Rectangle<int> (14, 14, juce::jmax (0, w - 28), 18), juce::Justification::centredLeft, false);
    // The slashes follow the measured end of the heading with a gap of 10, so they move along if
    // the title's font or wording changes.
    const int after = 14 + (int) std::ceil (textWidth (title, heading)) + 10;
    g.setFont (juce::Font (displayFont (14.0f, 0.05f)));
    g.setColour (juce::Colour (accentArgb));
    ui::drawText (g, "///////", juce::Rectangle<int> (after, 14, juce::jmax (0, w - 14 - after), 18), juce::Justification::centredLeft,
                false);

    // resized() leaves this rectangle empty for a hint, so the box and its icon appear only for
    // kinds 1 to 3.
    if (resultBox.getWidth() > 0 && resultBox.getHeight() > 0)
    {
        const auto box = resultBox.toFloat();
        g.setColour (juce::Colour (0xff1c1c1c));
        g.fillRoundedRectangle (box, 4.0f);
        auto outline = juce::Colour (0xff232323);
        if (resultKind == 3)
        {
            // A warning gets a thin yellow wash over the grey fill, at 0x14 of 0xff or about 8
            // percent, and an outline in the same yellow at about 28 percent.
            g.setColour (juce::Colour (0x14ffd400));
            g.fillRoundedRectangle (box, 4.0f);
            outline = juce::Colour (0x47ffd400);
        }
        g.setColour (outline);
        // Trimmed by half the line's width on each side, so the outline falls inside the box and
        // is not cut off at its edge.
        g.drawRoundedRectangle (box.withTrimmedLeft (0.5f).withTrimmedTop (0.5f).withTrimmedRight (0.5f).withTrimmedBottom (0.5f),
                                4.0f, 1.0f);
        const juce::String icon = resultKind == 1 ? juce::String::fromUTF8 ("\xe2\x9c\x93") : resultKind == 3 ? "!" : "i";
        g.setColour (juce::Colour (resultKind == 3 ? accentArgb : resultKind == 2 ? dimArgb : textArgb));
        g.setFont (juce::Font (displayFont (14.0f, 0.08f)));
        // The icon sits in the 28 units between the box's left edge at 14 and the label at 42.
        ui::drawText (g, icon, juce::Rectangle<int> (resultBox.getX() + 6, resultBox.getY() + 6, 16, 16), juce::Justification::centred,
                    false);
    }
    g.setColour (juce::Colour (0xff2a2a2a));
    g.fillRect (0, getHeight() - 1, w, 1);
}
} // namespace kt
