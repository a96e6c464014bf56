#include "assistant/commands/ClauseSplitter.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/commands/LanguageTables.h"
#include "assistant/commands/ParserSupport.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/RequestParsers.h"
#include "assistant/commands/Words.h"
#include "patch/ModuleDesc.h"
#include "patch/UnicodeText.h"

#include <cmath>
#include <set>

namespace kt::commands
{
namespace
{
juce::String withoutTrailing (juce::String word, const char* characters)
{
    while (word.isNotEmpty() && juce::String (characters).containsChar (word.getLastCharacter()))
        word = word.dropLastCharacters (1);
    return word;
}

// How a raw word is compared: lower case, without closing punctuation.
juce::String wordForm (const juce::String& raw)
{
    return withoutTrailing (toLowerCaseText (raw), ",;.!?");
}

juce::StringArray rawWordsOf (const juce::String& text)
{
    juce::StringArray out;
    for (const auto& w : juce::StringArray::fromTokens (text, " \t\n", ""))
        if (w.isNotEmpty())
            out.add (w);
    return out;
}

juce::StringArray spaceSplit (const juce::String& text)
{
    juce::StringArray out;
    for (const auto& w : juce::StringArray::fromTokens (text, " ", ""))
        if (w.isNotEmpty())
            out.add (w);
    return out;
}

std::set<juce::String> phraseTexts (const PhraseList& list, bool withAndOnly)
{
    std::set<juce::String> out;
    for (const auto& p : list)
        if (! withAndOnly || p.words.contains ("and"))
            out.insert (p.words.joinIntoString (" "));
    return out;
}

// Positions of "and" inside an idiom of more than two words that holds it.
std::vector<bool> protectedAnds (const juce::StringArray& forms)
{
    std::vector<bool> out ((size_t) forms.size(), false);
    auto* idioms = languageData().getProperty ("idioms", {}).getDynamicObject();
    if (idioms == nullptr)
        return out;
    for (const auto& m : idioms->getProperties())
    {
        auto name = m.name.toString();
        while (name.startsWithChar ('=') || name.startsWithChar ('@') || name.startsWithChar (' '))
            name = name.substring (1);
        const auto words = spaceSplit (name);
        if (words.size() <= 2 || ! words.contains ("and"))
            continue;
        for (int s = 0; s + words.size() <= forms.size(); ++s)
        {
            bool same = true;
            for (int k = 0; k < words.size() && same; ++k)
                same = forms[s + k] == words[k];
            if (same)
                for (int k = 0; k < words.size(); ++k)
                    if (words[k] == "and")
                        out[(size_t) (s + k)] = true;
        }
    }
    return out;
}

bool startsPair (const juce::String& w)
{
    const auto folded = foldAccents (w);
    return w == "between" || w == "swap" || w == "exchange" || folded == "entre" || folded == "echange"
           || w == "intervertis" || w == "inverse";
}

// Length of the longest clause break made of the word forms from i on; 0 when none.
int breakAt (const std::vector<juce::StringArray>& breaks, const juce::StringArray& forms, int i)
{
    int longest = 0;
    for (const auto& b : breaks)
    {
        if (b.isEmpty() || b.size() <= longest || i + b.size() > forms.size())
            continue;
        bool same = true;
        for (int k = 0; k < b.size() && same; ++k)
            same = forms[i + k] == b[k];
        if (same)
            longest = b.size();
    }
    return longest;
}

// "cutoff and resonance up" gives "cutoff up" and "resonance up"; "raise the cutoff and
// resonance" gives "raise the cutoff" and "raise the resonance".
void shareAcrossSettings (std::vector<Clause>& clauses)
{
    juce::StringArray settings;
    for (const auto& p : detail::languageTables().settingPhrases())
        if (! p.words.isEmpty())
            settings.addIfNotAlreadyThere (p.words.joinIntoString (" "));
    auto longestSetting = [&settings] (const juce::String& text, bool atEnd) {
        juce::String best;
        for (const auto& s : settings)
            if (s.length() > best.length() && (text == s || (atEnd ? text.endsWith (" " + s) : text.startsWith (s + " "))))
                best = s;
        return best;
    };
    for (size_t k = 1; k < clauses.size(); ++k)
    {
        const auto& joiner = clauses[k].joiner;
        if (joiner.isNotEmpty() && joiner != "and" && joiner != "et")
            continue;
        const auto previous = toLowerCaseText (clauses[k - 1].text);
        const auto current = toLowerCaseText (clauses[k].text);
        if (! settings.contains (previous) && settings.contains (current))
        {
            const auto s = longestSetting (previous, true);
            if (s.isNotEmpty() && s != previous)
                clauses[k].text = clauses[k - 1].text.dropLastCharacters (s.length()) + clauses[k].text;
        }
        else if (settings.contains (previous))
        {
            const auto s = longestSetting (current, false);
            if (s.isNotEmpty() && s != current)
                clauses[k - 1].text = clauses[k - 1].text + clauses[k].text.substring (s.length());
        }
    }
}

// "sweep slower, 8 bars", "faster attack, 50 ms": a length said alone after a change is how far
// that change goes, the value of the setting the clause before it names. Alone it would go to
// whatever setting takes such a length (an echo's division for bars) or to none.
bool joinLengthToItsChange (std::vector<Clause>& clauses)
{
    const auto units = languageData().getProperty ("units", {});
    const auto isLength = [&units] (const juce::String& text)
    {
        auto words = tokenize (text);
        if (words.size() == 3 && words[0] == "to")
            words.remove (0);
        if (words.size() != 2)
            return false;
        const bool counted = isNumberWord (words[0])
                             || detail::isNumberValue (detail::memberNamed (languageData().getProperty ("numbers", {}), words[0]));
        for (const char* unit : { "ms", "s", "bars" })
            if (const auto* list = units.getProperty (unit, {}).getArray(); counted && list != nullptr && list->contains (juce::var (words[1])))
                return true;
        return false;
    };
    // Only after a comparative of speed or length ("slower", "longer"): after "brighter" a length
    // is no amount of it.
    const auto timed = [] (const juce::String& text)
    {
        const auto words = tokenize (text);
        return findLongestPhrase (words, 0, words.size(), detail::sectionPhrases ("adjectives")).found();
    };
    bool joined = false;
    for (size_t k = clauses.size(); k-- > 1;)
    {
        if (! isLength (clauses[k].text) || ! timed (clauses[k - 1].text))
            continue;
        const auto value = clauses[k].text.startsWithIgnoreCase ("to ") ? clauses[k].text.substring (3) : clauses[k].text;
        clauses[k - 1].text = clauses[k - 1].text + " to " + value;
        clauses.erase (clauses.begin() + (std::ptrdiff_t) k);
        joined = true;
    }
    return joined;
}

// "faster and deeper vibrato" gives "faster vibrato" and "deeper vibrato": a word alone before
// "and" shares what the next clause's adjective is said of, when that clause is a change of
// something ("faster" alone would be the tempo). "Brighter and more reverb" keeps its two
// clauses: "more" is no adjective said of the reverb.
void shareOneWord (std::vector<Clause>& clauses)
{
    const auto namesSomething = [] (const Change& c) { return c.target.isNotEmpty() || c.setting.isNotEmpty() || ! c.items.empty(); };
    static const juce::StringArray amounts { "more", "less", "plus", "moins" };
    for (size_t k = 1; k < clauses.size(); ++k)
    {
        const auto& joiner = clauses[k].joiner;
        if (joiner != "and" && joiner != "et")
            continue;
        const auto previous = tokenize (clauses[k - 1].text);
        const auto current = tokenize (clauses[k].text);
        if (previous.size() != 1 || current.size() < 2 || amounts.contains (current[0]) || amounts.contains (previous[0]))
            continue;
        const auto next = parseChange (clauses[k].text);
        if (! next || (next->kind != ChangeKind::more && next->kind != ChangeKind::less) || ! namesSomething (*next))
            continue;
        const auto text = previous[0] + " " + current.joinIntoString (" ", 1);
        if (const auto shared = parseChange (text); shared && namesSomething (*shared))
            clauses[k - 1].text = text;
    }
}

// "it sounds cheap and synthy", "it's thin and dull": a word alone after "and" that reads as no
// change of its own is said of the sound as the clause before it is, by the same linking verb.
void shareTheLinkingVerb (std::vector<Clause>& clauses)
{
    static const juce::StringArray linking { "s", "is", "sounds", "feels", "seems" };
    for (size_t k = 1; k < clauses.size(); ++k)
    {
        const auto& joiner = clauses[k].joiner;
        if (joiner != "and" && joiner != "et")
            continue;
        const auto previous = tokenize (clauses[k - 1].text);
        const auto current = tokenize (clauses[k].text);
        const auto verb = std::find_if (previous.begin(), previous.end(), [] (const juce::String& w) { return linking.contains (w); });
        if (current.size() != 1 || verb == previous.end() || parseChange (clauses[k].text) || ! parseChange (clauses[k - 1].text))
            continue;
        if (const auto said = *verb + " " + current[0]; parseChange (said))
            clauses[k].text = said;
    }
}

// "brighter, just a bit", "more reverb, but only a little", "darker, a lot": an amount said alone
// after a change is how far that change goes, as "brighter just a bit" says it. Alone it would be a
// step of no change at all.
bool joinAmountToItsChange (std::vector<Clause>& clauses)
{
    const auto intensity = languageData().getProperty ("intensity", {});
    static const juce::StringArray around { "just", "only", "but", "a", "an" };
    const auto amountOnly = [&intensity] (const juce::String& text)
    {
        const auto words = tokenize (text);
        bool amount = false;
        for (const auto& w : words)
        {
            if (detail::isNumberValue (detail::memberNamed (intensity, w)))
                amount = true;
            else if (! around.contains (w))
                return false;
        }
        return amount;
    };
    bool joined = false;
    for (size_t k = clauses.size(); k-- > 1;)
    {
        if (! amountOnly (clauses[k].text) || amountOnly (clauses[k - 1].text))
            continue;
        // "but only" says how the amount is meant, which the amount alone says after the change.
        auto words = tokenize (clauses[k].text);
        words.removeString ("but");
        words.removeString ("only");
        clauses[k - 1].text = clauses[k - 1].text + " " + words.joinIntoString (" ");
        clauses.erase (clauses.begin() + (std::ptrdiff_t) k);
        joined = true;
    }
    return joined;
}

// "too loud, -4db", "quieter, 3 db": a figure in dB alone after a change of the level is how far
// that change goes ("too loud by 4 db"), not a second step that sets the level to the figure
// after the first one has already turned it down. A sign against the way ("louder, -3 db")
// leaves both as said.
bool joinLevelFigureToItsChange (std::vector<Clause>& clauses)
{
    bool joined = false;
    for (size_t k = clauses.size(); k-- > 1;)
    {
        auto words = tokenize (clauses[k].text);
        if (words.size() == 1 && words[0].endsWith ("db"))
            words = { words[0].dropLastCharacters (2), "db" };
        if (words.size() != 2 || words[1] != "db" || words[0].retainCharacters ("+-.0123456789") != words[0]
            || ! words[0].containsAnyOf ("0123456789"))
            continue;
        const double figure = words[0].getDoubleValue();
        const auto before = parseChange (clauses[k - 1].text);
        if (! before || ! before->quality || figure == 0.0)
            continue;
        const int way = before->target == "quieter" ? -1 : before->target == "louder" ? +1 : 0;
        const bool signedFigure = words[0].startsWithChar ('-') || words[0].startsWithChar ('+');
        if (way == 0 || (signedFigure && (figure < 0.0 ? -1 : +1) != way))
            continue;
        clauses[k - 1].text = clauses[k - 1].text + " by " + juce::String (std::abs (figure)) + " db";
        clauses.erase (clauses.begin() + (std::ptrdiff_t) k);
        joined = true;
    }
    return joined;
}

// "boost 2 khz": the EQ band's frequency, then more or less of that band.
// A clause that only thanks or fills ("thanks", "thank you", "now please"): no step of its own.
bool isCourtesyOnly (const juce::String& clauseText)
{
    const auto polite = languageData().getProperty ("polite", {}).getProperty ("openers", {});
    std::set<juce::String> politeWords;
    if (const auto* openers = polite.getArray())
        for (const auto& opener : *openers)
            for (const auto& w : tokenize (opener.toString()))
                politeWords.insert (w);
    const auto words = tokenizeWithoutSmallWords (clauseText);
    for (const auto& w : words)
        if (politeWords.count (w) == 0 && ! vocabularyListHas (w, "fillers"))
            return false;
    return true;
}

// "the 80s", "the early 90s", "the 2000s": a decade, which the words read as a number of seconds.
bool isDecade (const juce::StringArray& words, int from)
{
    if (from < words.size() && words[from] == "the")
        ++from;
    if (from < words.size() && (words[from] == "early" || words[from] == "late" || words[from] == "mid"))
        ++from;
    if (from + 2 != words.size() || words[from + 1] != "s")
        return false;
    const auto& year = words[from];
    return (year.length() == 2 || year.length() == 4) && year.containsOnly ("0123456789") && year.endsWithChar ('0');
}

bool isLikenessOnly (const juce::String& clauseText)
{
    if (const auto all = tokenize (clauseText); all.size() >= 3 && all[0] == "like" && isDecade (all, 1))
        return true;
    const auto words = tokenizeWithoutSmallWords (clauseText);
    return words.size() >= 2 && (words[0] == "like" || (words[0] == "as" && words[1] == "in")) && ! parseChange (clauseText);
}

std::vector<juce::String> eqAtSteps (const juce::String& text)
{
    const auto eqAt = languageData().getProperty ("eq_at", {});
    const auto words = tokenize (text);
    auto inList = [&eqAt] (const char* list, const juce::String& word) {
        if (const auto* a = eqAt.getProperty (list, {}).getArray())
            for (const auto& e : *a)
                if (e.toString() == word)
                    return true;
        return false;
    };
    if (words.isEmpty())
        return {};
    const int direction = inList ("up", words[0]) ? 1 : inList ("down", words[0]) ? -1 : 0;
    if (direction == 0)
        return {};
    double frequency = -1.0;
    bool frequencyRead = false;
    // "cut 4k by 3db": how far the band goes, when said in dB.
    juce::String amount;
    for (int i = 1; i < words.size(); ++i)
    {
        const auto& w = words[i];
        const auto next = words[i + 1];
        const auto figure = w.endsWith ("db") ? w.dropLastCharacters (2) : w;
        if (! frequencyRead && isNumberWord (w) && (next == "hz" || next == "hertz" || next == "k" || next == "khz"))
        {
            frequency = numberValue (w) * (next.startsWithChar ('k') ? 1000.0 : 1.0);
            frequencyRead = true;
            ++i;
        }
        else if (amount.isEmpty() && isNumberWord (figure) && (figure != w || next == "db" || next == "decibels"))
        {
            amount = juce::String (std::abs (numberValue (figure)));
            i += figure != w ? 0 : 1;
        }
        else if (! inList ("fillers", w))
        {
            return {};
        }
    }
    if (! (frequency >= 20.0 && frequency <= 20000.0))
        return {};
    const double lowBelow = eqAt.getProperty ("low_below", {});
    const double highAbove = eqAt.getProperty ("high_above", {});
    const juce::String band = frequency < lowBelow ? "low" : frequency <= highAbove ? "mid" : "high";
    return { "eq " + band + " freq " + juce::String (juce::roundToInt (frequency)) + " hz",
             (direction > 0 ? "more " : "less ") + band + "s" + (amount.isNotEmpty() ? " by " + amount + " db" : juce::String()) };
}

// "sine lfo on the cutoff": add the LFO on the target, then give it the shape.
std::vector<juce::String> lfoShapeSteps (const juce::String& text)
{
    const auto padded = " " + toLowerCaseText (text).trim() + " ";
    for (const char* verb : { " shape ", " make ", " turn ", " set ", " change ", " switch " })
        if (padded.contains (verb))
            return {};
    // The shape is said before the target: in "lfo on the saw's pitch" the saw is an oscillator
    // (and the split would give back the same addition for ever).
    const int at = juce::jmax (padded.lastIndexOf (" to "), padded.lastIndexOf (" on "));
    const auto before = padded.substring (0, juce::jmax (0, at) + 1);
    juce::String name, key;
    if (auto* shapes = languageData().getProperty ("lfo_shapes", {}).getDynamicObject())
        for (const auto& m : shapes->getProperties())
        {
            const auto candidate = m.name.toString();
            if (candidate != "about" && candidate.length() > name.length() && before.contains (" " + candidate + " "))
            {
                name = candidate;
                key = m.value.toString();
            }
        }
    const bool namesLfo = padded.contains (" lfo ");
    if (name.isEmpty() || at < 0 || (key != "sample and hold" && ! namesLfo) || (name == "random" && ! namesLfo))
        return {};
    const auto target = padded.substring (at + 4).trim();
    if (target.isEmpty() || ! parseChange ("add lfo on " + target))
        return {};
    return { "add lfo on " + target, "make {last} " + key };
}

juce::String longestVerbStarting (const juce::String& t)
{
    juce::String best;
    const auto verbs = languageData().getProperty ("verbs", {});
    for (const char* group : { "remove", "add", "more", "less" })
        if (const auto* list = verbs.getProperty (group, {}).getArray())
            for (const auto& v : *list)
            {
                const auto verb = v.toString();
                if (verb.isNotEmpty() && verb.length() > best.length() && (t + " ").startsWith (verb + " "))
                    best = verb;
            }
    return best;
}

// The first `end` words, when they are a plain addition of a part ("add a delay", "add another
// osc"): that part's entry, with the words joined in `text`; void otherwise.
juce::var plainAddition (const juce::StringArray& words, int end, juce::String& text)
{
    juce::StringArray left;
    for (int i = 0; i < end; ++i)
        left.add (words[i]);
    text = left.joinIntoString (" ");
    const auto change = parseChange (text);
    const auto added = addedPart (text);
    if (! change || change->kind != ChangeKind::add || change->setting.isNotEmpty() || ! added.isObject())
        return {};
    return added;
}

// "add delay 1/4", "add reverb 30%": a value said right after an addition sets the added module's
// main setting, as "with 1/4 time" would: a note length its division, a percent its mix. Returns
// that setting's step (and leaves the addition alone in `t`), or nothing when the words end in no
// such value or the module has no such setting.
juce::String addedValueStep (juce::String& t)
{
    const auto words = tokenize (t);
    int end = words.size();
    juce::String value, setting;
    const bool marked = end >= 2 && detail::memberNamed (languageData().getProperty ("division_marks", {}), words[end - 1]).isString();
    if (marked && isFractionWord (words[end - 2]))
    {
        value = words[end - 2] + " " + words[end - 1];
        setting = "division";
        end -= 2;
    }
    else if (end >= 1 && isFractionWord (words[end - 1]))
    {
        value = words[end - 1];
        setting = "division";
        end -= 1;
    }
    else if (end >= 2 && words[end - 1] == "percent" && isNumberWord (words[end - 2]))
    {
        value = words[end - 2] + " percent";
        setting = "mix";
        end -= 2;
    }
    else if (end >= 2 && isNumberWord (words[end - 2])
             && (words[end - 1] == "hz" || words[end - 1] == "hertz" || words[end - 1] == "k" || words[end - 1] == "khz"))
    {
        // "add a lowpass at 3k": a frequency is where the added filter's cutoff sits. "Put the
        // filter at 1.2k" names the filter already there: that one is set.
        for (int i = 0; i < end - 2; ++i)
            if (words[i] == "the" || words[i] == "my" || words[i] == "its")
                return {};
        const double hz = numberValue (words[end - 2]) * (words[end - 1].startsWithChar ('k') ? 1000.0 : 1.0);
        value = juce::String (juce::roundToInt (hz)) + " hz";
        setting = "cutoff";
        end -= 2;
        if (end >= 1 && (words[end - 1] == "at" || words[end - 1] == "around"))
            --end;
    }
    if (value.isEmpty() || end < 2)
        return {};
    // "put the delay on 1/8", "set the delay to 1/4": the value is what the part is set to, said
    // after "on" or "to", no addition with a value of its own. Put somewhere first ("add an lfo
    // on the vowel at 1/8"), the value is the added part's.
    if (const auto* onto = languageData().getProperty ("places", {}).getProperty ("on", {}).getArray();
        onto != nullptr && onto->contains (juce::var (words[end - 1]))
        && ! findLongestPhrase (words, 0, end - 1, detail::sectionPhrases ("places")).found())
        return {};
    juce::String leftText;
    const auto added = plainAddition (words, end, leftText);
    if (! added.isObject())
        return {};
    const int side = added.getProperty ("domain", {}).toString() == "fx" ? 1 : 0;
    const auto* desc = findModuleDesc (added.getProperty ("type", {}).toString(), side);
    if (desc == nullptr || desc->paramIndex (setting) < 0)
        return {};
    t = leftText;
    return setting + " " + value + " of {last}";
}

// "add an osc a fifth up", "add a saw 7 semitones down", "add a sine an octave below": a pitch
// said after a source being added is where the added source plays, as "semi 7" said of it would
// set it, not a retuning of the sources already there. Returns that step (and leaves the addition
// alone in `t`), or nothing when the words end in no such pitch or the source has no such setting.
juce::String addedPitchStep (juce::String& t)
{
    const auto raw = rawWordsOf (t);
    juce::StringArray words;
    for (const auto& w : raw)
        words.add (wordForm (w));
    const auto pitch = languageData().getProperty ("pitch_said", {});
    const auto units = languageData().getProperty ("units", {});
    const auto listed = [] (const juce::var& list, const juce::String& w)
    { return list.isArray() && list.getArray()->contains (juce::var (w)); };
    const auto wayOf = [&] (int i)
    { return i < 0 ? 0 : listed (pitch.getProperty ("up", {}), words[i]) ? 1 : listed (pitch.getProperty ("down", {}), words[i]) ? -1 : 0; };

    int end = words.size();
    int way = wayOf (end - 1);
    if (way != 0)
        --end;
    if (end < 1)
        return {};
    const auto interval = detail::memberNamed (pitch.getProperty ("scale", {}), words[end - 1]);
    const bool octaves = listed (units.getProperty ("oct", {}), words[end - 1]);
    if (! octaves && ! listed (units.getProperty ("st", {}), words[end - 1]) && ! detail::isNumberValue (interval))
        return {};
    const double size = detail::isNumberValue (interval) ? (double) interval : 1.0;
    --end;
    double count = 1.0;
    bool signedCount = false;
    const auto spokenNumber = end >= 1 ? detail::memberNamed (languageData().getProperty ("numbers", {}), words[end - 1]) : juce::var();
    if (end >= 1 && isNumberWord (words[end - 1]))
    {
        count = numberValue (words[end - 1]);
        signedCount = words[end - 1].startsWithChar ('+') || words[end - 1].startsWithChar ('-');
        --end;
    }
    else if (detail::isNumberValue (spokenNumber))
    {
        count = (double) spokenNumber;
        --end;
    }
    else if (end >= 1 && (words[end - 1] == "a" || words[end - 1] == "an"))
    {
        --end;
    }
    if (way == 0)
    {
        way = wayOf (end - 1);
        if (way != 0)
            --end;
    }
    const double offset = (way != 0 ? way : 1) * count * size;
    if ((way == 0 && ! signedCount) || (way != 0 && signedCount) || end < 2 || offset != std::round (offset))
        return {};

    // "Put the sub an octave lower": the source said with "the" is the one the patch has, moved;
    // one being added is "a" or "another" one.
    if (words.indexOf ("the") >= 0 && words.indexOf ("the") < end)
        return {};
    juce::String leftText;
    const auto added = plainAddition (raw, end, leftText);
    if (! added.isObject())
        return {};
    const juce::String setting = octaves ? "octave" : "semi";
    const auto* desc = findModuleDesc (added.getProperty ("type", {}).toString(), 0);
    if (desc == nullptr || desc->paramIndex (setting) < 0)
        return {};
    t = leftText;
    return setting + " " + juce::String (juce::roundToInt (offset)) + " of {last}";
}

// "arp up over 2 octaves", "lfo square at 4 hz": a named value, then a number that gives another
// setting of the same part. One change holds one value, so read whole the number would either
// take the named value's place or be read as which of the parts is meant ("the second arp"):
// each is a step of its own, the number said of the part the value was said of.
std::vector<juce::String> valueThenNumberSteps (const juce::String& text)
{
    const auto raw = rawWordsOf (text);
    for (int i = 1; i < raw.size(); ++i)
    {
        const auto form = wordForm (raw[i]);
        if (! isNumberWord (form) && ! isFractionWord (form))
            continue;
        const auto right = raw.joinIntoString (" ", i);
        // The word that joins the number on ("over", "at") belongs to neither step.
        for (int end = juce::jmax (1, i - 1); end <= i; ++end)
        {
            const auto left = raw.joinIntoString (" ", 0, end);
            const auto named = parseChange (left);
            if (! named || named->valueKind != ValueKind::named || named->quality || named->items.size() > 1)
                continue;
            const auto part = named->items.empty() ? juce::String() : named->items.front().text;
            const auto second = (part.isEmpty() ? right : part + " " + right);
            const auto amount = parseChange (second);
            const bool division = amount && amount->valueKind == ValueKind::division;
            const bool number = amount && amount->valueKind == ValueKind::number && (amount->setting.isNotEmpty() || amount->unit.isNotEmpty());
            if (! division && ! number)
                continue;
            return { left, second };
        }
        return {};
    }
    return {};
}

std::vector<juce::String> plainSteps (const std::vector<Clause>& clauses)
{
    std::vector<juce::String> steps;
    juce::String carried;
    for (const auto& clause : clauses)
    {
        const auto t = toLowerCaseText (clause.text).trim();
        if (keepsAPart (clause.text))
        {
            carried = {};
            continue;
        }
        const auto verb = longestVerbStarting (t);
        if (verb.isNotEmpty())
        {
            carried = verb;
            auto text = clause.text;
            auto valueStep = addedValueStep (text);
            if (valueStep.isEmpty())
                valueStep = addedPitchStep (text);
            steps.push_back (text);
            if (valueStep.isNotEmpty())
                steps.push_back (valueStep);
        }
        else if (carried.isNotEmpty() && addedPart ("add " + t).isObject())
        {
            steps.push_back (carried + " " + clause.text.trim());
        }
        else if (const auto two = valueThenNumberSteps (clause.text); ! two.empty())
        {
            steps.insert (steps.end(), two.begin(), two.end());
        }
        else
        {
            steps.push_back (clause.text);
        }
    }
    return steps;
}

// "add a delay with a long time": the delay, then its time "of {last}" when the setting is the
// added module's own.
bool splitWith (juce::String& t, juce::String& second, bool& bound)
{
    for (const char* word : { "with", "avec" })
    {
        const auto padded = " " + t + " ";
        const int at = padded.indexOf (" " + juce::String (word) + " ");
        if (at <= 0)
            continue;
        const auto left = padded.substring (0, at).trim();
        const auto right = padded.substring (at + juce::String (word).length() + 2).trim();
        if (left.isEmpty())
            continue;
        const auto rightChange = parseChange (right);
        if (! rightChange || rightChange->target.isNotEmpty() || rightChange->quality)
            continue;
        const auto added = addedPart ("add " + left);
        if (! added.isObject())
            continue;
        t = left;
        second = right;
        bound = rightChange->setting.isEmpty();
        if (! bound)
        {
            const int side = added.getProperty ("domain", {}).toString() == "fx" ? 1 : 0;
            if (const auto* desc = findModuleDesc (added.getProperty ("type", {}).toString(), side))
                bound = desc->paramIndex (rightChange->setting) >= 0;
        }
        return true;
    }
    return false;
}

std::vector<juce::String> chainedSteps (const std::vector<Clause>& clauses)
{
    std::vector<juce::String> steps;
    for (const auto& clause : clauses)
    {
        auto t = withoutTrailing (toLowerCaseText (clause.text), ".!?").trim();
        if (const auto opener = longestChainPhrase (t, "openers", false); opener.isNotEmpty())
            t = t.substring (opener.length()).trim();
        if (const auto end = longestChainPhrase (t, "ends", true); end.isNotEmpty())
            t = t.dropLastCharacters (end.length()).trim();

        juce::String second;
        bool bound = false;
        splitWith (t, second, bound);

        if (! addedPart (t).isObject() && addedPart ("add " + t).isObject())
            t = "add " + t;
        const auto kind = addedPart (t).getProperty ("kind", {}).toString();
        if (chainHas (clause.joiner, "on") && kind == "modulator")
            t << " on {last}";
        else if (chainHas (clause.joiner, "after") && kind == "insert")
            t << " after {last}";

        if (t.isNotEmpty())
            steps.push_back (t);
        if (second.isNotEmpty())
            steps.push_back (bound ? second + " of {last}" : second);
    }
    return steps;
}
} // namespace

namespace
{
std::vector<Clause> clausesOf (const juce::String& typed, bool& lengthJoined)
{
    const auto text = detail::wellFormed (typed);
    if (text.length() > maxRequestLength)
        return {};
    const auto raw = rawWordsOf (text);
    const int n = raw.size();
    juce::StringArray forms;
    for (const auto& w : raw)
        forms.add (wordForm (w));

    std::vector<juce::StringArray> breaks;
    if (const auto* list = languageData().getProperty ("clause_breaks", {}).getArray())
        for (const auto& b : *list)
            breaks.push_back (spaceSplit (b.toString()));

    auto& tables = detail::languageTables();
    auto protectedPhrases = phraseTexts (tables.valuePhrases(), true);
    protectedPhrases.merge (phraseTexts (tables.settingPhrases(), true));
    const auto protectedPositions = protectedAnds (forms);

    std::vector<Clause> clauses;
    juce::StringArray current;
    juce::String joiner, nextJoiner;
    auto flush = [&] {
        const auto clauseText = current.joinIntoString (" ").trim();
        if (clauseText.isNotEmpty())
            clauses.push_back ({ joiner, clauseText });
        current.clear();
        joiner = nextJoiner;
        nextJoiner = {};
    };

    bool pair = false;
    for (int i = 0; i < n;)
    {
        const auto& w = forms[i];
        if (! pair && startsPair (w))
            pair = true;
        const int length = breakAt (breaks, forms, i);
        // "more noise less metal": a clause that opens with more (or less) ends where its
        // opposite begins another, with no word between them.
        static const juce::StringArray notAnEnd { "or", "and", "than", "no", "not", "ou", "et" };
        if (length == 0 && current.size() >= 2 && i + 1 < n && (w == "more" || w == "less")
            && wordForm (current[0]) == (w == "more" ? "less" : "more") && ! notAnEnd.contains (wordForm (current[current.size() - 1])))
        {
            nextJoiner = "and";
            flush();
            continue;
        }
        // "thinner pulse more nasal": a clause that opens with a comparative of its own ends
        // where more (or less) begins another, when each side is a change.
        if (length == 0 && current.size() >= 2 && i + 1 < n && (w == "more" || w == "less")
            && ! notAnEnd.contains (wordForm (current[current.size() - 1])))
        {
            const auto opener = parseChange (current[0]);
            juce::StringArray rest (raw.begin() + i, n - i);
            if (opener && opener->quality && wordForm (current[0]).endsWith ("er") && parseChange (current.joinIntoString (" "))
                && parseChange (rest.joinIntoString (" ")))
            {
                nextJoiner = "and";
                flush();
                continue;
            }
        }
        if (length == 0)
        {
            const auto word = withoutTrailing (raw[i], ",;");
            if (word.isNotEmpty())
                current.add (word);
            if (raw[i].endsWithChar (',') || raw[i].endsWithChar (';'))
            {
                flush();
                pair = false;
            }
            ++i;
            continue;
        }
        juce::StringArray breakForms;
        for (int k = 0; k < length; ++k)
            breakForms.add (forms[i + k]);
        const auto breakText = breakForms.joinIntoString (" ");
        if (current.isEmpty())
        {
            joiner = breakText;
            i += length;
            continue;
        }
        if ((w == "and" || w == "et") && i > 0 && i < n - 1
            && protectedPhrases.count (forms[i - 1] + " and " + forms[i + 1]) > 0)
            pair = true;
        if ((pair || protectedPositions[(size_t) i]) && length == 1 && (w == "and" || w == "et"))
        {
            current.add (raw[i]);
            pair = false;
            ++i;
            continue;
        }
        nextJoiner = breakText;
        flush();
        pair = false;
        i += length;
    }
    flush();
    // "make it warmer, thank you": the thanks is no step (a request of thanks alone stays as typed).
    if (clauses.size() > 1)
    {
        auto kept = clauses;
        std::erase_if (kept, [] (const Clause& c) { return isCourtesyOnly (c.text); });
        if (! kept.empty())
        {
            kept.front().joiner = clauses.front().joiner;
            clauses = std::move (kept);
        }
    }
    // "reverb size bigger, like a cathedral": a likeness after a request says how far to go, no
    // step of its own; one that is itself a request ("like more reverb") stays.
    for (size_t k = clauses.size(); k-- > 1;)
        if (isLikenessOnly (clauses[k].text))
            clauses.erase (clauses.begin() + (std::ptrdiff_t) k);
    joinAmountToItsChange (clauses);
    const bool levelJoined = joinLevelFigureToItsChange (clauses);
    lengthJoined = joinLengthToItsChange (clauses) || levelJoined;
    shareAcrossSettings (clauses);
    shareOneWord (clauses);
    shareTheLinkingVerb (clauses);
    return clauses;
}
} // namespace

std::vector<Clause> splitClauses (const juce::String& typed)
{
    bool lengthJoined = false;
    return clausesOf (typed, lengthJoined);
}

juce::String withLengthJoined (const juce::String& typed)
{
    bool lengthJoined = false;
    const auto clauses = clausesOf (typed, lengthJoined);
    if (! lengthJoined)
        return {};
    juce::String out;
    for (const auto& c : clauses)
        out << (out.isEmpty() ? (c.joiner.isEmpty() ? juce::String() : c.joiner + " ")
                              : (c.joiner.isEmpty() ? juce::String (", ") : " " + c.joiner + " "))
            << c.text;
    return out;
}

juce::String beforeLikeness (const juce::String& typed)
{
    const auto text = detail::wellFormed (typed);
    const auto raw = rawWordsOf (text);
    for (int i = raw.size() - 1; i >= 1; --i)
        if (wordForm (raw[i]) == "like" && isLikenessOnly (raw.joinIntoString (" ", i)))
            return withoutTrailing (raw.joinIntoString (" ", 0, i), ",;").trim();
    return {};
}

juce::String withoutLikeness (const juce::String& typed, bool afterAChange)
{
    const auto text = detail::wellFormed (typed);
    const auto raw = rawWordsOf (text);
    for (int i = raw.size() - 1; i >= 1; --i)
    {
        const auto tail = raw.joinIntoString (" ", i);
        if (wordForm (raw[i]) == "like" && isLikenessOnly (tail))
        {
            // Only after a request of its own: in "more like a 303" the likeness is what is asked.
            // A decade is no value of any setting, whatever reading the request before it takes
            // ("gated reverb like the 80s").
            const auto head = withoutTrailing (raw.joinIntoString (" ", 0, i), ",;").trim();
            if (! afterAChange || isDecade (tokenize (tail), 1))
                return head;
            const auto asked = parseChange (head);
            if (asked && (asked->target.isNotEmpty() || asked->setting.isNotEmpty()))
                return head;
        }
    }
    return text;
}

std::vector<juce::String> splitSteps (const juce::String& typed)
{
    const auto text = detail::wellFormed (typed);
    if (text.length() > maxRequestLength)
        return {};
    if (auto steps = eqAtSteps (text); ! steps.empty())
        return steps;
    if (auto steps = lfoShapeSteps (text); ! steps.empty())
        return steps;
    const auto clauses = splitClauses (text);
    bool chained = ! clauses.empty() && longestChainPhrase (toLowerCaseText (clauses.front().text), "openers", false).isNotEmpty();
    for (const auto& c : clauses)
        chained = chained || chainHas (c.joiner, "after") || chainHas (c.joiner, "on");
    return chained ? chainedSteps (clauses) : plainSteps (clauses);
}

namespace
{
const PhraseList& keepPhrases()
{
    return detail::cachedPhrases ("kept_parts", [] {
        return phrasesFromList (languageData().getProperty ("kept_parts", {}).getProperty ("phrases", {}), {});
    });
}

const PhraseList& keptClosings()
{
    return detail::cachedPhrases ("kept_parts_closings", [] {
        return phrasesFromList (languageData().getProperty ("kept_parts", {}).getProperty ("closings", {}), {});
    });
}
} // namespace

// The words of a clause as the keeping openings are written: "don't" would otherwise lose both
// its halves as small words, and "don't touch the reverb" read as "touch the reverb".
namespace
{
juce::StringArray keepingWords (const juce::String& text)
{
    return tokenizeWithoutSmallWords (toLowerCaseText (text).replace ("don't ", "dont ").replace (juce::String (juce::CharPointer_UTF8 ("don\xe2\x80\x99t ")), "dont "));
}
} // namespace

KeptPart keptPartOf (const juce::String& clauseText)
{
    auto words = keepingWords (clauseText);
    const auto opening = findLongestPhrase (words, 0, words.size(), keepPhrases());
    if (! opening.found() || opening.start != 0 || opening.length >= words.size())
        return {};
    // "leave the reverb alone", "keep the delay as is": the closing words only say it stays.
    const auto closing = findLongestPhrase (words, opening.length, words.size(), keptClosings());
    if (closing.found() && closing.start > opening.length && closing.start + closing.length == words.size())
        words.removeRange (closing.start, closing.length);
    // Only a part's own name after the opening: "not enough reverb" asks for more of it.
    const auto& parts = detail::languageTables().partPhrases();
    const auto named = findLongestPhrase (words, opening.length, words.size(), parts);
    if (named.found() && named.start == opening.length && named.start + named.length == words.size())
        return { named.key, {} };
    // "less wobble on the table, keep it on the vowel": a setting kept as it is moves on. Any
    // opening but a bare "not" ("not enough attack" asks for more of it) keeps a setting too.
    int from = opening.length;
    if (words[0] == "not" || (words[from] == "on" && ++from >= words.size()))
        return {};
    const auto setting = findLongestPhrase (words, from, words.size(), detail::languageTables().settingPhrases());
    if (setting.found() && setting.start == from && setting.start + setting.length == words.size())
        return { {}, setting.key };
    return {};
}

bool keepsAPart (const juce::String& clauseText)
{
    return keptPartOf (clauseText).found();
}

bool hasKeptPart (const juce::String& text)
{
    // Cheap first: most requests hold no word a keeping clause opens with.
    const auto words = keepingWords (text);
    if (! findLongestPhrase (words, 0, words.size(), keepPhrases()).found())
        return false;
    for (const auto& clause : splitClauses (text))
        if (keepsAPart (clause.text))
            return true;
    return false;
}

std::vector<KeptPart> keptParts (const juce::String& text)
{
    std::vector<KeptPart> kept;
    if (hasKeptPart (text))
        for (const auto& clause : splitClauses (text))
            if (const auto part = keptPartOf (clause.text); part.found())
                kept.push_back (part);
    return kept;
}

juce::var addedPart (const juce::String& text)
{
    const auto change = parseChange (text);
    if (change && change->kind == ChangeKind::add && ! change->quality && change->target.isNotEmpty())
        return findPart (change->target);
    return {};
}

bool chainHas (const juce::String& text, const juce::String& listName)
{
    const auto list = detail::memberNamed (languageData().getProperty ("chain", {}), listName);
    if (const auto* elements = list.getArray())
        for (const auto& e : *elements)
            if (e.toString() == text)
                return true;
    return false;
}

juce::String longestChainPhrase (const juce::String& text, const juce::String& listName, bool atEnd)
{
    juce::String best;
    const auto list = detail::memberNamed (languageData().getProperty ("chain", {}), listName);
    if (const auto* elements = list.getArray())
        for (const auto& e : *elements)
        {
            const auto phrase = e.toString();
            if (phrase.isEmpty() || phrase.length() <= best.length())
                continue;
            if (text == phrase || (atEnd ? text.endsWith (" " + phrase) : text.startsWith (phrase + " ")))
                best = phrase;
        }
    return best;
}
} // namespace kt::commands
