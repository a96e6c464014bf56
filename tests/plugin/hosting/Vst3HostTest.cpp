// Loads the built VST3 module through the framework's own VST3 hosting and treats it the way
// a strict host validator does.
#include "JuceMessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{
constexpr float limiterCeiling = 0.9661f;

const auto* const loop = ::testing::AddGlobalTestEnvironment (new kt::test::JuceMessageLoop());

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

juce::File bundle()
{
    return juce::File (MARLIN_VST3_BUNDLE);
}

// The sounds of the factory bank the module was built with (its folder holds two more
// documents, the aliases and the directions, which are not sounds).
int factorySoundCount()
{
    int count = 0;
    for (const auto& f : juce::File (MARLIN_BANK_DIR).findChildFiles (juce::File::findFiles, false, "*.json"))
        if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
            ++count;
    return count;
}

// The ids of this process's threads, other than the main one, that carry the program's own name.
// The VST3 wrapper's message thread is one: its name is longer than the system keeps, so it is never
// renamed; the framework's other threads, this program's and the module's, have short names.
std::vector<juce::String> threadsWithTheProgramsName()
{
    const auto own = juce::File ("/proc/self/comm").loadFileAsString().trim();
    const auto main = juce::String (getpid());
    std::vector<juce::String> ids;
    for (const auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getFileName() != main && task.getChildFile ("comm").loadFileAsString().trim() == own)
            ids.push_back (task.getFileName());
    return ids;
}

// A thread the framework starts carries the program's name from its first instant until it names
// itself, which on a loaded machine can be a while; a thread that has just ended can still be
// listed. So the list is read again, with the message loop pumped, until it is what is expected,
// for up to two seconds: a thread that stays, or one that is missing, still shows.
std::vector<juce::String> threadsWithTheProgramsNameOnceSettled (const std::function<bool (const std::vector<juce::String>&)>& expected)
{
    auto ids = threadsWithTheProgramsName();
    for (int waited = 0; waited < 200 && ! expected (ids); ++waited)
    {
        pump (10);
        ids = threadsWithTheProgramsName();
    }
    return ids;
}

std::vector<juce::String> threadsWithTheProgramsNameOnceSettled (const std::vector<juce::String>& expected)
{
    return threadsWithTheProgramsNameOnceSettled ([&] (const auto& ids) { return ids == expected; });
}

std::vector<juce::String> threadsWithTheProgramsNameOnceSettled (size_t count)
{
    return threadsWithTheProgramsNameOnceSettled ([=] (const auto& ids) { return ids.size() == count; });
}

class HostedPlugin : public ::testing::Test
{
public:
    void SetUp() override
    {
        ASSERT_TRUE (bundle().isDirectory()) << bundle().getFullPathName();
        format.findAllTypesForFile (types, bundle().getFullPathName());
        ASSERT_EQ (types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> create (double rate = 48000.0, int block = 512)
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (*types[0], rate, block, error);
        EXPECT_NE (instance, nullptr) << error;
        return instance;
    }

    // A state blob holding a playable patch, as a host would restore it from a project.
    static juce::MemoryBlock playableState()
    {
        const juce::String patch = R"({"name": "Host Saw", "modules": [
            {"id": "osc1", "type": "osc", "params": {"wave": "saw"}},
            {"id": "env1", "type": "env", "params": {"release": 80}},
            {"id": "amp", "type": "vca"},
            {"id": "out", "type": "output"}],
          "connections": [{"from": "osc1", "to": "amp"}, {"from": "amp", "to": "out"}],
          "modulations": [{"from": "env1", "to": "amp.gain", "amount": 1}]})";
        juce::ValueTree tree ("MarlinState");
        tree.setProperty ("version", 1, nullptr);
        tree.setProperty ("made_with", "1.0.1", nullptr);
        tree.setProperty ("patch", patch, nullptr);
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (*tree.createXml(), blob);
        return asHostState (blob);
    }

    // A host keeps a VST3 instance's state as the component's bytes inside its own document;
    // this is that document for the given plug-in bytes.
    static juce::MemoryBlock asHostState (const juce::MemoryBlock& componentState)
    {
        juce::XmlElement state ("VST3PluginState");
        state.createNewChildElement ("IComponent")->addTextElement (componentState.toBase64Encoding());
        juce::MemoryBlock blob;
        juce::AudioProcessor::copyXmlToBinary (state, blob);
        return blob;
    }

    // The plug-in's own bytes inside a host state document.
    static std::unique_ptr<juce::XmlElement> pluginStateIn (const juce::MemoryBlock& hostState)
    {
        const auto head = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize());
        if (head == nullptr || ! head->hasTagName ("VST3PluginState") || head->getChildByName ("IComponent") == nullptr)
            return {};
        juce::MemoryBlock component;
        if (! component.fromBase64Encoding (head->getChildByName ("IComponent")->getAllSubText()))
            return {};
        return juce::AudioProcessor::getXmlFromBinary (component.getData(), (int) component.getSize());
    }

    // Runs a call on another thread while this (message) thread keeps dispatching, as a host
    // does when its worker threads take the message manager lock.
    template <typename Call>
    static void onOtherThread (Call&& call)
    {
        std::atomic<bool> done { false };
        std::thread other ([&] { call(); done = true; });
        while (! done)
            pump (5);
        other.join();
    }

    // Runs blocks until the output is audible; false when it stays silent.
    static bool playsAfterRestore (juce::AudioPluginInstance& p, int block, float& loudest, bool& finite)
    {
        juce::AudioBuffer<float> audio (2, block);
        for (int attempt = 0; attempt < 200; ++attempt)
        {
            juce::MidiBuffer midi;
            midi.addEvent (juce::MidiMessage::noteOn (1, 57, (juce::uint8) 127), 0);
            midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 127), 0);
            p.processBlock (audio, midi);
            for (int i = 0; i < 8; ++i)
            {
                juce::MidiBuffer none;
                p.processBlock (audio, none);
                for (int ch = 0; ch < 2; ++ch)
                    for (int s = 0; s < block; ++s)
                    {
                        const float v = audio.getSample (ch, s);
                        finite = finite && std::isfinite (v);
                        loudest = juce::jmax (loudest, std::abs (v));
                    }
            }
            if (loudest > 0.01f)
                return true;
            pump (10);
        }
        return false;
    }

    // The eight macros as the host sees them (the wrapper adds bypass and program parameters).
    static std::vector<juce::AudioProcessorParameter*> macrosOf (juce::AudioPluginInstance& p)
    {
        std::vector<juce::AudioProcessorParameter*> macros;
        for (auto* param : p.getParameters())
            if (param->getName (64).startsWith ("Macro "))
                macros.push_back (param);
        return macros;
    }

    // One note rendered for a few blocks from now on.
    static juce::AudioBuffer<float> renderNote (juce::AudioPluginInstance& p, int block)
    {
        constexpr int blocks = 8;
        juce::AudioBuffer<float> out (2, block * blocks), audio (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
            p.processBlock (audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                out.copyFrom (ch, b * block, audio, ch, 0, block);
        }
        return out;
    }

    static double difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        double sum = 0.0;
        for (int ch = 0; ch < 2; ++ch)
            for (int s = 0; s < a.getNumSamples(); ++s)
                sum += std::abs ((double) a.getSample (ch, s) - (double) b.getSample (ch, s));
        return sum;
    }

    // Counts what the plug-in tells the host (parameter edits, restarts) on a thread that is not
    // the host's message thread, the only one the host expects those calls on. (This test
    // renders on the message thread too, so audio-thread reports do not count here.)
    struct CallsFromOtherThreads : public juce::AudioProcessorListener
    {
        explicit CallsFromOtherThreads (juce::AudioProcessor& p) : processor (p) { processor.addListener (this); }
        ~CallsFromOtherThreads() override { processor.removeListener (this); }
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { note(); }
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { note(); }
        void note()
        {
            if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
                ++count;
        }
        juce::AudioProcessor& processor;
        std::atomic<int> count { 0 };
    };

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F (HostedPlugin, TheFactoryDescribesOneStereoInstrument)
{
    const auto& d = *types[0];
    EXPECT_EQ (d.name, "MARLIN");
    EXPECT_EQ (d.pluginFormatName, "VST3");
    EXPECT_TRUE (d.isInstrument);
    EXPECT_TRUE (d.category.contains ("Synth")) << d.category;
    EXPECT_EQ (d.manufacturerName, "MARLIN developers");
    EXPECT_EQ (d.numInputChannels, 0);
    EXPECT_EQ (d.numOutputChannels, 2);
}

// A host's scan makes an instance and lets it go just before it makes the one it plays: the
// framework's runtime in the module (the wrapper's message thread, the display connection it
// opens) stays up for that one instead of being shut down and started again. One thread, the
// same one, across the scan and every instance after it.
TEST_F (HostedPlugin, TheScansInstanceLeavesTheModulesMessageThreadRunningForTheNext)
{
    const auto afterScan = threadsWithTheProgramsNameOnceSettled (1u);
    ASSERT_EQ (afterScan.size(), 1u) << "the scan's instance took the module's message thread with it";
    for (int i = 0; i < 2; ++i)
    {
        auto p = create();
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 512);
        EXPECT_EQ (threadsWithTheProgramsNameOnceSettled (afterScan), afterScan) << "instance " << i;
        p->releaseResources();
        p.reset();
        EXPECT_EQ (threadsWithTheProgramsNameOnceSettled (afterScan), afterScan) << "after instance " << i;
    }
}

// The wrapper's loop wakes a thousand times a second: with no instance for a while, the module
// stops its message thread, and the next instance starts it again (the wrapper's own calls wait
// for that loop: making an instance would hang without it) and plays.
TEST_F (HostedPlugin, TheModulesMessageThreadStopsWithNoInstanceAndStartsWithTheNext)
{
    ASSERT_EQ (threadsWithTheProgramsNameOnceSettled (1u).size(), 1u);
    for (int waited = 0; waited < 100 && ! threadsWithTheProgramsName().empty(); ++waited)
        pump (100);
    EXPECT_TRUE (threadsWithTheProgramsName().empty()) << "still running with no instance";

    // Made on another thread, which hands the making to this one, which keeps its loop running.
    auto made = std::async (std::launch::async, [this] { return create(); });
    for (int waited = 0; waited < 2000 && made.wait_for (std::chrono::seconds (0)) != std::future_status::ready; ++waited)
        pump (10);
    if (made.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
    {
        ADD_FAILURE() << "making an instance waits for a message loop that does not run";
        std::fflush (stdout); // the instance cannot be let go: leave at once
        std::_Exit (1);
    }
    auto p = made.get();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (threadsWithTheProgramsNameOnceSettled (1u).size(), 1u);
    p->prepareToPlay (48000.0, 512);
    const auto out = renderNote (*p, 512);
    EXPECT_GT (out.getMagnitude (0, out.getNumSamples()), 0.001f);
}

TEST_F (HostedPlugin, EightMacroParametersWithPercentTextsAndPrograms)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "MARLIN");
    EXPECT_TRUE (p->acceptsMidi());
    EXPECT_EQ (p->getTotalNumOutputChannels(), 2);
    EXPECT_EQ (p->getMainBusNumOutputChannels(), 2);

    int macros = 0;
    for (auto* param : p->getParameters())
    {
        const auto name = param->getName (64);
        if (! name.startsWith ("Macro "))
            continue; // the wrapper's own bypass and program parameters
        ++macros;
        EXPECT_EQ (name, "Macro " + juce::String (macros));
        EXPECT_TRUE (param->isAutomatable());
        EXPECT_EQ (param->getText (0.125f, 16), "12 %");
        EXPECT_EQ (param->getText (1.0f, 16), "100 %");
        EXPECT_NEAR (param->getValueForText ("50 %"), 0.5f, 1e-6f);
    }
    EXPECT_EQ (macros, 8);
    // Every factory sound is a program. VST3 has no program list for a single program, so a
    // bank of one (or none: the empty patch is then the only program) shows no programs.
    const int sounds = factorySoundCount();
    EXPECT_EQ (p->getNumPrograms(), sounds > 1 ? sounds : 0);
    juce::StringArray names;
    for (int i = 0; i < p->getNumPrograms(); ++i)
    {
        EXPECT_FALSE (p->getProgramName (i).isEmpty()) << i;
        names.addIfNotAlreadyThere (p->getProgramName (i));
    }
    EXPECT_EQ (names.size(), p->getNumPrograms());
}

TEST_F (HostedPlugin, AFreshInstancePlaysTheDefaultSoundFromHostMidi)
{
    if (! juce::File (MARLIN_BANK_DIR).getChildFile ("supersaw_lead.json").existsAsFile())
        GTEST_SKIP() << "built without the factory bank";
    auto p = create (48000.0, 512);
    ASSERT_NE (p, nullptr);
    p->setPlayConfigDetails (0, 2, 48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    float loudest = 0.0f;
    bool finite = true;
    EXPECT_TRUE (playsAfterRestore (*p, 512, loudest, finite));
    EXPECT_TRUE (finite);
    EXPECT_LE (loudest, limiterCeiling + 1e-4f);
    p->releaseResources();
}

TEST_F (HostedPlugin, PlaysARestoredPatchWithinTheLimiterCeiling)
{
    auto p = create (44100.0, 256);
    ASSERT_NE (p, nullptr);
    p->setPlayConfigDetails (0, 2, 44100.0, 256);
    p->prepareToPlay (44100.0, 256);
    const auto state = playableState();
    p->setStateInformation (state.getData(), (int) state.getSize());
    float loudest = 0.0f;
    bool finite = true;
    EXPECT_TRUE (playsAfterRestore (*p, 256, loudest, finite));
    EXPECT_TRUE (finite);
    EXPECT_LE (loudest, limiterCeiling + 1e-4f);

    juce::MemoryBlock saved;
    p->getStateInformation (saved);
    const auto xml = pluginStateIn (saved);
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MarlinState"));
    EXPECT_TRUE (xml->getStringAttribute ("patch").contains ("Host Saw"));
    p->releaseResources();
}

TEST_F (HostedPlugin, SurvivesWhatAStrictValidatorDoes)
{
    std::mt19937 random (1234);
    const double rates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };
    const auto state = playableState();

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    for (int i = 0; i < 6; ++i)
        instances.push_back (create());
    for (auto& p : instances)
        ASSERT_NE (p, nullptr);

    int instanceIndex = 0;
    for (auto& p : instances)
    {
        const double rate = rates[(size_t) instanceIndex++ % std::size (rates)];
        const int maxBlock = instanceIndex % 2 == 0 ? 4096 : 1024;

        // Processing before the host prepares must not fail.
        {
            juce::AudioBuffer<float> audio (2, 64);
            juce::MidiBuffer midi;
            p->processBlock (audio, midi);
        }
        p->setPlayConfigDetails (0, 2, rate, maxBlock);
        p->prepareToPlay (rate, maxBlock);
        p->setStateInformation (state.getData(), (int) state.getSize());
        pump (50);

        juce::AudioBuffer<float> audio (2, maxBlock);
        bool finite = true;
        float loudest = 0.0f;
        for (int b = 0; b < 120; ++b)
        {
            const int n = 1 + (int) (random() % (unsigned) maxBlock);
            audio.setSize (2, n, false, false, true);
            juce::MidiBuffer midi;
            if (b % 7 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 36 + (int) (random() % 48), (juce::uint8) 100), (int) (random() % (unsigned) n));
            if (b % 11 == 0)
                midi.addEvent (juce::MidiMessage::allNotesOff (1), n - 1);
            if (b % 5 == 0)
            {
                auto& params = p->getParameters();
                params[(int) (random() % (unsigned) params.size())]->setValue ((float) (random() % 1000) / 1000.0f);
            }
            if (b % 29 == 0)
                p->setCurrentProgram ((int) (random() % (unsigned) juce::jmax (1, p->getNumPrograms())));
            p->processBlock (audio, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int s = 0; s < n; ++s)
                {
                    finite = finite && std::isfinite (audio.getSample (ch, s));
                    loudest = juce::jmax (loudest, std::abs (audio.getSample (ch, s)));
                }
            if (b % 40 == 0)
                pump (1);
        }
        EXPECT_TRUE (finite) << rate;
        EXPECT_LE (loudest, limiterCeiling + 1e-4f) << rate;

        // State round trips from the message thread and from another thread.
        juce::MemoryBlock fromMessageThread, fromOtherThread;
        p->getStateInformation (fromMessageThread);
        onOtherThread ([&] { p->getStateInformation (fromOtherThread); });
        EXPECT_GT (fromMessageThread.getSize(), 9u);
        EXPECT_GT (fromOtherThread.getSize(), 9u);
        p->setStateInformation (fromOtherThread.getData(), (int) fromOtherThread.getSize());
        onOtherThread ([&] { p->setStateInformation (fromMessageThread.getData(), (int) fromMessageThread.getSize()); });
        pump (50);
        const auto restored = [&] { juce::MemoryBlock m; p->getStateInformation (m); return pluginStateIn (m); }();
        ASSERT_NE (restored, nullptr) << rate;
        EXPECT_TRUE (restored->hasTagName ("MarlinState")) << rate;

        p->releaseResources();
        juce::MidiBuffer midi;
        audio.setSize (2, 32, false, false, true);
        p->processBlock (audio, midi); // after release
        p->prepareToPlay (rate, maxBlock);
        p->processBlock (audio, midi);
        p->releaseResources();
    }
    instances.clear();
    pump (50);
}

// A validator's check: after a restore the host reads every macro back at once, and a state
// read again is the one that was set.
TEST_F (HostedPlugin, MacrosOfARestoredStateReadBackAtOnce)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    auto macros = macrosOf (*p);
    ASSERT_EQ (macros.size(), 8u);
    CallsFromOtherThreads calls (*p);
    std::mt19937 random (77);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    for (int round = 0; round < 10; ++round)
    {
        std::vector<float> saved;
        for (auto* m : macros)
        {
            saved.push_back (anyValue (random));
            m->setValue (saved.back());
        }
        juce::MemoryBlock state;
        p->getStateInformation (state);
        for (auto* m : macros)
            m->setValue (anyValue (random));

        p->setStateInformation (state.getData(), (int) state.getSize());
        for (size_t i = 0; i < macros.size(); ++i)
            EXPECT_NEAR (macros[i]->getValue(), saved[i], 1e-6f) << "round " << round << ", macro " << i + 1;

        juce::MemoryBlock again;
        p->getStateInformation (again);
        EXPECT_EQ (pluginStateIn (again)->toString(), pluginStateIn (state)->toString()) << round;
    }
    pump (200); // anything the plug-in left to do on its own thread
    EXPECT_EQ (calls.count, 0) << "the plug-in called the host from a thread of its own";
}

// A validator's check: an instance deleted straight after a restore leaves nothing behind
// that runs later.
TEST_F (HostedPlugin, AnInstanceDeletedRightAfterARestoreLeavesNothingBehind)
{
    const auto state = playableState();
    std::mt19937 random (5);
    std::uniform_real_distribution<float> anyValue (0.0f, 1.0f);
    for (int i = 0; i < 100; ++i)
    {
        auto p = create();
        ASSERT_NE (p, nullptr);
        p->prepareToPlay (48000.0, 512);
        // As a validator does: each macro moved and the state set back, then the instance goes.
        for (auto* m : macrosOf (*p))
        {
            m->setValue (anyValue (random));
            p->setStateInformation (state.getData(), (int) state.getSize());
        }
        p->releaseResources();
        p.reset();
        pump (1);
    }
    pump (50);
}

// A validator's check: a host that renders as soon as a program change has reached the
// plug-in hears the new program.
TEST_F (HostedPlugin, AProgramChangeIsHeardInTheNextBlock)
{
    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto started = [&] (int program)
    {
        auto p = create (rate, block);
        p->setPlayConfigDetails (0, 2, rate, block);
        p->prepareToPlay (rate, block);
        if (program >= 0)
        {
            p->setCurrentProgram (program);
            pump (200);
        }
        return p;
    };

    auto p = started (-1);
    ASSERT_NE (p, nullptr);
    const int programs = p->getNumPrograms();
    if (programs < 2)
        GTEST_SKIP() << "built without a bank of several sounds";
    const int from = p->getCurrentProgram();
    const int to = (from + programs / 2) % programs;
    auto oldSound = started (from);
    auto newSound = started (to);
    const auto expectedOld = renderNote (*oldSound, block);
    const auto expectedNew = renderNote (*newSound, block);
    ASSERT_GT (difference (expectedOld, expectedNew), 1.0) << "the two programs should sound apart";

    // The framework's host hands a program change to the plug-in's controller with its other
    // parameter changes, which a state read sends at once; the next block is rendered straight
    // after, with no message loop run in between.
    CallsFromOtherThreads calls (*p);
    p->setCurrentProgram (to);
    juce::MemoryBlock flushed;
    p->getStateInformation (flushed);
    const auto heard = renderNote (*p, block);
    EXPECT_LT (difference (heard, expectedNew), difference (heard, expectedOld) / 10.0)
        << p->getProgramName (from) << " -> " << p->getProgramName (to);
    pump (200);
    EXPECT_EQ (calls.count, 0) << "the plug-in called the host from a thread of its own";
}
// A validator's check: a host built on the framework that sets the "Program" parameter and
// then reads the state shows the macro values the state holds, whether or not it rendered in
// between (such a host takes what the blocks report into the plug-in's controller only).
TEST_F (HostedPlugin, AProgramSetThroughItsParameterShowsInTheHostsMacros)
{
    auto p = create();
    ASSERT_NE (p, nullptr);
    p->setPlayConfigDetails (0, 2, 48000.0, 512);
    p->prepareToPlay (48000.0, 512);
    const int programs = p->getNumPrograms();
    juce::AudioProcessorParameter* program = nullptr;
    for (auto* param : p->getParameters())
        if (param->getName (64) == "Program")
            program = param;
    if (program == nullptr || programs < 3)
        GTEST_SKIP() << "built without a bank of several sounds";
    const auto macros = macrosOf (*p);
    CallsFromOtherThreads calls (*p);

    for (const int blocks : { 0, 4 })
    {
        for (const int target : { 1, programs - 1, programs / 2 })
        {
            // The host's own values first, apart from any program's.
            for (auto* m : macros)
                m->setValue (0.9f);
            program->setValue ((float) target / (float) (programs - 1));
            pump (50); // the host hands both on to the plug-in
            juce::AudioBuffer<float> audio (2, 512);
            for (int b = 0; b < blocks; ++b)
            {
                juce::MidiBuffer none;
                p->processBlock (audio, none);
            }

            const auto expectStateAsHostSees = [&] (const char* when)
            {
                juce::MemoryBlock state;
                p->getStateInformation (state);
                const auto xml = pluginStateIn (state);
                ASSERT_NE (xml, nullptr);
                const auto* tree = xml->getChildByName ("Parameters");
                ASSERT_NE (tree, nullptr);
                for (size_t i = 0; i < macros.size(); ++i)
                {
                    const auto* entry = tree->getChildByAttribute ("id", "macro" + juce::String (i + 1));
                    ASSERT_NE (entry, nullptr);
                    EXPECT_NEAR (macros[i]->getValue(), entry->getDoubleAttribute ("value"), 1e-4)
                        << p->getProgramName (target) << ", " << blocks << " blocks, macro " << i + 1 << when;
                }
            };
            expectStateAsHostSees ("");

            // Playing on, the host moves the macros itself: what the plug-in had to say of the
            // program (in the blocks or on a thread of its own) is said by now, and none of it
            // may come after the host's own values.
            juce::MidiBuffer none;
            p->processBlock (audio, none);
            pump (50);
            for (auto* m : macros)
                m->setValue (0.2f);
            for (int b = 0; b < 2; ++b)
                p->processBlock (audio, none);
            pump (50);
            expectStateAsHostSees (", then moved by the host");
            for (auto* m : macros)
                EXPECT_NEAR (m->getValue(), 0.2f, 1e-6f) << p->getProgramName (target) << ", " << blocks << " blocks";
        }
    }
    pump (200);
    EXPECT_EQ (calls.count, 0) << "the plug-in called the host from a thread of its own";
}

// The host-side instance of playableState's saw, prepared, with the notes that brought the
// restored patch to sound released and died away.
std::unique_ptr<juce::AudioPluginInstance> restoredSaw (HostedPlugin& test, int block)
{
    auto p = test.create (48000.0, block);
    if (p == nullptr)
        return p;
    p->setPlayConfigDetails (0, 2, 48000.0, block);
    p->prepareToPlay (48000.0, block);
    const auto state = HostedPlugin::playableState();
    p->setStateInformation (state.getData(), (int) state.getSize());
    float loudest = 0.0f;
    bool finite = true;
    if (! HostedPlugin::playsAfterRestore (*p, block, loudest, finite))
        return {};
    juce::AudioBuffer<float> audio (2, block);
    juce::MidiBuffer releases;
    releases.addEvent (juce::MidiMessage::noteOff (1, 57), 0);
    releases.addEvent (juce::MidiMessage::noteOff (1, 64), 0);
    p->processBlock (audio, releases);
    for (int b = 0; b < 40; ++b)
    {
        juce::MidiBuffer none;
        p->processBlock (audio, none);
    }
    return p;
}

// Renders `blocks` blocks with `first` in the first one; returns the left channel.
std::vector<float> renderLeft (juce::AudioPluginInstance& p, int block, int blocks, const juce::MidiBuffer& first)
{
    std::vector<float> left;
    juce::AudioBuffer<float> audio (2, block);
    for (int b = 0; b < blocks; ++b)
    {
        juce::MidiBuffer midi;
        if (b == 0)
            midi = first;
        p.processBlock (audio, midi);
        left.insert (left.end(), audio.getReadPointer (0), audio.getReadPointer (0) + block);
    }
    return left;
}

int risingZeroCrossings (const std::vector<float>& x, size_t from)
{
    int count = 0;
    for (size_t i = from + 1; i < x.size(); ++i)
        count += x[i - 1] < 0.0f && x[i] >= 0.0f ? 1 : 0;
    return count;
}

TEST_F (HostedPlugin, ControllersOfEveryChannelArriveThroughOneParameterEach)
{
    constexpr int block = 512;
    auto p = restoredSaw (*this, block);
    ASSERT_NE (p, nullptr);

    // One parameter per controller, none automatable, instead of one per controller and channel.
    int controllers = 0;
    for (auto* param : p->getParameters())
    {
        const auto name = param->getName (64);
        if (! name.startsWith ("MIDI "))
            continue;
        ++controllers;
        EXPECT_FALSE (param->isAutomatable()) << name;
    }
    EXPECT_EQ (controllers, 130);
    EXPECT_LT (p->getParameters().size(), 150);

    // Pitch bend sent as MIDI reaches the instrument, on the first and on the last channel: the
    // saw plays a whole tone higher (the patch's bend range is 2 semitones).
    constexpr int blocks = 40;
    constexpr size_t settled = 4 * block;
    const auto played = [&] (int channel, int bend)
    {
        juce::MidiBuffer first;
        first.addEvent (juce::MidiMessage::pitchWheel (channel, bend), 0);
        first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 110), 0);
        const auto left = renderLeft (*p, block, blocks, first);
        juce::MidiBuffer release;
        release.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
        renderLeft (*p, block, 40, release);
        return risingZeroCrossings (left, settled);
    };
    const int plain = played (1, 8192);
    ASSERT_GT (plain, 80);
    for (int channel : { 1, 16 })
    {
        const double ratio = (double) played (channel, 16383) / plain;
        EXPECT_NEAR (ratio, std::pow (2.0, 2.0 / 12.0), 0.025) << "channel " << channel;
        EXPECT_NEAR ((double) played (channel, 8192) / plain, 1.0, 0.025) << "channel " << channel;
    }
}

} // namespace

