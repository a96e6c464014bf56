#include "assistant/commands/ReasonClauses.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/Idioms.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"

#include <algorithm>

namespace kt::commands
{
namespace
{
// The phrases of the "because" list, each as its words.
std::vector<juce::StringArray> reasonPhrases (const char* list)
{
    std::vector<juce::StringArray> phrases;
    if (const auto* entries = languageData().getProperty ("because", {}).getProperty (list, {}).getArray())
        for (const auto& e : *entries)
            if (auto words = tokenize (e.toString()); ! words.isEmpty())
                phrases.push_back (std::move (words));
    return phrases;
}

bool phraseAt (const juce::StringArray& words, int at, const juce::StringArray& phrase)
{
    if (at + phrase.size() > words.size())
        return false;
    for (int k = 0; k < phrase.size(); ++k)
        if (words[at + k] != phrase[k])
            return false;
    return true;
}

// "more sustain so i can hold notes": a reason that says the notes are held asks for a level
// that stays while the key is down, not the longer ring "more sustain" is on a sound that dies
// away by itself. The change said as holding words ("sustain while i hold"); otherwise the kept
// words as they are.
juce::String heldWhenTheReasonHolds (const juce::String& kept, const juce::StringArray& reason)
{
    const auto holding = languageData().getProperty ("because", {}).getProperty ("held", {});
    bool holds = false;
    if (const auto* words = holding.getProperty ("words", {}).getArray())
        for (const auto& w : *words)
            holds = holds || reason.contains (w.toString());
    const auto asked = parseChange (kept);
    if (! holds || ! asked || asked->setting != "sustain" || asked->valueKind != ValueKind::none
        || asked->kind != ChangeKind::more)
        return kept;
    const auto held = holding.getProperty ("sustain", {}).toString();
    return held.isNotEmpty() ? held : kept;
}

// The clause's words up to a reason break after its first word, the rest added to `reasons`;
// all of them when it has none.
juce::String beforeBreak (const juce::String& clause, const std::vector<juce::StringArray>& breaks, bool& cut,
                          juce::StringArray& reasons)
{
    const auto words = tokenize (clause);
    for (int i = 1; i < words.size(); ++i)
        for (const auto& b : breaks)
            if (phraseAt (words, i, b))
            {
                cut = true;
                juce::StringArray kept;
                kept.addArray (words, 0, i);
                reasons.addArray (words, i);
                return kept.joinIntoString (" ");
            }
    return clause;
}
// The words when they are one of the ways a quality is said ("staccato" of shorter) and that
// way's steps move the setting; empty otherwise.
juce::String wayOfPlayingWithSetting (const juce::String& typed, const juce::String& setting)
{
    if (typed.isEmpty() || setting.isEmpty())
        return {};
    // The change before it read without help, so a slip in these words was never mended ("for stacato").
    juce::StringArray corrections;
    const auto words = correctTypos (typed, corrections);
    const auto asked = parseChange (words);
    if (! asked || ! asked->quality)
        return {};
    if (const auto* strategies = findQuality (asked->target).getProperty ("strategies", {}).getArray())
        for (const auto& strategy : *strategies)
        {
            const auto* said = strategy.getProperty ("said", {}).getArray();
            const auto* steps = strategy.getProperty ("steps", {}).getArray();
            if (said == nullptr || steps == nullptr || ! said->contains (juce::var (words)))
                continue;
            for (const auto& step : *steps)
                if (step.getProperty ("param", {}).toString() == setting)
                    return words;
        }
    return {};
}

// "faster attack for stabs": what the change is for, said after it, where the words that follow
// "for" could also name what a change goes to ("an lfo for the vibrato"); cut only when the
// clause reads as a change without them and as none with them.
juce::String beforeUse (const juce::String& clause, const std::vector<juce::StringArray>& uses, bool& cut)
{
    const auto words = tokenize (clause);
    for (int i = 1; i + 1 < words.size(); ++i)
        for (const auto& u : uses)
            if (phraseAt (words, i, u))
            {
                juce::StringArray kept;
                kept.addArray (words, 0, i);
                const auto before = kept.joinIntoString (" ");
                const auto without = parseChange (before);
                if (! without)
                    return clause;
                // "shorter decay its washing everything out": a reason said after the change (not
                // a use, "for ...") whose words read as a part ("out") is still the reason when the
                // change they make is the same without them: the part they name was never asked.
                // "faster attack for staccato": a use that is itself a way of playing a quality
                // ("staccato" is the short way of shorter) whose steps set the same setting asks for
                // that way whole, with the value it gives: a few ms of attack, a short release.
                if (u[0] == "for")
                    if (const auto way = wayOfPlayingWithSetting (words.joinIntoString (" ", i + 1), without->setting); way.isNotEmpty())
                    {
                        cut = true;
                        return way;
                    }
                const auto with = parseChange (clause);
                const bool sameChange = with && u[0] != "for" && with->kind == without->kind
                                        && with->setting == without->setting && with->target == without->target;
                if (with && ! sameChange)
                    return clause;
                cut = true;
                return before;
            }
    return clause;
}
// "hardstyle, way more distorted": a clause of a style's name alone ("for techno", "dubstep
// style") says what the change is for, as a reason does.
bool styleOnly (const juce::StringArray& words, const std::vector<juce::StringArray>& styles)
{
    static const juce::StringArray around { "for", "style", "vibe", "vibes", "ish", "kind", "of", "feel", "like", "very", "more" };
    // A style may be more than one word as read ("70s" is "70" and "s").
    bool style = false;
    for (int i = 0; i < words.size();)
    {
        int named = 0;
        for (const auto& s : styles)
            if (phraseAt (words, i, s))
                named = std::max (named, s.size());
        if (named == 0 && ! around.contains (words[i]))
            return false;
        style = style || named > 0;
        i += std::max (named, 1);
    }
    return style && ! parseChange (words.joinIntoString (" "));
}
bool listed (const juce::var& list, const juce::String& word)
{
    if (const auto* entries = list.getArray())
        for (const auto& e : *entries)
            if (e.toString() == word)
                return true;
    return false;
}

// "turn it down", "pull it back a bit": a clause that only moves "it" one way, which says which
// way and not what.
bool movesOnlyIt (const juce::StringArray& words)
{
    const auto& data = languageData();
    const auto moves = data.getProperty ("because", {}).getProperty ("moves_of_it", {});
    if (! words.contains ("it"))
        return false;
    bool way = false;
    for (const auto& w : words)
    {
        way = way || listed (moves.getProperty ("way", {}), w);
        if (! listed (moves.getProperty ("words", {}), w) && ! listed (data.getProperty ("small_words", {}), w)
            && ! listed (data.getProperty ("fillers", {}), w)
            && ! detail::isNumberValue (detail::memberNamed (data.getProperty ("intensity", {}), w)))
            return false;
    }
    return way;
}

// A complaint that names what is wrong and reads as its own change ("it's too bright").
bool complaintOfItsOwn (const juce::String& text)
{
    return ! movesOnlyIt (tokenize (text)) && isComplaint (text) && parseChange (text).has_value();
}

// "turn it down its too bright": the complaint said straight after a move of "it", with no comma;
// the complaint's words, or the clause as it is when it has none.
juce::String complaintAfterMove (const juce::String& clause, bool& cut)
{
    const auto words = tokenize (clause);
    for (int i = 2; i + 1 < words.size(); ++i)
    {
        juce::StringArray move, rest;
        move.addArray (words, 0, i);
        rest.addArray (words, i);
        if (movesOnlyIt (move) && complaintOfItsOwn (rest.joinIntoString (" ")))
        {
            cut = true;
            return rest.joinIntoString (" ");
        }
    }
    return clause;
}
} // namespace

juce::String withoutReasons (const juce::String& request)
{
    const auto breaks = reasonPhrases ("breaks");
    const auto openers = reasonPhrases ("openers");
    const auto styles = reasonPhrases ("kinds");
    const auto uses = reasonPhrases ("after_change");
    const auto describing = reasonPhrases ("describing");
    auto clauses = splitClauses (request);
    if (clauses.empty())
        return request;
    // "sounds like a shaker, i want more tick": a later clause that opens with the player's
    // asking ("i want", "i need") and then reads as a change is that change, no reason ("i want
    // it to cut through" stays one).
    std::vector<juce::StringArray> asking;
    if (const auto* polite = languageData().getProperty ("polite", {}).getProperty ("openers", {}).getArray())
        for (const auto& p : *polite)
            if (auto words = tokenize (p.toString()); ! words.isEmpty())
                asking.push_back (std::move (words));
    for (size_t i = 1; i < clauses.size(); ++i)
    {
        const auto words = tokenize (clauses[i].text);
        for (const auto& a : asking)
            if (a.size() < words.size() && phraseAt (words, 0, a))
                if (const auto rest = words.joinIntoString (" ", a.size()); parseChange (rest))
                {
                    clauses[i].text = rest;
                    break;
                }
    }

    juce::String text;
    bool dropped = false, further = false;
    juce::StringArray reasons;
    int keptClauses = 0;
    // "so it sounds old and worn": the clauses after a reason that read as no change go on with it.
    bool inReason = false;
    // "turn it down, it's too bright", "too boomy, take it down": the complaint says what "it" is,
    // and the move only which way, so the complaint alone is the change; turning the level as
    // well would be a change nobody asked for.
    const bool complaintSaysWhat = clauses.size() > 1
                                   && std::any_of (clauses.begin(), clauses.end(), [] (const auto& c)
                                                   { return complaintOfItsOwn (c.text); });
    // "sounds like a toy, make it more glassy", "it sounds cheap, fatter": how the sound is now,
    // said before the change that mends it, is why the change is asked. Read as a request of its
    // own it would answer for the whole one (a toy is another sound to look for), and the change
    // the musician asked for would never be made. A character said of the sound ("it sounds
    // cheap") reads as a change alone, yet before a change it is still only why that one is asked.
    const auto describedFirst = [&]
    {
        if (clauses.size() < 2)
            return false;
        if (const auto said = parseChange (clauses[0].text);
            said && ! (said->quality && (bool) findQuality (said->target).getProperty ("reason_before_a_change", false)))
            return false;
        const auto first = tokenize (clauses[0].text);
        if (std::none_of (describing.begin(), describing.end(), [&] (const auto& d) { return d.size() < first.size() && phraseAt (first, 0, d); }))
            return false;
        return std::any_of (clauses.begin() + 1, clauses.end(), [] (const auto& c) { return parseChange (c.text).has_value(); });
    }();
    for (size_t i = 0; i < clauses.size(); ++i)
    {
        const auto& clause = clauses[i];
        const auto words = tokenize (clause.text);
        if (i == 0 && describedFirst)
        {
            dropped = true;
            reasons.addArray (words);
            continue;
        }
        if (complaintSaysWhat && movesOnlyIt (words))
        {
            dropped = true;
            continue;
        }
        bool opensAsReason = false, breaksFirst = false;
        for (const auto& o : openers)
            opensAsReason = opensAsReason || phraseAt (words, 0, o);
        for (const auto& b : breaks)
            breaksFirst = breaksFirst || phraseAt (words, 0, b);
        if ((i > 0 && (breaksFirst || ((opensAsReason || inReason) && ! parseChange (clause.text))))
            || (clauses.size() > 1 && styleOnly (words, styles)))
        {
            dropped = true;
            reasons.addArray (words);
            inReason = inReason || breaksFirst;
            // "shorter, more of a tick": the sound the change heads for, said as "more of" it, asks
            // for the change to go further.
            further = further || (words[0] == "more" && words[1] == "of" && (words[2] == "a" || words[2] == "an"));
            continue;
        }
        bool cut = false;
        auto kept = complaintAfterMove (clause.text, cut);
        if (! cut)
            kept = beforeBreak (clause.text, breaks, cut, reasons);
        if (! cut)
            kept = beforeUse (clause.text, uses, cut);
        inReason = cut;
        dropped = dropped || cut;
        if (text.isNotEmpty())
            text << (clause.joiner.isNotEmpty() ? " " + clause.joiner + " " : juce::String (", "));
        text << kept;
        ++keptClauses;
    }
    if (further && keptClauses == 1 && tokenize (text).size() == 1)
        text = "much " + text;
    if (keptClauses == 1)
        text = heldWhenTheReasonHolds (text, reasons);
    return dropped && text.trim().isNotEmpty() ? text : request;
}
} // namespace kt::commands
