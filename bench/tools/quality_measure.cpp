// Measures every named quality of the assistant's vocabulary on renders of factory sounds: each
// quality is asked for in plain words ("brighter", "faster attack") of a fresh processor playing
// the sound, through the assistant's own request pipeline, so what is measured is what the
// product does with the request: the quality's strategies, the level rules after them, and the
// sound's own direction of that name where the strategies miss ("own direction") or the quality
// refuses ("direction <name>"). The sound is rendered before and after and the measure that fits
// the quality must move the asked way.
//
// The renders (a chord held 3 s, a single note held 0.5 s) and the measures are described in
// src/assistant/changes/QualityMeasures.h. Which measure judges which quality:
//   brighter, darker, harsher ........ highs: energy above 2 kHz over energy below
//   warmer ........................... tilt: lows (under 500 Hz) over highs (over 2 kHz)
//   softer, more aggressive .......... edge: the punch of the note's front plus the highs
//   punchier ......................... punch: the first 60 ms over the body 150-400 ms in
//   faster / slower attack ........... rise time from 40 dB to 10 dB under the peak, the sends left out
//   longer, shorter .................. time from the onset until the note first falls 30 dB under its peak
//   wetter, drier .................... energy left 0.25 s after the release over energy while held
//   wider, narrower .................. side over mid energy
//   more / less movement, static ..... spectral flux of the held chord
//   faster / slower movement ......... on a chord held 10 s, the factor of time between the two renders'
//                                      spectra lag by lag, or where that does not tell, the flux with what a
//                                      slow sweep adds (at a given depth it follows the rate)
//   louder, quieter .................. integrated loudness
//   dirtier, cleaner ................. what the drive stages add, against the same chord without them
//   more / less resonant ............. level around the filter's cutoff over the level below it
//   fatter ........................... weight: energy below 300 Hz over energy above
//   thinner, deeper, lighter ......... lows: energy below 250 Hz over energy above
//   more / less energy ............... highs plus loudness
//   less muddy ....................... mud: energy from 200 to 500 Hz over energy below and above
//   glassier, scratchier ............. highs
//   less nasal ....................... nasal: energy from 700 Hz to 1.8 kHz over energy below and above
//   lo-fi ............................ dirt
//   more / less bell ................. partials: energy above 3.2 times the root's frequency over energy below
//   more expressive .................. touch: the single note's level while held over the same note
//                                      played soft (velocity 0.3), plus half the difference of their highs
// The bank's directions are names of the same qualities; each is listed with its quality.
//
// The dispatcher checks each quality's strategies, and after the first that misses the sound's
// own direction, against the same measures on short renders and keeps the first result heard
// moving the asked way (QualityCheck).
//
// Every case ends one way: applied and right, applied and unmoved (within the measure's
// tolerance), applied and wrong, refused with a sentence, silent (no refusal and no change: a
// fault), or misparsed (the words did not read as the quality).
//
//   marlin_quality_measure [-v] [sound ...]    (default: one or two sounds of every family)
//   marlin_quality_measure -v all              (every factory sound)
//   marlin_quality_measure -c DIR ...          (the vocabulary files from DIR instead of resources/commands)
//   marlin_quality_measure -q warmer,fatter ... (only these qualities)
// -v prints every case with the refusal sentence or the settings that moved, after the strategy
// that moved them ("direction <name>" for a move along the sound's own direction).

#include "assistant/changes/Dispatcher.h"
#include "assistant/commands/ChangeParser.h"
#include "assistant/commands/LanguageData.h"
#include "assistant/pipeline/Cascade.h"
#include "engine/PreviewMeasure.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/ProcessorCascadeHost.h"
#include "support/QualityMeasures.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <thread>
#include <unistd.h>

namespace
{
const char* const defaultSounds[] = { "acid_bass", "sub_bass",     "soft_pluck",  "warm_pad",     "evolving_pad",
                                      "arp_pluck", "gated_pad",    "bowed_cello", "brass_section", "supersaw_lead",
                                      "square_lead", "poly_keys",  "fm_bell",     "perc_organ",   "snare_crack",
                                      "laser_zap", "wind_sweep",   "pan_pipes" };

juce::File bankFolder() { return juce::File (MARLIN_BANK_DIR); }

// The request answered as the product answers it, on a fresh processor playing the sound (each
// case starts as a fresh program would: no level measures kept from the case before), and the
// patch it leaves judged. The processor's dispatcher is watched only to name the strategy that
// applied: the outermost call returns last.
kt::test::QualityCase inProduct (const juce::String& stem, const juce::var& document, const juce::String& request,
                                 const juce::String& quality, const kt::test::QualityMeasures& before)
{
    using namespace kt;
    clearPreviewMeasureCache();
    MarlinProcessor processor;
    processor.prepareToPlay (48000.0, 512);
    juce::String strategy;
    processor.setChangeDispatchForTesting (
        [&strategy] (const juce::var& patch, const commands::Change& change, const changes::ChangeServices& services)
        {
            auto result = changes::dispatchChange (patch, change, services);
            strategy = result.strategy;
            return result;
        });
    PatchOrigin origin;
    origin.resource = stem + ".json";
    origin.bank = stem;
    changes::ChangeResult applied;
    if (! processor.loadPatchText (bankFolder().getChildFile (origin.resource).loadFileAsString(), origin, true))
        applied = changes::refuse ("the sound does not load");
    else
    {
        ProcessorCascadeHost host (processor);
        Cascade cascade (&host, processor.searchService() != nullptr ? &processor.searchService()->index : nullptr);
        const auto answer = cascade.handleRequest (request);
        if (answer.record)
        {
            applied.patch = changes::copyDocument (processor.currentPatch().document);
            applied.changedPaths = answer.record->changedPaths;
            applied.strategy = answer.record->isCommand ? strategy : "direction " + answer.record->name;
        }
        else if (answer.reply.isNotEmpty())
            applied = changes::refuse (answer.reply);
    }
    processor.releaseResources();
    return test::judgeQualityChange (document, applied, quality, before);
}

struct Tally
{
    int counts[6] {};
    int applied() const { return counts[3] + counts[4] + counts[5]; }
};
} // namespace

int main (int argc, char** argv)
{
    using namespace kt;
    // The processors' settings, caches and logs go to a home of their own, so that a run leaves
    // the user's untouched.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marlin-quality-" + juce::String ((int) ::getpid()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    const juce::ScopedJuceInitialiser_GUI messageThread;
    bool verbose = false;
    std::vector<juce::String> sounds;
    juce::StringArray only;
    auto commands = bankFolder().getParentDirectory().getChildFile ("commands");
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "-v")
            verbose = true;
        else if (arg == "-c" && i + 1 < argc)
            commands = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
        else if (arg == "-q" && i + 1 < argc)
            only.addTokens (argv[++i], ",", {});
        else if (arg == "all")
        {
            for (const auto& f : bankFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
                if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
                    sounds.push_back (f.getFileNameWithoutExtension());
            std::sort (sounds.begin(), sounds.end());
        }
        else
            sounds.push_back (arg.upToLastOccurrenceOf (".json", false, false));
    }
    if (sounds.empty())
        for (const auto* s : defaultSounds)
            sounds.push_back (s);

    const commands::ScopedLanguageData language (commands.getChildFile ("language.json").loadFileAsString(),
                                                 commands.getChildFile ("marlin.json").loadFileAsString(),
                                                 commands.getChildFile ("real_words.txt").loadFileAsString());

    const auto qualities = languageData().getProperty ("qualities", {});
    if (! qualities.isArray() || qualities.size() == 0)
    {
        std::fprintf (stderr, "no qualities in the vocabulary\n");
        return 2;
    }
    juce::StringArray directionNames;
    if (const auto directions = juce::JSON::parse (bankFolder().getChildFile ("directions.json")).getProperty ("directions", {}); directions.isArray())
        for (const auto& d : *directions.getArray())
            directionNames.add (d.getProperty ("name", {}).toString());

    std::vector<juce::var> documents;
    std::vector<juce::String> families;
    for (const auto& s : sounds)
    {
        documents.push_back (juce::JSON::parse (bankFolder().getChildFile (s + ".json")));
        families.push_back (documents.back().getProperty ("bank", {}).getProperty ("family", {}).toString());
    }

    // The sounds as they are, rendered in parallel (engines share nothing).
    std::vector<test::QualityMeasures> before (documents.size());
    {
        std::atomic<size_t> next { 0 };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::min (4u, std::max (1u, std::thread::hardware_concurrency())); ++t)
            threads.emplace_back ([&]
                                  {
                                      for (size_t k = next++; k < documents.size(); k = next++)
                                          before[k] = test::measureQualities (documents[k]);
                                  });
        for (auto& t : threads)
            t.join();
    }

    std::printf ("%-16s %-10s %5s %5s %5s %5s %5s %5s %5s %7s\n", "quality", "measure", "right", "unmov", "wrong", "refus",
                 "silent", "mispa", "appl", "right%");
    Tally all;
    for (const auto& quality : *qualities.getArray())
    {
        const auto name = quality.getProperty ("name", {}).toString();
        if (! only.isEmpty() && ! only.contains (name))
            continue;
        // The label in plain words, or else the first listed phrase that reads as this quality.
        auto request = quality.getProperty ("label", name).toString().toLowerCase();
        auto readsAs = [&] (const juce::String& words)
        {
            const auto c = commands::parseChange (words);
            return c.has_value() && c->quality && c->target == name;
        };
        if (! readsAs (request))
            if (const auto* phrases = quality.getProperty ("phrases", {}).getArray())
                for (const auto& p : *phrases)
                    if (readsAs (p.toString()))
                    {
                        request = p.toString();
                        break;
                    }
        const auto judge = test::judgeFor (name);
        if (! judge.known)
        {
            std::printf ("%-16s has no measure\n", name.toRawUTF8());
            continue;
        }
        Tally tally;
        juce::StringArray lines;
        for (size_t k = 0; k < documents.size(); ++k)
        {
            const auto c = readsAs (request) ? inProduct (sounds[k], documents[k], request, name, before[k])
                                             : test::measureQualityRequest (documents[k], request, name, before[k]);
            ++tally.counts[(int) c.outcome];
            ++all.counts[(int) c.outcome];
            if (verbose)
                lines.add (juce::String::formatted ("    %-14s %-9s %-9s %8.3f -> %8.3f  ", sounds[k].toRawUTF8(),
                                                    families[k].toRawUTF8(), test::qualityOutcomeName (c.outcome), c.before, c.after)
                           + c.message);
        }
        const int applied = tally.applied();
        std::printf ("%-16s %-10s %5d %5d %5d %5d %5d %5d %5d %6.0f%%  \"%s\"%s\n", name.toRawUTF8(), test::qualityMetricName (judge.metric),
                     tally.counts[3], tally.counts[4], tally.counts[5], tally.counts[1], tally.counts[2], tally.counts[0], applied,
                     applied > 0 ? 100.0 * tally.counts[3] / applied : 0.0, request.toRawUTF8(), directionNames.contains (name) ? "  (direction)" : "");
        for (const auto& line : lines)
            std::printf ("%s\n", line.toRawUTF8());
        std::fflush (stdout);
    }
    const int applied = all.applied();
    std::printf ("%-16s %-10s %5d %5d %5d %5d %5d %5d %5d %6.1f%%\n", "all", "", all.counts[3], all.counts[4], all.counts[5],
                 all.counts[1], all.counts[2], all.counts[0], applied, applied > 0 ? 100.0 * all.counts[3] / applied : 0.0);
    for (const auto& d : directionNames)
        if (! test::judgeFor (d).known)
            std::printf ("direction %s names no measured quality\n", d.toRawUTF8());
    home.deleteRecursively();
    return 0;
}
