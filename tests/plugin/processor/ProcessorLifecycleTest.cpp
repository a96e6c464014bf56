/*
 * Checks a processor instance over its whole life: what it loads and builds when made, what it
 * puts off, what it shares with other instances, and what remains once it is gone. Later tests
 * cover what a host sees of it, which is the output bus, the eight macro parameters and the
 * programs. The expected values rest on a bank of three sorted entries, of which the sound search
 * lists two and a new instance plays the second. Threads matter: tests run on the message thread
 * and start another one where a host's call or a background start is meant.
 */
#include "ProcessorTestSupport.h"
#include "support/AllocCounter.h"
#include "plugin/BankSearch.h"
#include "plugin/FactoryBank.h"
#include "plugin/ProductConstants.h"

#include <chrono>
#include <functional>
#include <thread>

namespace kt
{
namespace
{
// Registered while globals are initialised, so the environment is known to GoogleTest before the
// tests run. GoogleTest takes ownership of it, hence the bare new; the variable exists only so
// that the call can stand at namespace scope.
const auto* const messageLoop = ::testing::AddGlobalTestEnvironment (new test::MessageLoopEnvironment());

using test::ProcessorFixture;

TEST_F (ProcessorFixture, NewInstanceLoadsTheDefaultBankSoundAt48kHzAnd512Samples)
{
    auto& p = *processor;
    EXPECT_TRUE (p.currentPatch().loaded);
    EXPECT_EQ (p.currentPatch().patch.name, "Supersaw Lead");
    // A sound the search lists is recorded by its bank name alone. Tests below see the resource
    // filled for a bank entry outside that list, and the file for a patch of the user's.
    EXPECT_EQ (p.patchOrigin().bank, defaultSoundName);
    EXPECT_TRUE (p.patchOrigin().resource.isEmpty());
    EXPECT_TRUE (p.patchOrigin().file.isEmpty());
    EXPECT_EQ (p.renderSampleRate(), 48000.0);
    EXPECT_EQ (p.renderBlockSize(), 512);
    ASSERT_NE (p.installedEngine(), nullptr);
    EXPECT_EQ (p.installedEngine()->preparedSampleRate(), 48000.0);
    EXPECT_EQ (p.installedEngine()->preparedBlockSize(), 512);
    EXPECT_TRUE (p.isTimerRunning());
    EXPECT_EQ (p.getTimerInterval(), 500);
    EXPECT_FALSE (p.viewSettings().computerKeys()); // not created by the standalone window
    EXPECT_GT (p.stateBlob().snapshot().getSize(), 0u);
    EXPECT_EQ (p.displaySnapshot().currentStep[0].load(), -1);
    // What only an editor or the assistant needs waits for them.
    EXPECT_FALSE (p.displaySnapshot().hasScopeRings());
    EXPECT_FALSE (p.hasSearchService());
    // Capacity, not size: room reserved ahead lets a block add up to this many events without the
    // vector growing, and so allocating, on the audio thread.
    EXPECT_GE (p.midiFrontEnd().events().capacity(), 4096u);
    EXPECT_GE (p.midiFrontEnd().lastSubBlockEvents().capacity(), 4096u);
    // The default sound's first macro drives the first parameter.
    EXPECT_FLOAT_EQ (p.macroParameter (0)->getValue(), 0.25f);
}

// A processor made as the framework's wrapper of the given kind makes it.
std::unique_ptr<MarlinProcessor> madeAs (juce::AudioProcessor::WrapperType type)
{
    // Two separate settings say which wrapper is at work, and both have to be in place before the
    // constructor runs, since the AudioProcessor base takes its wrapper type while it is being
    // constructed.
    const auto previous = juce::PluginHostType::jucePlugInClientCurrentWrapperType;
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = type;
    juce::AudioProcessor::setTypeOfNextNewPlugin (type);
    auto made = std::make_unique<MarlinProcessor>();
    // Put back at once, or a processor made later in this test program would also count as one of
    // the given kind.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = previous;
    return made;
}

// A VST3 host's scan makes an instance it never prepares: a VST3 instance builds its engine at its
// first prepare, for the patch it has by then, at the host's rate and block size, and its first
// block finds it built (no allocation). Any other instance has its engine as it is made.
TEST (ProcessorVst3Instance, BuildsItsEngineAtTheFirstPrepareForThePatchItHasThen)
{
    // Declared first so that it is destroyed last and outlives each processor made in the test.
    test::TempHome home;
    juce::MemoryBlock saved;
    {
        // This instance serves only to write the state; it is gone before the cases run, and they
        // restore from the bytes alone.
        MarlinProcessor source;
        juce::String message;
        ASSERT_TRUE (source.applyPatchVar (juce::JSON::parse (test::simplePatch ("Host Saw")), message));
        source.getStateInformation (saved);
    }
    struct Case
    {
        const char* what;
        std::function<void (MarlinProcessor&)> beforePrepare;
    };
    const Case cases[] = {
        { "nothing", [] (MarlinProcessor&) {} },
        { "a restored state", [&] (MarlinProcessor& p) { p.setStateInformation (saved.getData(), (int) saved.getSize()); } },
        { "a program change", [] (MarlinProcessor& p) { p.setCurrentProgram (p.getNumPrograms() - 1); } },
        // An engine asked for early is let go again by the next patch, which waits for the prepare.
        { "an engine asked for, then a program change",
          [] (MarlinProcessor& p)
          {
              // The lambda returns void, as ASSERT_NE needs, and a failure here leaves only the
              // lambda, not the test. On a VST3 instance this call builds an engine before any
              // prepare.
              ASSERT_NE (p.installedEngine(), nullptr);
              // Three programs give 3 - 1 = 2, which differs from the default program 1, so a
              // patch really is loaded and the engine just built is let go.
              p.setCurrentProgram (p.getNumPrograms() - 1);
          } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The same steps on an instance that is no VST3 give the expected patch name and module
        // count, so the cases need no fixed values of their own.
        auto reference = madeAs (juce::AudioProcessor::wrapperType_Undefined);
        c.beforePrepare (*reference);
        ASSERT_TRUE (reference->hasEngine());

        auto p = madeAs (juce::AudioProcessor::wrapperType_VST3);
        c.beforePrepare (*p);
        // Asked with hasEngine(), which only looks; installedEngine() would build the missing
        // engine and spoil the check.
        EXPECT_FALSE (p->hasEngine()) << "built before the first prepare";
        EXPECT_EQ (p->currentPatch().patch.name, reference->currentPatch().patch.name);

        // Neither number is a new instance's default of 48000 and 512, so the checks below can
        // pass only if the engine took the host's values.
        p->prepareToPlay (44100.0, 256);
        ASSERT_TRUE (p->hasEngine());
        auto* engine = p->installedEngine();
        EXPECT_EQ (engine->preparedSampleRate(), 44100.0);
        EXPECT_EQ (engine->preparedBlockSize(), 256);
        ASSERT_NE (engine->compiledGraph(), nullptr);
        // Shows which patch the engine was built for: one left over from the default sound would
        // be caught wherever the module counts differ.
        EXPECT_EQ (engine->compiledGraph()->modules.size(), reference->installedEngine()->compiledGraph()->modules.size());

        juce::AudioBuffer<float> audio (2, 256);
        auto midi = test::midiOf ({ { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0 } });
        {
            // Buffer and MIDI are made before the guard starts, so only what processBlock itself
            // allocates is counted.
            const test::AllocGuard guard;
            p->processBlock (audio, midi);
            EXPECT_EQ (guard.count(), 0u) << "the first block allocated";
        }
        // The note is never let go, and 8 blocks of 256 samples are 2048 samples, about 46 ms at
        // 44100 Hz, which gives the sound time to rise from silence. The first block is not
        // measured.
        float loudest = 0.0f;
        for (int b = 0; b < 8; ++b)
        {
            juce::MidiBuffer none;
            p->processBlock (audio, none);
            loudest = juce::jmax (loudest, audio.getMagnitude (0, 0, 256), audio.getMagnitude (1, 0, 256));
        }
        EXPECT_GT (loudest, 0.0f) << "the engine built at the prepare plays";
    }
}

TEST (ProcessorSearchService, InstancesShareOneServiceUntilTheLastIsGone)
{
    test::TempHome home;
    auto first = std::make_unique<MarlinProcessor>();
    auto second = std::make_unique<MarlinProcessor>();
    EXPECT_FALSE (first->hasSearchService());
    ASSERT_NE (first->searchService(), nullptr);
    EXPECT_TRUE (first->hasSearchService());
    EXPECT_EQ (first->searchService().get(), second->searchService().get());

    // A weak pointer, since a shared one held here would itself keep the service alive. The
    // pointers returned in the checks above are temporaries that end with their statements,
    // leaving the instances as the only owners.
    std::weak_ptr<SearchService> watch = first->searchService();
    first.reset();
    EXPECT_FALSE (watch.expired()) << "the second instance keeps the service alive";
    second.reset();
    EXPECT_TRUE (watch.expired()) << "the last instance deletes it";

    auto third = std::make_unique<MarlinProcessor>();
    EXPECT_NE (third->searchService(), nullptr);
    EXPECT_EQ (third->searchService()->index.sounds.size(), 2u) << "a fresh service reads the bank again";
}

TEST (ProcessorSearchService, MadeInTheBackgroundIsTheOneServiceEveryCallerGets)
{
    test::TempHome home;
    // Polls for up to 1000 x 10 ms = 10 s. It has to use hasSearchService(), which only looks:
    // searchService() would make the service on this thread and hide a background thread that
    // never did.
    const auto madeInTime = [] (const MarlinProcessor& p) {
        for (int i = 0; i < 1000 && ! p.hasSearchService(); ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        return p.hasSearchService();
    };
    // Each value is one order in which the background thread and its callers can meet; all rounds
    // then run the same sharing and lifetime checks.
    enum class Then { askAtOnce, waitUnasked, destroyAtOnce, startAgain };
    for (const auto then : { Then::askAtOnce, Then::waitUnasked, Then::destroyAtOnce, Then::startAgain })
    {
        SCOPED_TRACE ((int) then);
        auto p = std::make_unique<MarlinProcessor>();
        EXPECT_FALSE (p->hasSearchService());
        p->startSearchInBackground();
        std::weak_ptr<SearchService> made;
        switch (then)
        {
            case Then::askAtOnce:
                // The thread may not have begun, be halfway or be done; the caller has to get a
                // service in each case, and the later comparison shows that no second one was
                // made.
                made = p->searchService();
                break;
            case Then::waitUnasked:
                ASSERT_TRUE (madeInTime (*p)) << "nobody asked: the thread makes it";
                made = p->searchService();
                break;
            case Then::destroyAtOnce:
                // Destroyed while its thread may still be at work. The weak pointer stays empty,
                // which is why the comparison below is skipped when p is null.
                p.reset();
                break;
            case Then::startAgain:
                // A second start while the first may still be running; the third, further down,
                // comes when the service exists.
                p->startSearchInBackground();
                ASSERT_TRUE (madeInTime (*p));
                made = p->searchService();
                p->startSearchInBackground();
                EXPECT_EQ (p->searchService(), made.lock()) << "once made, a new start makes no other";
                break;
        }
        auto other = std::make_unique<MarlinProcessor>();
        std::weak_ptr<SearchService> watch = other->searchService();
        ASSERT_FALSE (watch.expired());
        EXPECT_EQ (watch.lock()->index.sounds.size(), 2u);
        if (p != nullptr)
        {
            EXPECT_EQ (watch.lock(), made.lock()) << "the instance that made it shares it with the next";
        }
        // In three rounds this leaves p as the last owner; in the round that destroyed p early,
        // the other instance is the last, and resetting the null p does nothing.
        other.reset();
        p.reset();
        EXPECT_TRUE (watch.expired()) << "the last instance deletes it, whichever thread made it";
    }
}

TEST_F (ProcessorFixture, OnlyAStereoMainOutputIsAccepted)
{
    struct Case
    {
        juce::AudioChannelSet set;
        bool accepted;
    };
    const Case cases[] = {
        { juce::AudioChannelSet::stereo(), true },
        { juce::AudioChannelSet::mono(), false },
        { juce::AudioChannelSet::create5point1(), false },
        { juce::AudioChannelSet::quadraphonic(), false },
        { juce::AudioChannelSet::disabled(), false },
    };
    for (const auto& c : cases)
    {
        // No input bus is added in any case, so the output set alone decides the answer.
        juce::AudioProcessor::BusesLayout layout;
        layout.outputBuses.add (c.set);
        EXPECT_EQ (processor->isBusesLayoutSupported (layout), c.accepted) << c.set.getDescription();
    }
    // An assertion, because the next line dereferences bus 0, which has to exist for that.
    ASSERT_EQ (processor->getBusCount (false), 1);
    EXPECT_EQ (processor->getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor->getBusCount (true), 0);
}

TEST_F (ProcessorFixture, ACallPostedBeforeDestructionDoesNothingAfterIt)
{
    // With the message loop not running, a host thread's state request gives up waiting and
    // leaves its request for a fresh snapshot queued.
    juce::MemoryBlock seen;
    std::thread host ([&] { processor->getStateInformation (seen); });
    host.join();
    EXPECT_GT (seen.getSize(), 9u);
    processor.reset(); // the queued request now finds the alive flag false
    // Delivers the queued request to a processor that no longer exists. There is no value to
    // check: the test passes if the callback returns without touching the deleted object.
    test::pumpMessages (50);
}

//==============================================================================
// Macro parameters.

TEST_F (ProcessorFixture, EightMacroParametersWithStableIdentifiersAndNames)
{
    const auto& params = processor->getParameters();
    ASSERT_EQ (params.size(), 8);
    for (int i = 0; i < 8; ++i)
    {
        auto* p = dynamic_cast<juce::AudioParameterFloat*> (params[i]);
        ASSERT_NE (p, nullptr);
        // Identifiers run from macro1 to macro8. Hosts tie saved automation to them, so changing
        // one would cut existing projects off from that parameter.
        EXPECT_EQ (p->getParameterID(), "macro" + juce::String (i + 1));
        EXPECT_EQ (p->getName (100), "Macro " + juce::String (i + 1));
        EXPECT_EQ (p->getVersionHint(), 1);
        EXPECT_EQ (p->range.start, 0.0f);
        EXPECT_EQ (p->range.end, 1.0f);
        EXPECT_EQ (p->range.interval, 0.0f);
        EXPECT_EQ (p->range.skew, 1.0f);
        // AudioParameterFloat keeps its override of this method private, so it is called through
        // the base class. The default stays 0 although the loaded sound has set the first macro's
        // value to 0.25.
        EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (p)->getDefaultValue(), 0.0f);
        EXPECT_TRUE (p->isAutomatable());
        EXPECT_EQ (processor->macroParameter ((int) (i)), p);
    }
}

// 0.125 and 0.375 are exact in binary, so 12.5 and 37.5 are true ties and go to the even
// neighbours 12 and 38; rounding half up would give 13 for the first.
TEST_F (ProcessorFixture, MacroValueTextsRoundHalfToEven)
{
    struct Case
    {
        float value;
        const char* text;
    };
    const Case cases[] = {
        { 0.0f, "0 %" }, { 0.125f, "12 %" }, { 0.375f, "38 %" }, { 0.5f, "50 %" },
        { 0.005f, "0 %" }, { 0.994f, "99 %" }, { 1.0f, "100 %" },
    };
    auto* p = processor->macroParameter (0);
    for (const auto& c : cases)
    {
        EXPECT_EQ (p->getText (c.value, 0), c.text) << c.value;
        EXPECT_EQ (p->getText (c.value, 2), c.text) << "the maximum length is ignored";
    }
}

// The leading number is read as a percentage and the rest ignored, so "7 and 8" gives 7 / 100 =
// 0.07. Out of range values are clamped, 150 to 1 and -20 to 0, and text without a number gives 0.
TEST_F (ProcessorFixture, MacroTextsBecomeClampedValues)
{
    struct Case
    {
        const char* text;
        float value;
    };
    const Case cases[] = {
        { "50", 0.5f }, { "50 %", 0.5f }, { "  25%", 0.25f }, { "12.5", 0.125f }, { "150", 1.0f },
        { "-20", 0.0f }, { "loud", 0.0f }, { "", 0.0f }, { "7 and 8", 0.07f },
    };
    auto* p = processor->macroParameter (3);
    for (const auto& c : cases)
        EXPECT_NEAR (p->getValueForText (c.text), c.value, 1e-6f) << c.text;
}

//==============================================================================
// Programs.

TEST_F (ProcessorFixture, ProgramsAreTheSortedBankEntries)
{
    auto& p = *processor;
    ASSERT_EQ (p.patchLibrary().bankCount, 3);
    EXPECT_EQ (p.getNumPrograms(), 3);
    EXPECT_EQ (p.getProgramName (0), "Plain Organ");
    EXPECT_EQ (p.getProgramName (1), "Supersaw Lead");
    EXPECT_EQ (p.getProgramName (2), "Warm Pad");
    // An index on either side of the bank gives an empty name; a host may ask for one.
    EXPECT_EQ (p.getProgramName (3), "");
    EXPECT_EQ (p.getProgramName (-1), "");
    EXPECT_EQ (p.getCurrentProgram(), 1);

    p.setCurrentProgram (2);
    EXPECT_EQ (p.currentPatch().patch.name, "Warm Pad");
    EXPECT_EQ (p.patchOrigin().bank, "warm_pad");
    EXPECT_EQ (p.getCurrentProgram(), 2);
}

TEST_F (ProcessorFixture, ProgramChangesThatChangeNothing)
{
    auto& p = *processor;
    // Counting loads catches what the patch name cannot: loading program 1 again would leave the
    // same name but restart the sound.
    const int loads = p.loadCount();
    p.setCurrentProgram (1); // already playing
    p.setCurrentProgram (3); // past the bank
    p.setCurrentProgram (-1);
    EXPECT_EQ (p.loadCount(), loads);
    EXPECT_EQ (p.currentPatch().patch.name, "Supersaw Lead");
}

TEST_F (ProcessorFixture, ABankEntryOutsideTheSoundListLoadsFromItsResource)
{
    auto& p = *processor;
    // "Plain Organ" has no bank description, so the sound search does not list it.
    p.loadProgram (0);
    EXPECT_EQ (p.currentPatch().patch.name, "Plain Organ");
    EXPECT_EQ (p.patchOrigin().resource, "plain_organ.json");
    EXPECT_TRUE (p.patchOrigin().bank.isEmpty());
    // The current program is found by comparing the origin's bank name with the entries'. Here
    // that name is empty and matches none, so the answer is the fallback, which happens to be this
    // entry's own index too.
    EXPECT_EQ (p.getCurrentProgram(), 0) << "no entry names the sound: program 0";
}

TEST_F (ProcessorFixture, AnEmptyProgramListStillReportsOneNamelessProgram)
{
    auto& p = *processor;
    p.patchLibrary().entries.clear();
    // Emptied together with the entries: bankCount says how many of them, from the front, belong
    // to the bank, so it must not exceed their number.
    p.patchLibrary().bankCount = 0;
    // Some hosts cope badly with a plugin that reports no programs, so the count does not drop
    // below 1.
    EXPECT_EQ (p.getNumPrograms(), 1);
    EXPECT_EQ (p.getProgramName (0), "");
    EXPECT_EQ (p.getCurrentProgram(), 0);
}

TEST_F (ProcessorFixture, AnEmptyBankNameMatchesTheFirstEntryWithoutASoundName)
{
    auto& p = *processor;
    // A new patch comes from no bank, so its bank name is empty and now equals that of entry 2.
    // The answer is 2 and not the fallback 0, as entries 0 and 1 still have names.
    p.patchLibrary().entries[2].bank = {};
    ASSERT_TRUE (p.newPatch());
    EXPECT_EQ (p.getCurrentProgram(), 2);
}

TEST_F (ProcessorFixture, AProgramChangeFromAHostThreadPlaysWhenTheCallReturns)
{
    auto& p = *processor;
    test::HostReports reports (p);
    juce::String playing;
    int program = -1;
    std::array<float, 3> macros {};
    // The results are read on the host's thread straight after the call, so a load finished only
    // later would show up as the old name, program and macro values. They are checked once back on
    // the test's thread.
    test::onHostThread ([&]
    {
        p.setCurrentProgram (2);
        // What a host sees at once.
        for (size_t i = 0; i < macros.size(); ++i)
            macros[i] = p.macroParameter (i)->getValue();
        playing = p.currentPatch().patch.name;
        program = p.getCurrentProgram();
    });
    EXPECT_EQ (playing, "Warm Pad");
    EXPECT_EQ (program, 2);
    EXPECT_FLOAT_EQ (macros[0], 0.5f);
    EXPECT_FLOAT_EQ (macros[1], 0.75f);
    EXPECT_FLOAT_EQ (macros[2], 1.0f);
    EXPECT_EQ (reports.onOtherThreads, 0) << "the host asked for it: it is not called back from its own thread";

    // The same change made here (the editor's library menu) tells the host.
    p.setCurrentProgram (1);
    EXPECT_EQ (p.currentPatch().patch.name, "Supersaw Lead");
    EXPECT_GT (reports.onMessageThread, 0);
}

TEST_F (ProcessorFixture, UserPatchFilesFollowTheBankAndLoadAsFiles)
{
    auto& p = *processor;
    const auto folder = userPatchFolder();
    ASSERT_TRUE (folder.createDirectory());
    const auto file = folder.getChildFile ("mine.json");
    ASSERT_TRUE (file.replaceWithText (test::simplePatch ("My Sound")));

    // The file has to be in place before this call, as the entries are checked right after it
    // without waiting for a later look at the folder.
    p.watchUserPatches (true); // the editor's browser opens
    ASSERT_EQ (p.patchLibrary().entries.size(), 4u);
    EXPECT_EQ (p.getNumPrograms(), 3) << "user files are not host programs";
    // loadProgram() takes an index into all entries, with the bank at 0 to 2 and the user's file
    // at 3. setCurrentProgram(3) does nothing, since hosts are offered only the bank.
    p.loadProgram (3);
    EXPECT_EQ (p.currentPatch().patch.name, "My Sound");
    EXPECT_EQ (p.patchOrigin().file, file.getFullPathName());
    // The time is kept in milliseconds but cut to the whole second: 5789 ms becomes 5 x 1000 =
    // 5000.
    EXPECT_EQ (p.openFileTime(), (file.getLastModificationTime().toMilliseconds() / 1000) * 1000);
    p.watchUserPatches (false);
}

TEST (ProcessorBank, SearchServiceReadsTheSealedBank)
{
    // Built straight from the bank, with no processor involved.
    const auto bank = FactoryBank::sealed();
    const auto search = makeBankSearch (*bank);
    auto& service = *search;
    ASSERT_EQ (service.index.sounds.size(), 2u) << "sounds without a description are not searchable";
    EXPECT_EQ (service.index.sounds[0].resource, "supersaw_lead");
    EXPECT_EQ (service.index.sounds[1].resource, "warm_pad");
    EXPECT_EQ (service.index.phraseFor ("brighter"), "Brighter");
    EXPECT_TRUE (bank->text ("nothing.json").isEmpty());
    // The bank does hold this sound although the index above leaves it out, so the choice is made
    // when the search is built. The bank is asked by file name, while the index lists names
    // without the extension.
    EXPECT_TRUE (bank->text ("plain_organ.json").contains ("Plain Organ"));
}
} // namespace
} // namespace kt
