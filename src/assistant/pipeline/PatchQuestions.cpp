/*
 * Answers questions about a patch with text alone and changes nothing in it. A question is split
 * into words and matched against fixed word lists; what remains is looked up whole, first among
 * the names of the patch's modules, then among its macro knobs. The answer for a module is put
 * together from the patch's cables, followed back to what feeds it, and from its modulation
 * routes. Asking whether a part exists goes one step further and has the change parser read the
 * words as a kind of part. An empty string means the question was not of that form or named
 * nothing found, so a caller can try something else.
 */
#include "assistant/pipeline/PatchQuestions.h"

#include "assistant/changes/ChangeWords.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/commands/PartWords.h"
#include "assistant/commands/Words.h"
#include "assistant/pipeline/MacroTurns.h"
#include "assistant/pipeline/OwnNames.h"
#include "patch/DisplayNames.h"
#include "patch/UnicodeText.h"

namespace kt
{
namespace
{
const juce::StringArray askingWords { "what", "whats", "which", "where" };
const juce::StringArray makingWords { "makes", "make", "making", "gives", "give", "giving", "creates", "creating",
                                      "produces", "producing", "causes", "causing", "does", "do", "is" };
// Words around the name that say nothing of which sound is meant.
const juce::StringArray aroundWords { "the", "that", "this", "these", "those", "a", "an", "s" };
// Where the name of the sound ends: "the bell sound in this patch", "the sweep come from".
const juce::StringArray endWords { "sound", "sounds", "noise", "in", "on", "here", "come", "comes", "coming", "from",
                                   "effect", "part" };

// The words naming the sound asked after, or none when the question is not of that form.
juce::StringArray askedSound (const juce::StringArray& words)
{
    // The asking word has to come first, so a request that merely contains "what" or "where" later
    // on is not taken for a question.
    if (words.isEmpty() || ! askingWords.contains (words[0]))
        return {};
    // Skipping the "s" lets "what's" pass whether it arrives as "whats" or as "what" and "s".
    int at = 1;
    while (at < words.size() && aroundWords.contains (words[at]))
        ++at;
    if (at >= words.size() || ! makingWords.contains (words[at]))
        return {};
    const bool where = words[0] == "where";
    // "what is the bell" asks what it is; "where is the sweep coming from" where it is made.
    if ((words[at] == "is" || words[at] == "does" || words[at] == "do") && ! (where && (words.contains ("come") || words.contains ("comes") || words.contains ("coming") || words.contains ("from"))))
        return {};
    // "Where" needs "from" as well: "where does the bell come from" passes with "does" as its
    // verb, while "where is the bell coming" stops here.
    if (where && ! words.contains ("from"))
        return {};
    // "what makes the bell sound in this patch" gives { "bell" }: "the" is dropped and "sound"
    // ends the name. "what makes it sound" gives an empty list, which the caller takes as no
    // question.
    juce::StringArray name;
    for (int i = at + 1; i < words.size() && ! endWords.contains (words[i]); ++i)
        if (! aroundWords.contains (words[i]) && words[i] != "it")
            name.add (words[i]);
    return name;
}

juce::String kindOf (const juce::String& type)
{
    // A type the part list does not know is shown by its raw type name, so the sentence still has
    // a kind in it.
    return commands::findPart (type).isObject() ? commands::labelInSentence (type) : type;
}

// The modules that play into the module, each with what plays into it in turn: "Wt through Hit".
juce::StringArray playedInto (const juce::var& patch, const juce::String& id)
{
    juce::StringArray from;
    // A cable end is written "module.port", and the part before the dot is the module. The array
    // pointer stays good after the temporary var is gone because the patch holds a reference to
    // the same array.
    if (const auto* cables = patch.getProperty ("connections", {}).getArray())
        for (const auto& c : *cables)
            if (c.getProperty ("to", {}).toString().upToFirstOccurrenceOf (".", false, false) == id)
                from.addIfNotAlreadyThere (c.getProperty ("from", {}).toString().upToFirstOccurrenceOf (".", false, false));
    // Two cables from the same module, as for left and right, count as one source here; soundInto
    // relies on that when it asks for exactly one.
    return from;
}

// "Wt plays into it through Hit": what reaches the module, followed back through the modules that
// pass a sound on (a VCA, a filter) to the one that plays it. Each module is named once.
juce::String soundInto (const juce::var& patch, const juce::String& id)
{
    juce::StringArray chain;
    juce::String at = id;
    // Eight steps at most, so a patch whose cables form a long loop cannot keep this running.
    for (int guard = 0; guard < 8; ++guard)
    {
        // The walk ends where nothing plays in, where several modules do and no single one can be
        // named, or where a name would come up twice, as in a feedback loop.
        const auto from = playedInto (patch, at);
        if (from.size() != 1 || chain.contains (displayName (from[0])))
            break;
        chain.add (displayName (from[0]));
        at = from[0];
    }
    if (chain.isEmpty())
        return {};
    // The chain runs from the module outward, so its last entry is the farthest source. With Wt
    // into Hit into this module it is { Hit, Wt }, giving "Wt plays into it through Hit".
    juce::String text = chain[chain.size() - 1] + " plays into it";
    if (chain.size() > 1)
    {
        juce::StringArray through;
        // Counted backward so that the modules between are named in the order the sound passes
        // them.
        for (int i = chain.size() - 2; i >= 0; --i)
            through.add (chain[i]);
        text << " through " << changes::listInWords (through);
    }
    return text;
}

// What moves the module's settings: "the Glass knob moves its bright".
juce::StringArray movers (const juce::var& patch, const juce::String& id)
{
    juce::StringArray said;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& r : *routes)
        {
            const auto to = r.getProperty ("to", {}).toString();
            if (to.upToFirstOccurrenceOf (".", false, false) != id)
                continue;
            const auto from = r.getProperty ("from", {}).toString();
            // The route's own source name stands unless a macro has that id; then the name written
            // on the knob is used, since that is what the player sees.
            juce::String source = displayName (from);
            if (const auto* macros = patch.getProperty ("macros", {}).getArray())
                for (const auto& m : *macros)
                    if (m.getProperty ("id", {}).toString() == from)
                        source = "the " + m.getProperty ("name", {}).toString() + " knob";
            // Two routes from one source to the same setting would read the same, so the sentence
            // is kept once.
            said.addIfNotAlreadyThere (source + " moves its " + toLowerCaseText (paramLabel (to.fromFirstOccurrenceOf (".", false, false))));
        }
    return said;
}

juce::String moduleAnswer (const juce::var& patch, const commands::ModuleRef& ref)
{
    const auto id = ref.module.getProperty ("id", {}).toString();
    const auto kind = kindOf (ref.module.getProperty ("type", {}).toString());
    const auto into = soundInto (patch, id);
    auto text = displayName (id) + " is " + commands::withArticle (kind)
                + (into.isEmpty() ? juce::String (".") : ": " + into + ".");
    if (const auto moving = movers (patch, id); ! moving.isEmpty())
        text << " " << changes::capitalised (changes::listInWords (moving)) << ".";
    return text;
}

// The knob's targets, each with the other modulators that move it too: "Senv moves the pitch of
// Slave as well."
juce::String otherMovers (const juce::var& patch, const juce::String& macroId)
{
    juce::StringArray said;
    if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
        for (const auto& knobRoute : *routes)
        {
            if (knobRoute.getProperty ("from", {}).toString() != macroId)
                continue;
            const auto to = knobRoute.getProperty ("to", {}).toString();
            for (const auto& r : *routes)
            {
                const auto from = r.getProperty ("from", {}).toString();
                // The knob's own route and those of other ids starting with "macro" are passed
                // over, which leaves modulators such as envelopes and LFOs.
                if (r.getProperty ("to", {}).toString() != to || from == macroId || from.startsWith ("macro"))
                    continue;
                said.addIfNotAlreadyThere (displayName (from) + " moves the "
                                           + toLowerCaseText (paramLabel (to.fromFirstOccurrenceOf (".", false, false)))
                                           + " of " + displayName (to.upToFirstOccurrenceOf (".", false, false))
                                           + " as well, on every note");
            }
        }
    juce::String text;
    for (const auto& s : said)
        text = changes::joinSentences (text, changes::capitalised (s) + ".");
    return text;
}
} // namespace

juce::String soundSourceAnswer (const juce::var& patch, const juce::String& question)
{
    const auto asked = askedSound (commands::tokenize (question));
    if (asked.isEmpty())
        return {};
    // The match is on the whole word list, so "bell" does not find a module called Glass Bell.
    // Modules come before knobs, and a module wins when both have the name.
    for (const auto& named : ownNamesOf (patch))
        if (named.words == asked)
            return moduleAnswer (patch, named.ref);
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (commands::tokenize (m.getProperty ("name", {}).toString()) == asked)
                return knobAnswer (patch, m, otherMovers (patch, m.getProperty ("id", {}).toString()));
    return {};
}

juce::String hasPartAnswer (const juce::var& patch, const juce::String& question)
{
    const auto words = commands::tokenize (question);
    static const std::vector<juce::StringArray> openers { { "is", "there" }, { "are", "there" }, { "does", "it", "have" },
                                                          { "does", "this", "have" }, { "does", "this", "patch", "have" },
                                                          { "does", "the", "patch", "have" }, { "has", "it", "got" },
                                                          { "do", "we", "have" }, { "do", "i", "have" } };
    int at = -1;
    // Strictly more words than the opener are needed, so that something is left to ask about: "is
    // there a tremolo" sets at to 2, and "is there" alone matches nothing.
    for (const auto& opener : openers)
        if (words.size() > opener.size() && juce::StringArray (words.begin(), opener.size()) == opener)
            at = opener.size();
    if (at < 0)
        return {};
    static const juce::StringArray around { "a", "an", "any", "some", "the", "in", "on", "this", "it", "patch", "sound", "here" };
    juce::StringArray asked;
    for (int i = at; i < words.size(); ++i)
        if (! around.contains (words[i]))
            asked.add (words[i]);
    // "is there any sound here" leaves nothing after the filler words and so names no part.
    if (asked.isEmpty())
        return {};
    for (const auto& named : ownNamesOf (patch))
        if (named.words == asked)
            return "Yes. " + moduleAnswer (patch, named.ref);
    // No other movers are passed here, so this answer is shorter than the one soundSourceAnswer
    // gives for the same knob.
    if (const auto* macros = patch.getProperty ("macros", {}).getArray())
        for (const auto& m : *macros)
            if (commands::tokenize (m.getProperty ("name", {}).toString()) == asked)
                return "Yes. " + knobAnswer (patch, m, {});

    // A kind of part, as "add ..." names it. A modulator's kind said by what it moves (a tremolo
    // is an LFO on the level, a vibrato one on the pitch) is a module of its type that moves that.
    const auto said = asked.joinIntoString (" ");
    // Reading the words as an "add" request reuses the parser's knowledge of part names. Nothing
    // is applied; the parsed change serves only to find the kind.
    const auto change = commands::parseChange ("add " + said);
    if (! change || change->kind != commands::ChangeKind::add || change->target.isEmpty())
        return {};
    const auto part = commands::findPart (change->target);
    const auto type = part.getProperty ("type", {}).toString();
    if (type.isEmpty())
        return {};
    auto param = part.getProperty ("target", {}).toString().fromFirstOccurrenceOf (".", false, false);
    // This holds when the word asked differs from the module type it stands for. Asked for the
    // type itself, a module of that type is enough; asked for a tremolo, an LFO that moves only
    // the pitch must not give a "Yes".
    const bool byWhatItMoves = part.getProperty ("kind", {}).toString() == "modulator" && change->target != type && param.isNotEmpty();
    // Just the setting's name after the dot is compared, whichever module it belongs to. "gain"
    // and "level" count as the same, because modules differ in what they call their loudness.
    const auto movesIt = [&patch, &param] (const juce::String& id)
    {
        if (const auto* routes = patch.getProperty ("modulations", {}).getArray())
            for (const auto& r : *routes)
            {
                const auto to = r.getProperty ("to", {}).toString().fromFirstOccurrenceOf (".", false, false);
                if (r.getProperty ("from", {}).toString() == id
                    && (to == param || ((to == "gain" || to == "level") && (param == "gain" || param == "level"))))
                    return true;
            }
        return false;
    };
    // The first module that fits is described, even when the patch has several.
    for (const auto& ref : commands::modulesOfType (patch, type))
        if (! byWhatItMoves || movesIt (ref.module.getProperty ("id", {}).toString()))
            return "Yes. " + moduleAnswer (patch, ref);
    // The label comes from the word asked and not from the type, so the suggested "add" sentence
    // names what the player wanted.
    const auto label = commands::labelInSentence (change->target);
    return "No: this patch has no " + label + ". Say \"add " + label + "\" for one.";
}

juce::String savingAnswer (const juce::String& question)
{
    // One of these words anywhere is enough, and the form of the sentence is not looked at. The
    // patch is not needed, as the answer is the same for all of them.
    const auto words = commands::tokenize (question);
    if (! (words.contains ("save") || words.contains ("saving") || words.contains ("saved") || words.contains ("store")))
        return {};
    return "Saving is not a change the assistant makes: the save button at the top, next to the open button "
           "(or Ctrl+S), saves the patch under a name you choose, with your edits and the knobs' positions, in "
           "the folder of your patches. The folder button opens that folder, and the patches there appear in the "
           "list of sounds.";
}
} // namespace kt
