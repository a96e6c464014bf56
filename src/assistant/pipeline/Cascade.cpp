#include "assistant/pipeline/Cascade.h"
#include "assistant/pipeline/PatchQuestions.h"
#include "assistant/pipeline/SettingQuestions.h"
#include "assistant/pipeline/SoundQuestions.h"
#include "assistant/NearestDirection.h"
#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/FollowUps.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/QualityWords.h"
#include "assistant/commands/ReasonClauses.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/TypoCorrection.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/pipeline/OwnNames.h"
#include "assistant/pipeline/WordReadings.h"
#include "patch/Patch.h"
#include "patch/UnicodeText.h"

#include <algorithm>

namespace kt
{
namespace replies
{
const char* const question = "MARLIN does not answer questions yet: ask for a change, like \"darker\", \"add reverb\" "
                             "or \"cutoff 800 Hz\".";
const char* const tempoNotice = "The tempo follows your DAW (or the TEMPO field in the Standalone). To play this patch "
                                "slower or faster against it, say \"slow down\" or \"faster\".";
const char* const hold = "HOLD is the button at the bottom right, next to KEYBOARD: it keeps the notes playing after "
                         "you let go of the keys.";
} // namespace replies

namespace
{
const char* const severalChangesSentence = "The request before made several changes: say which one to tone down, for "
                                           "example \"less reverb\".";
const char* const nothingSubtleSentence = "Nothing to make more subtle: undo the change (\"undo\"), then ask for it "
                                          "again with \"slightly\".";
const char* const movedSinceSentence = "The patch has changed since that request: say \"undo\" to step back, then ask "
                                       "for it again with \"slightly\".";
const char* const noOppositeSentence = "There is no opposite of that change to apply: say \"undo\" to take it back.";
const char* const againSentence = "Nothing to do again yet: ask for a change first, like \"brighter\" or \"add reverb\".";
const char* const moreOrLessSentence = "More or less of what? Say what to change, like \"more reverb\", \"less "
                                       "resonance\" or \"brighter\".";

juce::String lower (const juce::String& text)
{
    return toLowerCaseText (text);
}

juce::var section (const char* name, const char* member)
{
    return languageData().getProperty (name, {}).getProperty (member, {});
}

juce::StringArray textsOf (const juce::var& list)
{
    juce::StringArray out;
    if (const auto* items = list.getArray())
        for (const auto& item : *items)
            out.add (item.toString());
    return out;
}

bool isQuestionWord (const juce::String& word)
{
    // "whats the ratio macro for": the contraction typed without its apostrophe is asking too.
    static const juce::StringArray words { "what", "whats", "what's", "how", "which", "why", "when", "where", "is", "does",
                                           "are", "can", "do", "explain", "describe", "tell", "who", "should",
                                           "comment", "pourquoi", "quoi", "quel", "quelle", "est-ce", "explique",
                                           "c'est" };
    return words.contains (word);
}

// The words begin with the phrase's words.
bool beginsWith (const juce::StringArray& words, const juce::StringArray& phrase)
{
    if (phrase.isEmpty() || phrase.size() > words.size())
        return false;
    for (int i = 0; i < phrase.size(); ++i)
        if (words[i] != phrase[i])
            return false;
    return true;
}

juce::StringArray withoutArticles (juce::StringArray words)
{
    while (! words.isEmpty() && (words[0] == "a" || words[0] == "an" || words[0] == "the" || words[0] == "some"))
        words.remove (0);
    return words;
}

// A "less" follow-up of a quality: the quality's opposite at reduced strength, since a quality
// is always applied the same way whatever kind the change carries.
// Whether a change moved a setting outside `earlier` (the master level, which level checks move,
// aside).
bool movesOthers (const juce::StringArray& paths, const juce::StringArray& earlier)
{
    if (earlier.isEmpty())
        return false;
    for (const auto& p : paths)
        if (p != "master_gain_db" && ! earlier.contains (p))
            return true;
    return false;
}

std::optional<commands::Change> reversedQuality (const commands::Change& followUp, const commands::Change& last)
{
    const bool goesBack = (last.kind == commands::ChangeKind::more && followUp.kind == commands::ChangeKind::less)
                          || (last.kind == commands::ChangeKind::less && followUp.kind == commands::ChangeKind::more);
    // "Slower" after "more movement" slows what moves, as "faster" speeds it up: a speed said of
    // a quality that was no speed is no way back from it.
    const bool otherSpeed = followUp.aspect == "speed" && last.aspect != "speed";
    if (! last.quality || ! goesBack || otherSpeed)
        return followUp;
    const auto opposite = commands::oppositeQuality (last.target);
    if (opposite.isEmpty())
        return std::nullopt;
    auto change = followUp;
    change.kind = commands::ChangeKind::more;
    change.target = opposite;
    change.words = opposite;
    change.strength = followUp.strength * 0.5;
    return change;
}
// "less pulsing, subtler": "subtler" said after the change is how far it goes, no follow-up of
// a change made before; the change alone, by a smaller step.
juce::String subtlyAsked (const juce::String& text)
{
    const auto clauses = commands::splitClauses (text);
    if (clauses.size() != 2 || commands::parseChange (clauses[1].text)
        || ! commands::parseFollowUp (clauses[1].text, std::nullopt, {}, juce::var()).subtler)
        return text;
    const auto head = "slightly " + clauses[0].text;
    return commands::parseChange (head) ? head : text;
}

// "delay on 1/16 instead of 1/8", "arp in 1/8 instead of sixteenths": a value set, then the one
// it had, which is no part to swap out. The text up to "instead of" when it sets a value and what
// follows names no part or module; the text as it was otherwise ("a chorus instead of the phaser"
// is a swap).
juce::String withoutOldValue (const juce::String& text)
{
    const int at = lower (text).indexOf (" instead of ");
    if (at <= 0)
        return text;
    const auto head = text.substring (0, at).trim();
    const auto set = commands::parseChange (head);
    if (! set || set->valueKind == commands::ValueKind::none)
        return text;
    const auto old = commands::tokenize (text.substring (at + 12));
    const auto named = commands::findPartReference (old, 0, old.size());
    return named.module.isEmpty() && named.part.isEmpty() ? head : text;
}

// "more supersaw, 7 voices": the clause that holds the kind's name is a change of its own (the
// vocabulary gives "more supersaw" its meaning), so the request is two changes of this sound.
bool isChangeClause (const juce::String& working, const juce::String& kind)
{
    for (const auto& clause : commands::splitClauses (working))
        if ((" " + commands::tokenize (clause.text).joinIntoString (" ") + " ").contains (" " + kind + " "))
            return commands::parseChange (clause.text).has_value();
    return false;
}

// "Softer attack like a pad": a change of a quality said with a likeness of a kind its strategy
// is made for ("like": a pad's attack is a swell) is said in that strategy's own words ("slow
// attack"), the amount the kind has; empty when the request ends in no such likeness.
juce::String likenessAsStrategyWords (const juce::String& working)
{
    const auto head = commands::beforeLikeness (working);
    if (head.isEmpty())
        return {};
    const auto said = commands::tokenizeWithoutSmallWords (head).joinIntoString (" ");
    const auto likeness = commands::tokenize (working.substring (head.length()));
    const auto* qualities = languageData().getProperty ("qualities", {}).getArray();
    if (qualities == nullptr)
        return {};
    for (const auto& quality : *qualities)
    {
        bool named = false;
        if (const auto* phrases = quality.getProperty ("phrases", {}).getArray())
            for (const auto& phrase : *phrases)
                named = named || commands::tokenizeWithoutSmallWords (phrase.toString()).joinIntoString (" ") == said;
        if (! named)
            continue;
        if (const auto* strategies = quality.getProperty ("strategies", {}).getArray())
            for (const auto& strategy : *strategies)
                if (const auto* kinds = strategy.getProperty ("like", {}).getArray())
                    for (const auto& kind : *kinds)
                        if (likeness.contains (kind.toString()))
                            if (const auto* words = strategy.getProperty ("said", {}).getArray(); words != nullptr && ! words->isEmpty())
                                return words->getFirst().toString();
    }
    return {};
}

// Whether the quality read from the words before `at` goes on past it: read with the next word
// that is no small word, the same quality is said in more of its own words.
bool cutsQualityWords (const juce::StringArray& words, int at, const commands::Change& first)
{
    int next = at;
    while (next < words.size() && commands::vocabularyListHas (toLowerCaseText (words[next]), "small_words"))
        ++next;
    if (next >= words.size())
        return false;
    const auto longer = commands::parseChange (words.joinIntoString (" ", 0, next + 1));
    return longer && longer->quality && longer->target == first.target
           && commands::tokenize (longer->words).size() > commands::tokenize (first.words).size();
}
} // namespace

Cascade::Cascade (CascadeHost* h, SearchIndex* i)
    : host (h), index (i)
{
}

void Cascade::refuse (const juce::String& sentence)
{
    result.answered = true;
    result.reply = sentence;
    result.outcome = Outcome::refused;
}

//==============================================================================
RequestResult Cascade::handleRequest (const juce::String& request)
{
    result = {};
    // First of all: a text this long is no typed request, and every step below does work that
    // grows with the text.
    if (request.length() > commands::maxRequestLength)
    {
        refuse ("That request is too long: keep it under " + juce::String (commands::maxRequestLength)
                + " characters, or ask in several goes.");
        return result;
    }
    if (request.trim().isEmpty())
        return result;
    const int serialBefore = host->lastCommand().serial;
    const auto patchBefore = host->patch();
    answerRequest (request);
    // A refusal whose steps ran and were taken back ("shorter reverb, but leave the reverb alone")
    // made no change: the record of the steps it undid is no card of it.
    if (auto record = host->lastCommand(); record.serial != serialBefore
                                           && ! (result.outcome == Outcome::refused && ! result.historyCommand
                                                 && toJsonText (host->patch()) == toJsonText (patchBefore)))
        result.record = std::move (record);
    return result;
}

void Cascade::answerRequest (const juce::String& request)
{
    if (runHistoryCommand (request))
    {
        followUpsOnLast = 0;
        return;
    }
    if (undoThenInstead (request))
        return;
    const int chain = followUpsOnLast;
    if (followUp (request))
    {
        followUpsOnLast = result.handled ? chain + 1 : chain;
        return;
    }

    // Polite openings carry no change; a how-to opening before something that is no change is a question.
    auto working = request;
    auto probe = lower (request.trim());
    while (probe.endsWithChar ('?') || probe.endsWithChar ('!') || probe.endsWithChar ('.'))
        probe = probe.dropLastCharacters (1).trimEnd();
    const int howTo = commands::startsWithPhrase (probe, section ("polite", "how_to"));
    const auto howToRest = probe.substring (howTo).trim();
    if (howTo >= 1 && howToRest.isNotEmpty())
    {
        if (! commands::parseChange (howToRest))
        {
            // "how do i save my patch": the one how-to the editor answers, not the assistant.
            if (const auto saving = savingAnswer (howToRest); saving.isNotEmpty())
            {
                result.answered = true;
                result.reply = saving;
                result.outcome = Outcome::notice;
                return;
            }
            return refuse (replies::question);
        }
        working = howToRest;
    }
    else
    {
        const int opener = commands::startsWithPhrase (probe, section ("polite", "openers"));
        const auto rest = probe.substring (opener).trim();
        // "Just the 8 foot": "just" before the part it names is "only that part", no politeness.
        const bool onlyThePart = probe.startsWith ("just ") && rest.startsWith ("the ");
        if (opener >= 1 && rest.isNotEmpty() && ! onlyThePart)
            working = rest;
    }

    // Whether a part of the voice sounds without a note is a question even where its words, with
    // "after i let go" dropped as the release's own words, would read as a change ("keep going"
    // is "more").
    if (working == request)
        if (const auto text = lower (request.trim()); isQuestionWord (text.upToFirstOccurrenceOf (" ", false, false)) || text.endsWithChar ('?'))
            if (const auto answer = withoutNotesAnswer (host->patch(), text); answer.isNotEmpty())
            {
                result.answered = true;
                result.reply = answer;
                result.outcome = Outcome::notice;
                return;
            }

    // Questions, unless the words are ones this pipeline reads itself ("do majeur" names a scale).
    // Read as the change only when its words are one: anything else stays a question.
    if (const auto asked = requestInQuestionForm (lower (working));
        asked.isNotEmpty() && working == request
        && (commands::parseChange (asked) || markOnTheDivision (asked, host->patch()).isNotEmpty()))
        working = asked;
    if (working == request)
    {
        const auto text = lower (request.trim());
        const auto first = text.upToFirstOccurrenceOf (" ", false, false);
        if (text.endsWithChar ('?') || (isQuestionWord (first) && ! isPipelineClause (request)))
        {
            // A question about one of the sound's knobs is answered from what the knob moves.
            // So is a question about where one of its settings stands, about what makes a sound
            // of it the patch has a name for, and about how to keep it.
            // So is a question about keeping time or tuning, and one about a part the instrument
            // does not have, which says what to ask instead.
            for (const auto& answer : { knobQuestionAnswer (host->patch(), text), settingQuestionAnswer (host->patch(), text),
                                        movementDepthAnswer (host->patch(), text),
                                        soundSourceAnswer (host->patch(), text), hasPartAnswer (host->patch(), text),
                                        savingAnswer (text),
                                        tempoQuestionAnswer (host->patch(), text), tuningQuestionAnswer (host->patch(), text),
                                        withoutNotesAnswer (host->patch(), text),
                                        missingPartAnswer (text, false) })
                if (answer.isNotEmpty())
                {
                    result.answered = true;
                    result.reply = answer;
                    result.outcome = Outcome::notice;
                    return;
                }
            // "Why does it sound so dull": a complaint of a quality asked as a why-question that
            // nothing above answers from the patch is the complaint ("why does it sound out of
            // tune" stays a question).
            // "Could it glide between the notes?": a request put as a question that this pipeline
            // reads in its own words, where the parser alone does not, is that request.
            if (const auto put = requestInQuestionForm (text); put.isNotEmpty())
            {
                const auto before = host->patch();
                const auto kept = result;
                if (changeBy (put) == ClauseResult::changed)
                {
                    rememberLastChange (put, before);
                    result.handled = true;
                    return;
                }
                result = kept;
                pendingChange.reset();
            }
            // "Can i get more of a tubular bell kind of sound": another sound asked for in a
            // question is asked for as the plain words are, and answered with where to find it.
            const auto put = requestInQuestionForm (text);
            if (put.isNotEmpty() && likenedSound (put).isNotEmpty())
                working = put;
            else
            {
                const auto complaint = complaintAskedWhy (text);
                const auto asked = complaint.isNotEmpty() ? commands::parseChange (complaint) : std::nullopt;
                if (! asked || ! asked->quality)
                    return refuse (replies::question);
                working = complaint;
            }
        }
    }

    // "Retune it to pelog": what the instrument has no part for is said so, not read as the
    // nearest change ("detune").
    if (const auto missing = missingPartAnswer (working, true); missing.isNotEmpty())
    {
        result.answered = true;
        result.reply = missing;
        result.outcome = Outcome::notice;
        return;
    }

    // "less reverb, it's swimming": the reason the player gives is no change of its own.
    working = commands::withoutReasons (working);
    working = withoutOldValue (working);
    working = subtlyAsked (working);
    // "Even drier": the comparative alone says the change; "even" or "still" only that it goes on.
    bool stillAsYet = false;
    if (const auto plain = commands::withoutStill (working, &stillAsYet);
        plain.isNotEmpty() && (stillAsYet || ! commands::parseChange (working)) && commands::parseChange (plain))
        working = plain;
    if (const auto pointed = complaintThenPronoun (working); pointed.isNotEmpty())
        working = pointed;
    if (const auto put = modulatorPutOn (working); put.isNotEmpty())
        working = put;

    // "Gentler" with no change before it to tone down is the quality the word also names.
    const auto bare = commands::parseFollowUp (working, std::nullopt, {}, juce::var());
    const auto asQuality = bare.isFollowUp ? commands::parseChange (working) : std::nullopt;
    if (bare.isFollowUp && ! (asQuality && asQuality->quality))
    {
        const bool more = commands::parseQualityWords (working).joinIntoString (" ").startsWith ("more");
        return refuse (bare.repeatLast && ! more ? againSentence : moreOrLessSentence);
    }

    if (const auto swell = likenessAsStrategyWords (working); swell.isNotEmpty())
        working = swell;
    if (isSoundKind (working) || isBankSound (working) || isSampleOfAnotherSound (working))
        return;
    // "vowel more like eee": a vowel said as a likeness is where the vowel goes, not how far.
    if (vowelBySound (working, host->patch()).isEmpty())
        working = commands::withoutLikeness (working);

    const auto before = host->patch();
    pendingChange.reset();
    // "smaller bell like a hand bell": words before a closing likeness that only this patch reads
    // (by a knob's or a part's own name) are the change, and the likeness only where it heads;
    // read whole, the kind's name in the likeness would be taken for a value ("bell"). A number
    // in the likeness is a value said ("like 5 hz"), and a vowel said as a likeness is the vowel.
    const auto head = commands::beforeLikeness (working);
    const auto likeness = commands::tokenize (working.substring (head.length()));
    if (head.isNotEmpty() && callsOwnName (before, commands::tokenize (head)) && vowelBySound (working, before).isEmpty()
        && std::none_of (likeness.begin(), likeness.end(), [] (const juce::String& w) { return commands::isNumberWord (w); }))
    {
        const auto kept = result;
        if (changeBy (head) == ClauseResult::changed)
        {
            rememberLastChange (head, before);
            result.handled = true;
            return;
        }
        result = kept;
        pendingChange.reset();
    }
    // The pipeline's own words (HOLD, tempo, melody, scale, note names) are never "corrected".
    const auto kinds = readClauseKinds (working);
    const bool ownWords = kinds.any();
    if (keepAway (working, before))
        return;
    if (! ownWords && tryCorrected (working, before, true))
        return;

    if (valueWithChange (working, before))
        return;
    auto clause = changeBy (working, kinds);
    auto read = working;
    // "softer mallets, like yarn": a likeness after a turn of one of the patch's own knobs or
    // parts says how it should sound, no step of its own; the parser does not know their names,
    // so the likeness is left out only once the whole was not understood, and only after words
    // that call one by name ("more like a 303" asks for the likeness).
    if (const auto head = commands::withoutLikeness (working, false);
        clause == ClauseResult::notUnderstood && commands::tokenize (head).size() < commands::tokenize (working).size()
        && callsOwnName (host->patch(), commands::tokenize (head)))
    {
        clause = changeBy (head);
        read = head;
    }
    if (clause == ClauseResult::changed)
    {
        rememberLastChange (read, before);
        result.handled = true;
        return;
    }
    if (clause == ClauseResult::answered)
        return;
    if (tryTwoClauses (working, before))
        return;
    if (! ownWords && tryCorrected (working, before, false))
        return;
    if (saidAsTheSoundsState (working, before))
        return;
    suggest (working);
}

bool Cascade::saidAsTheSoundsState (const juce::String& working, const juce::var& before)
{
    // "muddy af", "sounds like a toy", "sounds kinda fake and plasticky": words that read as
    // nothing as a request, typed the way a player says what is wrong with the sound, are that
    // complaint: the description without its opening ("sounds", "it's"), or the words said as the
    // sound's state ("sounds muddy"). Only qualities read that way are taken, every step of them,
    // so a bare "dark" keeps its own reading (darker) and words that say nothing still get the
    // refusal. Said before a change, a description stays its reason (see withoutReasons).
    auto words = commands::tokenize (working);
    if (words.isEmpty())
        return false;
    // "Sounds like a toy" on a bell may mean the music box the bank has among the bells: a
    // likeness of a sound of this one's own family points to it (the reply after this does), where
    // on a snare it can only be what is wrong with the snare.
    if (const auto other = comparedSound (working); other.isNotEmpty() && index != nullptr)
    {
        const auto family = lower (host->patch().getProperty ("bank", {}).getProperty ("family", {}).toString());
        const auto named = splitSearchWords (other);
        for (const auto& sound : index->sounds)
        {
            const auto own = splitSearchWords (sound.name + " " + sound.aliases.joinIntoString (" "));
            if (family.isNotEmpty() && ! named.isEmpty() && own.contains (named[named.size() - 1])
                && splitSearchWords (sound.tags.joinIntoString (" ")).contains (family))
                return false;
        }
    }
    juce::StringArray readings;
    if (const auto* describing = languageData().getProperty ("because", {}).getProperty ("describing", {}).getArray())
        for (const auto& d : *describing)
            if (const auto opening = commands::tokenize (d.toString());
                opening.size() < words.size() && beginsWith (words, opening))
            {
                readings.add (words.joinIntoString (" ", opening.size()));
                break;
            }
    if (words[0] != "sounds")
        readings.add ("sounds " + working);
    // "sounds cheap, like a casio": the likeness after the complaint only says what it is like.
    for (int i = readings.size(); --i >= 0;)
        if (const auto plain = commands::withoutLikeness (readings[i]); plain.isNotEmpty() && plain != readings[i])
            readings.add (plain);
    const auto allQualities = [] (const juce::String& text)
    {
        const auto steps = commands::splitSteps (text);
        return ! steps.empty() && std::all_of (steps.begin(), steps.end(), [] (const auto& step)
                                               {
                                                   const auto asked = commands::parseChange (step);
                                                   return asked && asked->quality;
                                               });
    };
    for (const auto& stated : readings)
    {
        if (! allQualities (stated))
            continue;
        const auto kept = result;
        if (changeBy (stated) == ClauseResult::changed)
        {
            rememberLastChange (stated, before);
            result.handled = true;
            return true;
        }
        result = kept;
        pendingChange.reset();
    }
    return false;
}

bool Cascade::tryCorrected (const juce::String& working, const juce::var& before, bool parsedFirst)
{
    juce::StringArray corrections;
    const auto corrected = commands::correctTypos (working, corrections);
    if (corrections.isEmpty())
        return false;
    if (parsedFirst)
    {
        const auto change = commands::parseChange (corrected);
        if (! change || change->quality)
            return false;
        // "remove the crack" where a drive is called Crack, "dust up to 70%" where a knob is
        // called Dust: the patch's own names are words of this patch, read as typed before any
        // correction ("cuttoff" stays a slip of the cutoff).
        if (callsOwnName (host->patch(), commands::tokenize (working)))
            return false;
    }
    const auto clause = changeBy (corrected);
    if (clause == ClauseResult::notUnderstood)
        return false;
    finishReply (corrections, corrected, before, clause);
    return true;
}

bool Cascade::tryTwoClauses (const juce::String& working, const juce::var& before)
{
    const auto text = lower (working);
    for (const char* separator : { " with ", " but ", " while ", " avec ", " mais " })
    {
        const int at = text.indexOf (separator);
        if (at <= 0)
            continue;
        const auto left = working.substring (0, at).trim();
        auto right = working.substring (at + juce::String (separator).length()).trim();
        // "fatter with unison": a part said bare after "with" is that part added, as the comma
        // step "fatter, unison" reads it.
        const bool adds = juce::String (separator) == " with " || juce::String (separator) == " avec ";
        if (adds && ! commands::parseChange (right) && commands::parseChange ("add " + right))
            right = "add " + right;
        if (! commands::parseChange (left) || ! commands::parseChange (right))
            continue;
        if (applySteps ({ left, right }) == ClauseResult::changed)
        {
            rememberLastChange (working, before);
            result.handled = true;
        }
        return true;
    }
    return qualityAfterQuality (working, before);
}

bool Cascade::qualityAfterQuality (const juce::String& working, const juce::var& before)
{
    // "darker more muffled", "less breathy cleaner tone": a second way of saying the same wish,
    // typed with no comma between. Read whole, neither half is understood; each half a quality
    // of its own is both. Anything else in either half (a word of no quality) keeps the refusal.
    const auto words = juce::StringArray::fromTokens (working.trim(), " ", "");
    for (int at = 1; at < words.size(); ++at)
    {
        const auto left = words.joinIntoString (" ", 0, at);
        const auto right = words.joinIntoString (" ", at);
        // "make the attack less bright": "less" ending the first half is the second half's
        // amount, and the part named before it is what the quality is said of ("less bright
        // attack"), no change of its own.
        if (const auto amount = lower (words[at - 1]); at >= 2 && (amount == "less" || amount == "more"))
        {
            juce::StringArray part;
            for (int i = 0; i < at - 1; ++i)
                if (const auto w = lower (words[i]); w != "make" && ! commands::vocabularyListHas (w, "small_words"))
                    part.add (w);
            const auto said = amount + " " + right + " " + part.joinIntoString (" ");
            if (const auto whole = commands::parseChange (said); ! part.isEmpty() && whole && whole->quality)
            {
                if (changeBy (said) == ClauseResult::changed)
                {
                    rememberLastChange (working, before);
                    result.handled = true;
                }
                return true;
            }
        }
        const auto first = commands::parseChange (left);
        const auto second = commands::parseChange (right);
        if (! first || ! second || ! (first->quality || second->quality))
            continue;
        // "Cut through the mix a bit more": a cut inside a quality's own words ("cut through the
        // mix") leaves its last word to read as a setting of its own (the reverb's mix).
        if (first->quality && cutsQualityWords (words, at, *first))
            continue;
        if (applySteps ({ left, right }) == ClauseResult::changed)
        {
            rememberLastChange (working, before);
            result.handled = true;
        }
        return true;
    }
    return false;
}

bool Cascade::valueWithChange (const juce::String& working, const juce::var& before)
{
    // "mono with glide", "hard clip with more drive": a value said alone, then "with" another
    // change, is both; read whole, the value would be lost to the change after it.
    const int at = lower (working).indexOf (" with ");
    if (at <= 0)
        return false;
    const auto left = working.substring (0, at).trim();
    const auto right = working.substring (at + 6).trim();
    const auto value = commands::parseChange (left);
    // Only a voice's playing mode: "saw with more detune" is the saw oscillator's detune.
    static const juce::StringArray modes { "mono", "legato", "poly" };
    if (! value || value->valueKind != commands::ValueKind::named || ! modes.contains (value->value)
        || value->target.isNotEmpty() || ! value->items.empty()
        || ! (commands::parseChange (right) || commands::parseChange ("add " + right)))
        return false;
    if (applySteps ({ left, right }) == ClauseResult::changed)
    {
        rememberLastChange (working, before);
        result.handled = true;
    }
    return true;
}

bool Cascade::movedToward (const juce::String& working, const juce::String& named)
{
    // "Make it sound like a fiddle, more scratchy": the kind is said in one part, and the other
    // parts are changes of this sound that go on toward it. The kind is the part's own likeness
    // ("like a baroque violin"), which names it more closely than the one word found in it.
    juce::String kind = named;
    juce::StringArray rest;
    for (auto part : juce::StringArray::fromTokens (working, ",", ""))
    {
        part = part.trim();
        if (part.isEmpty())
            continue;
        // "Kinda like a baroque violin", "pew pew like blasters": the likeness may come after
        // words of the musician's own; from "like" on, the part names the kind.
        const auto words = commands::tokenize (part);
        const auto from = words.indexOf ("like");
        const auto likeness = from > 0 ? juce::StringArray (words.begin() + from, words.size() - from).joinIntoString (" ") : part;
        if (const auto liked = likenedSound (likeness); liked.isNotEmpty())
        {
            kind = liked;
            // "Slower attack like a pad": the words before the likeness are a change of this
            // sound, which the musician asks for whatever the kind brings.
            // A bare "more" ("more like a rhodes") asks for the likeness itself.
            const auto head = from > 0 ? juce::StringArray (words.begin(), from).joinIntoString (" ") : juce::String();
            if (const auto asked = from > 0 ? commands::parseChange (head) : std::nullopt;
                asked && (asked->target.isNotEmpty() || asked->setting.isNotEmpty()))
                rest.add (head);
        }
        else if (! commands::tokenize (part).joinIntoString (" ").contains (named))
        {
            // A part not read as a change leaves the request to the reply for the kind.
            if (! commands::parseChange (part))
                return false;
            rest.add (part);
        }
    }
    juce::StringArray toward;
    otherSoundSentence (kind, &toward);
    // "Brighter, more like a trumpet" on a pad: no moves lead this sound toward the kind, yet the
    // change said first is clear, and is made; the likeness only says which way it leans. A
    // request that opens with the likeness ("like a baroque violin, sweeter") asks for the
    // other sound first, and is answered as one.
    if (toward.isEmpty() && (rest.isEmpty() || likenedSound (working).isNotEmpty()))
        return false;
    // A tom asked to be a bongo: its own moves get there, and are made.
    toward.addArray (rest);
    const auto before = host->patch();
    if (applySteps (toward) != ClauseResult::changed)
        return false;
    rememberLastChange (working, before);
    result.handled = true;
    return true;
}

void Cascade::suggest (const juce::String& working)
{
    bool layered = false;
    if (const auto other = comparedSound (working, &layered); other.isNotEmpty())
    {
        if (! layered && movedToward (working, other))
            return;
        if (const auto sentence = otherSoundSentence (other, nullptr, layered); sentence.isNotEmpty())
            return refuse (sentence);
    }
    juce::StringArray list;
    if (index != nullptr)
    {
        float score = 0.0f, margin = 0.0f;
        const auto part = nearestEntry (*index, working, score, margin);
        if (part.isNotEmpty() && score >= 0.72f && margin >= 0.02f)
            list.add ("\"add " + lower (partLabel (part)) + "\"");
    }
    for (const auto& d : host->directions())
        if (list.size() < 4)
            list.add (lower (index != nullptr ? index->phraseFor (d.name) : d.name.replaceCharacter ('_', ' ')));
    for (const char* example : { "add reverb", "cutoff 800 Hz", "faster attack", "add an LFO on the cutoff" })
        if (list.size() < 4 && patchTakes (example))
            list.add ("\"" + juce::String (example) + "\"");
    refuse ("Not a change MARLIN can make. Try: " + list.joinIntoString (", ") + ".");
}

//==============================================================================
bool Cascade::followUp (const juce::String& request)
{
    if (lastLoadCount != host->loadCount() || lastRequest.isEmpty())
        return false;
    const auto before = host->patch();
    auto found = commands::parseFollowUp (request, lastChange, lastModule, before);
    if (! found.change && ! found.isFollowUp && commands::sameWayAgain (request, lastRequest))
        found.repeatLast = true;

    if (found.subtler)
        return subtler();

    // "Bigger" after "add reverb" is the reverb's size, not a fatter sound.
    if (! found.change && ! found.isFollowUp && ! found.repeatLast)
        if (const auto said = commands::saidOfPart (request, lastModule, before); said.isNotEmpty())
        {
            pendingChange.reset();
            const auto clause = changeBy (said);
            if (clause == ClauseResult::changed)
            {
                rememberLastChange (said, before);
                result.handled = true;
                return true;
            }
            if (clause == ClauseResult::answered)
                return true;
            result = {};
        }

    // "Less" or "too much" after a knob turned by its name: half the turn back.
    if ((found.change || found.isFollowUp) && ! found.repeatLast && lastKnob && ! lastChange)
    {
        const auto kept = *lastKnob;
        if (knobBack (kept) == ClauseResult::changed)
        {
            pendingKnob = kept;
            rememberLastChange (lastRequest, before);
            result.handled = true;
        }
        return true;
    }

    if (! (lastOwnLevel && ! lastChange))
        if (const auto back = stepBack (request, found.tooMuch))
            return *back;

    if (found.change)
    {
        std::optional<commands::Change> change = found.change;
        if (lastChange)
            change = reversedQuality (*found.change, *lastChange);
        if (! change)
        {
            // No opposite quality to run ("less" after "more aggressive"): half of the last
            // change taken back is the "less" of it.
            if (const auto back = stepBack (request, true))
                return *back;
            refuse (noOppositeSentence);
            return true;
        }
        pendingChange.reset();
        const auto lastPaths = lastChangePaths;
        const bool reversed = lastChange && lastChange->quality && change->quality && change->target != lastChange->target;
        if (runChange (*change) == ClauseResult::changed)
        {
            // "Bit less" after "more movement": when the opposite quality reaches settings the
            // change before left alone, it is no taking back; half of that change is.
            if (reversed && movesOthers (host->lastCommand().changedPaths, lastPaths) && host->undo())
            {
                result = {};
                // The undo leaves the patch as the change before left it, at the history's own
                // count of steps.
                const auto keptPosition = lastChangePosition;
                if (toJsonText (host->patch()) == lastChangeAfter)
                    lastChangePosition = host->historyPosition();
                if (const auto back = stepBack (request, true))
                    return *back;
                lastChangePosition = keptPosition;
                host->redo();
            }
            rememberLastChange (lastRequest, before);
            result.handled = true;
        }
        else if (reversed)
        {
            // The opposite finds nothing to do ("less" after "more movement" on a sound the
            // opposite calls steady): the change just made can still go halfway back.
            const auto refused = result;
            result = {};
            if (const auto back = stepBack (request, true))
                return *back;
            result = refused;
        }
        return true;
    }

    if (found.repeatLast)
    {
        pendingChange.reset();
        const auto again = lastRequest;
        const auto clause = changeBy (again);
        if (clause == ClauseResult::changed)
        {
            rememberLastChange (again, before);
            result.handled = true;
            return true;
        }
        return clause == ClauseResult::answered;
    }

    // "less" or "too much" after "less bell": half a step back the other way.
    if (found.isFollowUp && lastOwnLevel && ! lastChange)
    {
        const auto id = lastOwnLevel->items.empty() ? juce::String() : lastOwnLevel->items.front().text.replaceCharacter (' ', '_');
        const auto ref = commands::findModule (before, id);
        if (! ref.isValid())
            return false;
        auto back = *lastOwnLevel;
        back.kind = back.kind == commands::ChangeKind::more ? commands::ChangeKind::less : commands::ChangeKind::more;
        back.strength = 0.5;
        const auto kept = *lastOwnLevel;
        pendingChange.reset();
        if (ownLevelStep (back, ref, lastOwnLevelByKnob) == ClauseResult::changed)
        {
            pendingOwnLevel = kept;
            rememberLastChange (lastRequest, before);
            result.handled = true;
        }
        return true;
    }
    return false;
}

bool Cascade::subtler()
{
    if (severalChanges)
    {
        refuse (severalChangesSentence);
        return true;
    }
    if (! lastChange)
    {
        refuse (nothingSubtleSentence);
        return true;
    }
    // Undo must take back this pipeline's own last change, not whatever the newest step is.
    if (host->historyPosition() != lastChangePosition || toJsonText (host->patch()) != lastChangeAfter)
    {
        refuse (movedSinceSentence);
        return true;
    }
    if (! host->undo())
    {
        refuse (nothingSubtleSentence);
        return true;
    }
    auto weaker = *lastChange;
    weaker.strength *= 0.5;
    const auto before = host->patch();
    pendingChange.reset();
    if (runChange (weaker) == ClauseResult::changed)
    {
        rememberLastChange (lastRequest, before);
        result.handled = true;
    }
    else
    {
        host->redo();
    }
    return true;
}

//==============================================================================
juce::String Cascade::ownMovesExample()
{
    juce::StringArray moves;
    for (const auto& d : host->directions())
        if (moves.size() < 3)
            moves.add ("\"" + lower (index != nullptr ? index->phraseFor (d.name) : d.name.replaceCharacter ('_', ' ')) + "\"");
    for (const char* plain : { "brighter", "shorter", "add reverb", "darker", "longer" })
        if (moves.size() < 3 && ! moves.contains ("\"" + juce::String (plain) + "\"") && patchTakes (plain))
            moves.add ("\"" + juce::String (plain) + "\"");
    return moves.isEmpty() ? juce::String ("like \"brighter\", \"shorter\" or \"add reverb\"")
                           : "like " + moves.joinIntoString (", ", 0, moves.size() - 1) + (moves.size() > 1 ? " or " : "")
                                 + moves[moves.size() - 1];
}

bool Cascade::patchTakes (const juce::String& request)
{
    const auto asked = commands::parseChange (request);
    const auto document = host->patch();
    // A knob or part called by its own name, or the rotary by a player's name for it, is read
    // by this pipeline before the parser: the dispatcher alone would not know it.
    if (! asked || callsOwnName (document, commands::tokenize (request)) || callsItsRotary (document, request))
        return true;
    // Whether it changes anything, not whether it is heard enough: no render is needed for that.
    auto services = changes::dispatcherServices();
    services.checkQuality = nullptr;
    services.measureLevel = nullptr;
    const auto tried = changes::dispatchChange (document, *asked, services);
    return ! tried.refused() && tried.patch.isObject() && toJsonText (tried.patch) != toJsonText (document);
}

juce::String Cascade::kindSentence (const juce::String& kind, const juce::String& said)
{
    // Only where the bank holds another sound of the kind does New sound have one to find.
    const auto other = otherSoundSentence (kind);
    if (other.isNotEmpty() && ! other.startsWithChar ('"'))
        return other;
    // "Like a nylon string guitar" on a steel-string one: the likeness says which guitar, and the
    // bank's sound that all its words name, by its own name or a name it goes by, is that one,
    // though this sound is a guitar too.
    if (said.isNotEmpty() && said != kind && index != nullptr)
    {
        const auto playing = lower (host->soundName()).upToLastOccurrenceOf (".json", false, false);
        juce::StringArray named;
        for (const auto& sound : index->sounds)
        {
            if (lower (sound.resource).upToLastOccurrenceOf (".json", false, false) == playing)
                continue;
            juce::StringArray own;
            for (const auto& w : splitSearchWords (sound.name + " " + sound.aliases.joinIntoString (" ")))
                own.add (singular (w));
            const auto words = splitSearchWords (said);
            if (! words.isEmpty()
                && std::all_of (words.begin(), words.end(), [&own] (const juce::String& w) { return own.contains (singular (w)); }))
                named.add (sound.name);
        }
        if (! named.isEmpty() && named.size() <= 2)
            return "\"" + said + "\" is another sound, not a change to this one. Look for " + named.joinIntoString (" or ")
                   + " in New sound, or say what to change here, " + ownMovesExample() + ".";
    }
    // "More like the classic 808 cowbell" on a cowbell tagged 808: this sound is one already, and
    // the bank's other 808s are no closer to it; what brings it closer is a change of this one.
    const auto tags = host->patch().getProperty ("bank", {}).getProperty ("tags", {});
    if (tags.isArray())
        for (const auto& tag : *tags.getArray())
            if (lower (tag.toString()) == kind)
                return "\"" + kind + "\" is what this sound already is: to bring it closer to the one you mean, say what to "
                       "change, " + ownMovesExample() + ".";
    // "Like a marimba" on a vibraphone: the bank's sound named for the kind is the one to look
    // for. A sound only tagged with it may be another instrument (an 808 clap for an 808 kick).
    juce::StringArray bankSounds;
    if (index != nullptr)
    {
        const auto playing = lower (host->soundName()).upToLastOccurrenceOf (".json", false, false);
        for (const auto& sound : index->sounds)
        {
            juce::StringArray own;
            for (const auto& w : splitSearchWords (sound.name))
                own.add (singular (w));
            bool all = own.size() > 0 && lower (sound.resource).upToLastOccurrenceOf (".json", false, false) != playing;
            for (const auto& w : splitSearchWords (kind))
                all = all && own.contains (singular (w));
            if (all && bankSounds.size() < 2)
                bankSounds.add (sound.name);
        }
    }
    return "\"" + kind + "\" names a kind of sound, not a change to this one. Look for "
           + (bankSounds.isEmpty() ? juce::String ("one") : bankSounds.joinIntoString (" or ")) + " in New sound, or say what to "
           "change here, " + ownMovesExample() + ".";
}

bool Cascade::isSoundKind (const juce::String& working)
{
    const auto kinds = languageData().getProperty ("sound_kinds", {});
    auto words = commands::tokenize (working);
    const int allWords = words.size();

    std::vector<juce::StringArray> openers;
    for (const auto& p : textsOf (kinds.getProperty ("openers", {})))
        openers.push_back (commands::tokenize (p));
    for (bool removed = true; removed;)
    {
        removed = false;
        for (const auto& phrase : openers)
            if (phrase.size() < words.size() && beginsWith (words, phrase))
            {
                words.removeRange (0, phrase.size());
                removed = true;
                break;
            }
    }

    juce::StringArray names;
    for (const auto& n : textsOf (kinds.getProperty ("names", {})))
        names.add (commands::tokenize (n).joinIntoString (" "));
    const auto rest = words.joinIntoString (" ");
    if (rest.isNotEmpty() && names.contains (rest))
    {
        if (commands::parseChange (working))
            return false;
        refuse (kindSentence (rest));
        return true;
    }

    if (allWords <= 3)
        return false;
    const auto all = commands::tokenize (working);
    const auto notKinds = textsOf (kinds.getProperty ("not_kinds", {}));
    const auto amounts = textsOf (kinds.getProperty ("amounts", {}));
    const auto describing = textsOf (kinds.getProperty ("describing", {}));
    const bool comma = working.containsChar (',');
    for (int i = 0; i < all.size(); ++i)
    {
        // A name of two words ("pan flute") is read whole: its first word may also be a setting.
        const auto pair = i + 1 < all.size() ? all[i] + " " + all[i + 1] : juce::String();
        const auto word = pair.isNotEmpty() && names.contains (pair) ? pair : all[i];
        if (! names.contains (word) || notKinds.contains (word))
            continue;
        // "softer pluck, fingers not a pick": a quality said of the kind is a change of this sound.
        const auto said = i > 0 ? commands::parseChange (all[i - 1]) : std::nullopt;
        bool kind = i < 4 && comma && ! (said && said->quality) && ! isChangeClause (working, word);
        int describedAt = -1;
        for (int back = i - 1; ! kind && back >= 0 && back >= i - 4; --back)
        {
            if (amounts.contains (all[back]))
                break;
            kind = describing.contains (all[back]);
            describedAt = back;
        }
        // "Add a pitch drop like an 808": an addition asked for, and the kind of sound it is like.
        if (kind && describedAt > 0 && all[describedAt] == "like")
            if (const auto asked = commands::parseChange (juce::StringArray (all.begin(), describedAt).joinIntoString (" "));
                asked && asked->kind == commands::ChangeKind::add && ! asked->quality)
                return false;
        // "like a boys choir": a quality whose own words hold the kind's name is a change of
        // this sound, higher voices, not a sound to look for.
        if (kind)
            if (const auto asked = commands::parseChange (working);
                asked && asked->quality && commands::tokenize (asked->words).contains (word))
                return false;
        if (kind)
        {
            // A kind named by itself ("like a steel string") is answered as a kind; one the
            // likeness says more of ("like a baroque violin") is a direction for this sound.
            if (const auto liked = likenedSound (working); liked == word || ! movedToward (working, word))
                refuse (kindSentence (word, liked));
            return true;
        }
    }
    return false;
}

juce::String Cascade::likenedSound (const juce::String& working) const
{
    const auto kinds = languageData().getProperty ("sound_kinds", {});
    // Split at spaces only, so that the sound is quoted as typed ("70s", "b-3"). What follows a
    // comma ("like a fiddle, more scratchy") is another part of the request, not the sound's name.
    auto words = juce::StringArray::fromTokens (lower (working).upToFirstOccurrenceOf (",", false, false)
                                                    .removeCharacters ("\"?!.;:"), " ", "");
    words.removeEmptyStrings();
    int opener = 0;
    bool needsEnd = false;
    for (const auto* list : { "likeness", "likeness_with_end" })
        for (const auto& p : textsOf (kinds.getProperty (list, {})))
            if (const auto phrase = commands::tokenize (p); phrase.size() > opener && phrase.size() < words.size() && beginsWith (words, phrase))
            {
                opener = phrase.size();
                needsEnd = juce::String (list) != "likeness";
            }
    if (opener <= 0)
        return {};
    auto named = withoutArticles ({ words.begin() + opener, words.size() - opener });
    bool ended = false;
    for (const auto& p : textsOf (kinds.getProperty ("likeness_ends", {})))
        if (const auto end = commands::tokenize (p); end.size() < named.size()
                                                     && juce::StringArray (named.begin() + named.size() - end.size(), end.size()) == end)
        {
            named.removeRange (named.size() - end.size(), end.size());
            ended = true;
            break;
        }
    // "More of a bite" is more bite: "more of a" names a sound only with the words that say so.
    if (needsEnd && ! ended)
        return {};
    return named.joinIntoString (" ");
}

bool Cascade::isSampleOfAnotherSound (const juce::String& working)
{
    // "Make it sound like a real celesta sample": the words after the likeness also read as a
    // sample player to add, but MARLIN plays no recorded instruments, and an empty player is no
    // step toward one. The instrument is answered as another sound.
    auto named = likenedSound (working);
    // "Sound like it has a sample" is a change said as a likeness, not another sound.
    const auto kinds = languageData().getProperty ("sound_kinds", {});
    auto words = juce::StringArray::fromTokens (named, " ", "");
    if (words.size() < 2 || ! textsOf (kinds.getProperty ("recorded", {})).contains (words[words.size() - 1])
        || textsOf (kinds.getProperty ("not_sounds", {})).contains (words[0]) || commands::parseChange (working))
        return false;
    auto asked = commands::parseChange (named);
    if (! asked)
        asked = commands::parseChange ("add " + named);
    if (! asked || asked->kind != commands::ChangeKind::add || asked->quality)
        return false;
    words.remove (words.size() - 1);
    named = words.joinIntoString (" ");
    auto sentence = otherSoundSentence (named);
    // A celesta sample asked of bells tagged celesta: this sound is that instrument already.
    const auto instrument = words[words.size() - 1];
    if (textsOf (host->patch().getProperty ("bank", {}).getProperty ("tags", {})).contains (instrument))
        sentence = "This sound is a " + instrument + " already: to bring it closer to the one you mean, say what to change, "
                   + ownMovesExample() + ".";
    if (sentence.isEmpty())
        sentence = "\"" + named + "\" is another sound, not a change to this one: say what to change here, " + ownMovesExample() + ".";
    refuse ("MARLIN has no recorded instruments to load, so there is no " + named + " sample. " + sentence);
    return true;
}

juce::String Cascade::comparedSound (const juce::String& working, bool* laidWith) const
{
    const auto kinds = languageData().getProperty ("sound_kinds", {});
    if (const auto liked = likenedSound (working); liked.isNotEmpty())
        return liked;
    auto words = juce::StringArray::fromTokens (lower (working).removeCharacters ("\"?!.,;:"), " ", "");
    words.removeEmptyStrings();

    // "add a snare underneath", "add percussion": a sound laid with this one.
    const auto layered = kinds.getProperty ("layered", {});
    int adding = 0;
    for (const auto& p : textsOf (layered.getProperty ("openers", {})))
        if (const auto phrase = commands::tokenize (p); phrase.size() > adding && phrase.size() < words.size() && beginsWith (words, phrase))
            adding = phrase.size();
    if (adding == 0)
        return {};
    if (laidWith != nullptr)
        *laidWith = true;
    juce::StringArray rest (words.begin() + adding, words.size() - adding);
    for (const auto& p : textsOf (layered.getProperty ("ends", {})))
    {
        const auto end = commands::tokenize (p);
        if (end.size() < rest.size() && rest.joinIntoString (" ").endsWith (" " + end.joinIntoString (" ")))
            return withoutArticles ({ rest.begin(), rest.size() - end.size() }).joinIntoString (" ");
    }
    rest = withoutArticles (rest);
    const auto named = rest.joinIntoString (" ");
    for (const auto& n : textsOf (kinds.getProperty ("names", {})))
        if (commands::tokenize (n).joinIntoString (" ") == named)
            return named;
    return {};
}

juce::String Cascade::otherSoundSentence (const juce::String& named, juce::StringArray* toward, bool layered)
{
    if (index == nullptr || index->sounds.empty() || named.isEmpty())
        return {};
    juce::StringArray asked;
    for (const auto& w : splitSearchWords (named))
        asked.add (singular (w));
    if (asked.isEmpty())
        return {};

    // Sounds of that kind: the last word names the kind ("909 hat", "horn section"), the words
    // before it pick among them. The sound playing now is no other sound.
    const auto playing = lower (host->soundName()).upToLastOccurrenceOf (".json", false, false);
    // Of sounds that match as well, those of this sound's family come first: "add percussion" on
    // an organ is the organ's percussion.
    const auto family = lower (host->patch().getProperty ("bank", {}).getProperty ("family", {}).toString());
    // Tags as written, so that a tag of two words ("string machine") is one.
    const auto tagsOf = [] (const juce::var& list)
    {
        juce::StringArray tags;
        for (const auto& t : textsOf (list))
            tags.add (lower (t));
        return tags;
    };
    const auto playingTags = tagsOf (host->patch().getProperty ("bank", {}).getProperty ("tags", {}));

    // A kind this patch can be brought closer to ("909 hat" on a hat, "trumpet" on a horn): the
    // moves that go that way are offered rather than any of the patch's own directions.
    // An entry is for a family of sounds ("drums") or for sounds tagged so ("vibraphone", "reed").
    const auto isForThisSound = [&] (const juce::var& k)
    {
        for (const auto& f : textsOf (k.getProperty ("for", {})))
            if (lower (f) == family || playingTags.contains (lower (f)))
                return true;
        return false;
    };
    // Of the entries naming the kind, the one for this sound comes first: a xylophone is brighter
    // and shorter than a marimba, while a vibraphone goes toward both by the same moves.
    juce::var kind;
    const auto kinds = languageData().getProperty ("sound_kinds", {}).getProperty ("closer", {}).getProperty ("kinds", {});
    if (const auto* list = kinds.getArray())
        for (const auto& k : *list)
            for (const auto& n : textsOf (k.getProperty ("names", {})))
                if (const auto name = commands::tokenize (n).joinIntoString (" ");
                    (kind.isVoid() || (! isForThisSound (kind) && isForThisSound (k)))
                    && (named == name || named.endsWith (" " + name) || named.startsWith (name + " ")))
                    kind = k;
    const auto kindFamily = lower (kind.getProperty ("tag", {}).toString());
    // The character of the kind ("bright", "fanfare" for a trumpet): a bank sound is named only when
    // it has more of it than the sound playing now, so that a dark, slow horn is never offered
    // to a bright brass section asked to sound like trumpets.
    juce::StringArray character;
    for (const auto& w : textsOf (kind.getProperty ("like", {})))
        character.add (singular (lower (w)));
    juce::StringArray found;
    double bestScore = 0.0;
    const auto wordsOf = [] (const SoundEntry& sound)
    {
        juce::StringArray own;
        for (const auto& w : splitSearchWords (sound.name + " " + sound.aliases.joinIntoString (" ") + " "
                                               + sound.tags.joinIntoString (" ")))
            own.addIfNotAlreadyThere (singular (w));
        return own;
    };
    const auto isPlaying = [&playing] (const SoundEntry& sound)
    {
        return lower (sound.resource).upToLastOccurrenceOf (".json", false, false) == playing
               || lower (sound.resource) == playing || lower (sound.name) == playing;
    };
    const auto closeness = [&] (const SoundEntry& sound)
    {
        const auto own = wordsOf (sound);
        double score = family.isNotEmpty() && own.contains (family) ? 0.5 : 0.0;
        for (const auto& w : asked)
            score += own.contains (w) ? 1.0 : 0.0;
        for (const auto& w : character)
            score += own.contains (w) ? 1.0 : 0.0;
        return score;
    };
    double playingScore = -1.0;
    if (! character.isEmpty())
        for (const auto& sound : index->sounds)
            if (isPlaying (sound))
                playingScore = closeness (sound);
    for (const auto& sound : index->sounds)
    {
        if (isPlaying (sound))
            continue;
        const auto own = wordsOf (sound);
        if (! own.contains (asked[asked.size() - 1])
            && ! (kindFamily.isNotEmpty() && (own.contains (kindFamily) || tagsOf (juce::var (sound.tags)).contains (kindFamily))))
            continue;
        const double score = closeness (sound);
        if (score <= playingScore)
            continue;
        if (score > bestScore)
        {
            bestScore = score;
            found.clear();
        }
        if (score == bestScore && found.size() < 2)
            found.add (sound.name);
    }
    // "An organ stab": a kind of sound said before the last word names the instrument the other
    // sound is played on. Where no sound of the last word's kind has it, the bank's sounds of
    // that instrument come first.
    if (bestScore < 2.0)
    {
        juce::StringArray played;
        const auto kindNames = textsOf (languageData().getProperty ("sound_kinds", {}).getProperty ("names", {}));
        for (int w = 0; w + 1 < asked.size() && played.isEmpty(); ++w)
            if (kindNames.contains (asked[w]))
                for (const auto& sound : index->sounds)
                    if (! isPlaying (sound) && wordsOf (sound).contains (asked[w]))
                        played.add (sound.name);
        played.sort (false); // the same two whatever order the bank was read in
        played.removeRange (2, played.size());
        played.addArray (found);
        found = played;
    }

    // The moves that go toward that kind, offered on a sound of a family its entry is for; where
    // the bank has no such sound and the entry says the moves are sure ("make"), they are made:
    // a tom tuned up and shortened toward a bongo.
    // "Layer a clap on it": this patch plays one sound, so the other one goes on a track of its own.
    if (layered)
        return "MARLIN plays one sound at a time: to layer \"" + named + "\" with this one, play it on a track of its own"
               + (found.isEmpty() ? juce::String (".") : ". Look for " + found.joinIntoString (" or ") + " in New sound.");
    // Only moves this patch can take are offered: "no glide" to a sound that never glides, or
    // "open the filter" to one with no filter, would be no step toward anything.
    juce::StringArray moves;
    if (isForThisSound (kind))
        for (const auto& m : textsOf (kind.getProperty ("moves", {})))
            if (moves.size() < 3 && patchTakes (m))
                moves.add ("\"" + m + "\"");
    if (! moves.isEmpty())
    {
        if (toward != nullptr && found.isEmpty() && (bool) kind.getProperty ("make", false))
            *toward = textsOf (kind.getProperty ("moves", {}));
        const auto say = "say " + moves.joinIntoString (", ", 0, moves.size() - 1) + (moves.size() > 1 ? " or " : "")
                         + moves[moves.size() - 1];
        if (! found.isEmpty())
            return "For \"" + named + "\", look for " + found.joinIntoString (" or ")
                   + " in New sound, or bring this one closer: " + say + ".";
        // "Like a solina" on a string machine: this sound is of that kind already.
        // "Like a 909 snare" on a snare: no other sound is needed, only the moves toward that one.
        if (const auto kindOf = lower (kind.getProperty ("kind_of", {}).toString()); kindOf.isNotEmpty() && playingTags.contains (kindOf))
            return "This sound is a " + kindOf + " already"
                   + (named == kindOf ? ": to bring it closer to the one you mean, " : ", as \"" + named + "\" is. To bring it closer, ")
                   + say + ".";
        return "The bank has no other sound like \"" + named + "\". To bring this one closer, " + say + ".";
    }
    const auto instead = ownMovesExample();
    if (! found.isEmpty())
        return "\"" + named + "\" is another sound, not a change to this one. Look for "
               + (found.size() > 2 ? found.joinIntoString (", ", 0, found.size() - 1) + " or " + found[found.size() - 1]
                                   : found.joinIntoString (" or "))
               + " in New sound, or say what to change here, " + instead + ".";
    // Nothing is claimed of this patch: a tom may well be tuned towards a bongo.
    return "The bank has no other sound like \"" + named + "\". To bring this one closer, say what to change, " + instead + ".";
}

bool Cascade::isBankSound (const juce::String& working)
{
    if (index == nullptr)
        return false;
    const auto text = lower (working.trim());
    for (const auto& sound : index->sounds)
    {
        bool alias = false;
        for (const auto& a : sound.aliases)
            alias = alias || lower (a) == text;
        if (lower (sound.name) == text || alias)
        {
            refuse ("\"" + sound.name + "\" is a sound of the bank, not a change to this one. Find it in New sound, or say "
                    "what to change here, " + ownMovesExample() + ".");
            return true;
        }
    }
    return false;
}

//==============================================================================
bool Cascade::runHistoryCommand (const juce::String& text)
{
    const auto joined = commands::tokenizeWithoutSmallWords (text).joinIntoString (" ");
    if (joined.isEmpty())
        return false;

    juce::String command;
    for (const char* name : { "undo", "redo", "reset", "next", "vary" })
    {
        for (const auto& phrase : textsOf (section ("history", name)))
            if (commands::tokenizeWithoutSmallWords (phrase).joinIntoString (" ") == joined)
            {
                command = name;
                break;
            }
        if (command.isNotEmpty())
            break;
    }
    if (command.isEmpty())
        return false;

    if (command == "undo")
    {
        if (host->undo())
        {
            result.answered = true;
            result.reply = "Undone. Say \"redo\" to do it again.";
            result.outcome = Outcome::done;
            result.reverted = true;
        }
        else
        {
            refuse ("Nothing to undo.");
        }
    }
    else if (command == "redo")
    {
        if (host->redo())
        {
            result.answered = true;
            result.reply = "Done again.";
            result.outcome = Outcome::done;
        }
        else
        {
            refuse ("Nothing to redo.");
        }
    }
    else if (command == "reset")
    {
        juce::String message;
        if (host->revertToLoaded (message))
        {
            result.answered = true;
            result.reply = "Back to the patch as loaded. Undo goes back to your changes.";
            result.outcome = Outcome::done;
            result.reverted = true;
        }
        else
        {
            refuse (message);
        }
    }
    else if (command == "next")
    {
        if (bankMatches.size() < 2)
        {
            refuse ("Patch it first: the other matches are then one request away.");
        }
        else
        {
            const int at = bankMatches.indexOf (host->soundName());
            const auto name = bankMatches[(at + 1) % bankMatches.size()];
            const SoundEntry* entry = nullptr;
            if (index != nullptr)
                for (const auto& sound : index->sounds)
                    if (sound.resource == name)
                    {
                        entry = &sound;
                        break;
                    }
            if (entry != nullptr)
            {
                if (! replaceConfirmed && host->isChangedSinceLoad())
                {
                    result.bankLine = entry->name + " from the bank";
                }
                else if (host->loadSound (name))
                {
                    result.answered = true;
                    result.reply = "From the bank: " + entry->name + ".";
                    result.outcome = Outcome::done;
                }
            }
        }
    }
    else
    {
        static thread_local juce::Random random;
        commands::Change vary;
        vary.kind = commands::ChangeKind::vary;
        vary.seed = random.nextInt();
        runChange (vary);
    }
    result.handled = true;
    result.historyCommand = true;
    return true;
}

//==============================================================================
void Cascade::rememberLastChange (const juce::String& request, const juce::var& before)
{
    lastRequest = request;
    followUpsOnLast = 0;
    lastChange = std::move (pendingChange);
    pendingChange.reset();
    lastOwnLevel = std::move (pendingOwnLevel);
    pendingOwnLevel.reset();
    lastOwnLevelByKnob = pendingOwnLevelByKnob;
    pendingOwnLevelByKnob = false;
    lastKnob = std::move (pendingKnob);
    pendingKnob.reset();
    lastLoadCount = host->loadCount();
    severalChanges = stepCount > 1;
    stepCount = 0;

    const auto after = host->patch();
    lastChangePosition = host->historyPosition();
    lastChangeAfter = toJsonText (after);
    lastChangeBefore = before;
    lastChangePaths = host->lastCommand().changedPaths;

    const auto added = addedModuleId (before, after, request);
    if (added.isNotEmpty())
    {
        lastModule = added;
        return;
    }
    for (const auto& path : host->lastCommand().changedPaths)
    {
        const auto candidate = path.startsWith ("mod.") ? path.substring (4).upToFirstOccurrenceOf (">", false, false)
                                                        : path.upToFirstOccurrenceOf (".", false, false);
        if (candidate.isNotEmpty())
        {
            lastModule = candidate;
            return;
        }
    }
}

void Cascade::finishReply (const juce::StringArray& corrections, const juce::String& corrected, const juce::var& before,
                           ClauseResult clause)
{
    if (clause == ClauseResult::changed)
        rememberLastChange (corrected, before);
    // A refusal stays a refusal; anything else understood after correction is shown as a notice.
    const bool refused = clause != ClauseResult::changed && result.answered && result.outcome == Outcome::refused;
    juce::StringArray quoted;
    for (const auto& c : corrections)
        quoted.add ("\"" + c + "\"");
    result.reply = ("Understood " + quoted.joinIntoString (", ") + ". " + result.reply).trim();
    result.answered = true;
    result.outcome = refused ? Outcome::refused : Outcome::notice;
    if (clause == ClauseResult::changed)
        result.handled = true;
}

//==============================================================================
ReplyKind classifyReply (const juce::String& reply, Outcome outcome)
{
    if (reply.isEmpty())
        return ReplyKind::none;
    if (reply == replies::tempoNotice || reply.startsWith ("Search model not installed"))
        return ReplyKind::notice;
    if (outcome == Outcome::refused)
        return ReplyKind::refusal;
    return (reply.startsWith ("Understood ") || outcome == Outcome::done) ? ReplyKind::done : ReplyKind::none;
}

juce::String addedModuleId (const juce::var& before, const juce::var& after, const juce::String& request)
{
    const auto earlier = commands::moduleIds (before);
    const auto words = commands::tokenizeWithoutSmallWords (request);
    juce::String first;
    for (const auto& ref : commands::allModules (after))
    {
        const auto id = ref.module.getProperty ("id", {}).toString();
        if (earlier.contains (id))
            continue;
        if (words.contains (ref.module.getProperty ("type", {}).toString()))
            return id;
        if (first.isEmpty())
            first = id;
    }
    return first;
}
} // namespace kt
