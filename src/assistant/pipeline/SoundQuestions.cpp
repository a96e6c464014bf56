/*
 * Answers questions about tempo, tuning, sound without notes and absent features in plain
 * sentences, leaving the patch as it is. Each answer function first looks for its own trigger
 * phrases in the tokenized question and returns an empty string when none is there, so a caller
 * can tell that the question belongs elsewhere. The tempo, tuning and note answers then read the
 * patch's modules, adding sentences in the order the modules are walked; the missing-part answer
 * needs only the language data. No state is kept between calls.
 */
#include "assistant/pipeline/SoundQuestions.h"

#include "assistant/changes/ChangeWords.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

#include <cmath>

namespace kt
{
namespace
{
// The spaces around both sides make this match whole words only: "sync" is not found in "synced",
// so callers list each form they accept. The phrase is tokenized like the question, so both are
// split by the same rules.
bool saysPhrase (const juce::StringArray& words, const juce::String& phrase)
{
    return (" " + words.joinIntoString (" ") + " ").contains (" " + commands::tokenize (phrase).joinIntoString (" ") + " ");
}

bool saysAny (const juce::StringArray& words, const juce::StringArray& phrases)
{
    for (const auto& p : phrases)
        if (saysPhrase (words, p))
            return true;
    return false;
}

juce::String idOf (const commands::ModuleRef& ref)
{
    return ref.module.getProperty ("id", {}).toString();
}

juce::String typeOf (const commands::ModuleRef& ref)
{
    return ref.module.getProperty ("type", {}).toString();
}

bool hasParam (const commands::ModuleRef& ref, const char* param)
{
    return commands::findParamDesc (typeOf (ref), param, ref.side) != nullptr;
}

// The question names the module by its id, its kind or its shown name ("the arp", "lfo1").
bool named (const juce::StringArray& words, const commands::ModuleRef& ref)
{
    return words.contains (toLowerCaseText (idOf (ref))) || words.contains (toLowerCaseText (typeOf (ref)))
           || saysPhrase (words, displayName (idOf (ref)));
}

juce::String number (double value)
{
    return juce::String (value, std::abs (value - std::round (value)) < 0.001 ? 0 : 2);
}
} // namespace

juce::String tempoQuestionAnswer (const juce::var& patch, const juce::String& question)
{
    const auto words = commands::tokenize (question);
    if (! saysAny (words, { "sync", "synced", "synchronised", "synchronized", "tempo", "bpm", "in time" }))
        return {};
    // A module counts as keeping time when it has a division setting; those the question also
    // names are gathered in a second list as well.
    std::vector<commands::ModuleRef> timed, asked;
    for (const auto& ref : commands::allModules (patch))
        if (hasParam (ref, "division"))
        {
            timed.push_back (ref);
            if (named (words, ref))
                asked.push_back (ref);
        }
    if (timed.empty())
        return {};
    juce::String text;
    // With no timed module named, the answer covers them all. Either way the list has at least one
    // entry, which the closing sentence needs for its front().
    const auto& told = asked.empty() ? timed : asked;
    for (const auto& ref : told)
    {
        const auto name = displayName (idOf (ref));
        // A module with no sync switch always counts its steps in divisions of the beat.
        if (! hasParam (ref, "sync") || commands::paramValueText (ref, "sync") == "true")
            text = changes::joinSentences (text, name + " follows the tempo: one cycle or step every "
                                                     + commands::paramValueText (ref, "division") + ".");
        else
        {
            // A free-running module is reported by its rate in Hz if it has one, otherwise by its
            // time in ms, so a new module with a sync switch needs one of the two.
            const bool rate = hasParam (ref, "rate");
            text = changes::joinSentences (text, name + " runs free of the tempo, at "
                                                     + number (commands::paramValue (ref, rate ? "rate" : "time"))
                                                     + (rate ? " Hz" : " ms") + ": say \"sync " + toLowerCaseText (name)
                                                     + "\" to lock it to the beat.");
        }
    }
    // "division 1/8" alone goes to whichever module the patch reads it on: the answer names one.
    return changes::joinSentences (text, "The tempo is the host's; to change a division, say \"" + toLowerCaseText (displayName (idOf (told.front())))
                                             + " division\" and the value you want.");
}

juce::String tuningQuestionAnswer (const juce::var& patch, const juce::String& question)
{
    const auto words = commands::tokenize (question);
    if (! saysAny (words, { "out of tune", "detuned", "off pitch", "off key", "untuned", "inharmonic", "not in tune" }))
        return {};
    // Findings and advice are gathered apart, so that with several oscillators everything found is
    // said before what to type.
    juce::String text, ask;
    for (const auto& ref : commands::allModules (patch))
    {
        // Having both a semi and a fine setting is what makes a module a pitched source here; the
        // unison check below is reached only by these modules.
        if (! hasParam (ref, "semi") || ! hasParam (ref, "fine"))
            continue;
        const auto id = idOf (ref);
        const auto name = displayName (id);
        // The offset from the played note in semitones, with octaves folded in: octave -1 and semi
        // 7 give -5.
        const double semi = commands::paramValue (ref, "semi") + (hasParam (ref, "octave") ? 12.0 * commands::paramValue (ref, "octave") : 0.0);
        const double fine = commands::paramValue (ref, "fine");
        // On a harmonic of the note an oscillator sits a whole number of octaves, or octaves and
        // a fifth, from it: anything else beats against the note's own partials.
        const int steps = (int) std::lround (semi);
        // In C++ the remainder of a negative number is negative, so 12 is added and the remainder
        // taken again: -5 becomes 7, a fifth, and passes; -7 becomes 5 and is reported.
        const int inOctave = ((steps % 12) + 12) % 12;
        // A fine offset of one cent or more either way is enough to report the oscillator, even on
        // an exact octave or fifth.
        if (std::abs (fine) >= 1.0 || (inOctave != 0 && inOctave != 7))
        {
            juce::String through;
            // Only a cable straight from this oscillator into a ring modulator counts, not one
            // that passes through another module first. With several, the last cable found gives
            // the name.
            if (const auto* cables = patch.getProperty ("connections", {}).getArray())
                for (const auto& c : *cables)
                    if (c.getProperty ("from", {}).toString().upToFirstOccurrenceOf (".", false, false) == id)
                        if (const auto to = commands::findModule (patch, c.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false));
                            to.isValid() && typeOf (to) == "ring")
                            through = displayName (idOf (to));
            text = changes::joinSentences (text, name + " plays " + number (semi) + " semitones"
                                                     + (std::abs (fine) >= 1.0 ? " and " + number (fine) + " cents" : juce::String())
                                                     + " from the note, off its harmonics"
                                                     + (through.isNotEmpty() ? ": through " + through + ", a ring modulator, it makes partials no played note has, the clang of a bell rather than a pitch."
                                                                             : ", so it beats against the note."));
            const auto lower = toLowerCaseText (name);
            // The suggestions stay on the side of the note where the oscillator already sits: 3
            // semitones up is offered 12 or 19, 3 down is offered -12 or -5. Each of these leaves
            // 0 or 7 within the octave, so it passes the test above.
            ask = changes::joinSentences (ask, "For a tuned sound, say \"" + lower + " semi " + juce::String (semi >= 0.0 ? 12 : -12)
                                                   + "\" (an octave) or \"" + lower + " semi " + juce::String (semi >= 0.0 ? 19 : -5)
                                                   + "\" (" + juce::String (semi >= 0.0 ? "an octave and a fifth" : "a fifth above the octave below") + ")" + (std::abs (fine) >= 1.0 ? ", and \"" + lower + " fine 0\"" : juce::String()) + ".");
        }
        // Checked apart from the pitch, so one oscillator can be reported for both. A single copy
        // has nothing to spread against, hence more than one; a spread of exactly 20 cents already
        // counts.
        if (hasParam (ref, "unison") && hasParam (ref, "detune") && commands::paramValue (ref, "unison") > 1.0
            && commands::paramValue (ref, "detune") >= 20.0)
        {
            text = changes::joinSentences (text, name + " plays " + number (commands::paramValue (ref, "unison"))
                                                     + " copies spread " + number (commands::paramValue (ref, "detune"))
                                                     + " cents apart, which can sound out of tune.");
            ask = changes::joinSentences (ask, "For a truer pitch, say \"less detune\".");
        }
    }
    return text.isEmpty() ? juce::String() : changes::joinSentences (text, ask);
}

juce::String withoutNotesAnswer (const juce::var& patch, const juce::String& question)
{
    const auto words = commands::tokenize (question);
    if (! saysAny (words, { "not holding", "without holding", "not pressing", "without pressing", "not playing",
                            "without playing", "let go", "without a note", "without notes", "without any notes",
                            "without keys", "between notes", "all the time", "constantly", "continuously" }))
        return {};
    // The part said first is the one asked about: "keys" in "not holding keys" may name a part too.
    const auto names = ownNamesOf (patch);
    const OwnName* asked = nullptr;
    // One past the last word, so a match at any position beats it. A tie keeps the name that comes
    // first in the list.
    int askedAt = words.size();
    for (const auto& named : names)
        if (const int at = findOwnName (words, named.words); at >= 0 && at < askedAt)
        {
            // Points into the local list of names, which must stay alive and unchanged until the
            // answer is built.
            asked = &named;
            askedAt = at;
        }
    // An effect runs on whatever reaches it; only a part of the voice waits for a note.
    if (asked == nullptr || asked->ref.side != 0)
        return {};
    return displayName (idOf (asked->ref)) + " is made in each note's voice: it sounds only while a note plays, and "
           "stops with it. " + replies::hold;
}

juce::String missingPartAnswer (const juce::String& request, bool asRequest)
{
    const auto words = commands::tokenize (request);
    // Entries are tried in the order of the language data and the first match gives the answer, so
    // an entry with broad words hides later ones that share them.
    if (const auto* entries = languageData().getProperty ("not_in_the_instrument", {}).getProperty ("kinds", {}).getArray())
        for (const auto& entry : *entries)
        {
            // An entry without the said_too flag is skipped for a request and answers questions
            // only.
            if (asRequest && ! (bool) entry.getProperty ("said_too", false))
                continue;
            juce::StringArray phrases;
            if (const auto* list = entry.getProperty ("words", {}).getArray())
                for (const auto& p : *list)
                    phrases.add (p.toString());
            if (saysAny (words, phrases))
                return entry.getProperty ("message", {}).toString();
        }
    return {};
}
} // namespace kt
