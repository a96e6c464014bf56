// The two deliverables side by side: the CLAP plug-in through our test host and the VST3 module
// through the framework's VST3 hosting must play the same patch, notes and macro moves sample
// for sample, and each must restore the other's saved state.
#include "ClapTestHost.h"
#include "../hosting/JuceMessageLoop.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

namespace
{
using namespace kt::test::clap;

const auto* const loop = ::testing::AddGlobalTestEnvironment (new kt::test::JuceMessageLoop());

Module& clapModule()
{
    static Module m (MARLIN_CLAP_FILE);
    return m;
}

constexpr double rate = 48000.0;
constexpr int blockSize = 512;
constexpr int blocks = 48;

// What a host plays into both: per block, MIDI messages at offsets and macro moves at its start.
struct Score
{
    struct Note
    {
        int block, offset;
        uint8_t status, a, b;
    };
    struct Move
    {
        int block, macro; // macro 1 to 8
        float value;
    };
    std::vector<Note> midi;
    std::vector<Move> moves;
};

Score score()
{
    Score s;
    // The framework's VST3 hosting turns controllers, pitch bend and channel pressure into
    // parameter changes that reach the plug-in at the start of the block, so the score has them
    // there; notes and polyphonic pressure keep their offsets.
    s.midi = { { 0, 17, 0x90, 48, 110 }, { 0, 300, 0x90, 55, 64 }, { 4, 0, 0xB0, 1, 90 },
               { 7, 511, 0x90, 60, 127 }, { 12, 0, 0xE0, 0, 80 }, { 15, 0, 0xD0, 70, 0 },
               { 20, 250, 0x80, 48, 0 }, { 24, 0, 0xA0, 55, 30 }, { 30, 400, 0x80, 55, 0 },
               { 33, 1, 0x80, 60, 0 }, { 36, 0, 0x90, 43, 100 }, { 44, 200, 0x80, 43, 0 } };
    s.moves = { { 2, 1, 0.8f }, { 9, 1, 0.3f }, { 10, 2, 0.5f }, { 26, 1, 1.0f }, { 38, 8, 0.25f } };
    return s;
}

juce::MemoryBlock vst3StateHolding (const std::vector<uint8_t>& processorState)
{
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (juce::MemoryBlock (processorState.data(), processorState.size()).toBase64Encoding());
    juce::MemoryBlock blob;
    juce::AudioProcessor::copyXmlToBinary (state, blob);
    return blob;
}

// The processor's own state inside what the framework's VST3 hosting saves.
std::vector<uint8_t> processorStateOf (juce::AudioPluginInstance& p)
{
    juce::MemoryBlock saved;
    p.getStateInformation (saved);
    auto xml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (! component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()))
        return {};
    auto* bytes = static_cast<const uint8_t*> (component.getData());
    return { bytes, bytes + component.getSize() };
}

std::unique_ptr<juce::XmlElement> stateXml (const std::vector<uint8_t>& blob)
{
    return juce::AudioProcessor::getXmlFromBinary (blob.data(), (int) blob.size());
}

class Parity : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_NE (clapModule().factory, nullptr) << clapModule().error;
        const juce::File bundle (MARLIN_VST3_BUNDLE);
        ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
        format.findAllTypesForFile (types, bundle.getFullPathName());
        ASSERT_EQ (types.size(), 1);
    }

    std::unique_ptr<juce::AudioPluginInstance> createVst3()
    {
        juce::String error;
        auto p = format.createInstanceFromDescription (*types[0], rate, blockSize, error);
        EXPECT_NE (p, nullptr) << error;
        if (p != nullptr)
        {
            p->setPlayConfigDetails (0, 2, rate, blockSize);
            p->prepareToPlay (rate, blockSize);
        }
        return p;
    }

    // Restores a state into the VST3 instance and waits until its processor has taken it in.
    // The instance applies it later, on its own message thread, and until then saves exactly the
    // bytes it was given; so the bytes go in stamped with an older producing version, and the
    // state counts as applied once the instance saves one it built itself (its own version,
    // with the parameter tree).
    bool restoreVst3 (juce::AudioPluginInstance& p, const std::vector<uint8_t>& processorState)
    {
        auto xml = stateXml (processorState);
        if (xml == nullptr)
            return false;
        xml->setAttribute ("made_with", olderVersion);
        juce::MemoryBlock stamped;
        juce::AudioProcessor::copyXmlToBinary (*xml, stamped);
        auto* bytes = static_cast<const uint8_t*> (stamped.getData());
        const auto blob = vst3StateHolding ({ bytes, bytes + stamped.getSize() });
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        // Up to 30 s: a loaded machine can keep the instance's own thread waiting for a while.
        for (int attempt = 0; attempt < 3000; ++attempt)
        {
            const auto now = processorStateOf (p);
            if (auto saved = stateXml (now); saved != nullptr && saved->getChildByName ("Parameters") != nullptr
                                             && saved->getStringAttribute ("made_with") != olderVersion
                                             && saved->getStringAttribute ("patch").contains ("Clap Saw"))
                return true;
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }
        return false;
    }

    static constexpr const char* olderVersion = "1.0.0";

    static double savedMacro (const juce::XmlElement& state, int n)
    {
        if (auto* parameters = state.getChildByName ("Parameters"))
            for (auto* param : parameters->getChildIterator())
                if (param->getStringAttribute ("id") == "macro" + juce::String (n))
                    return param->getDoubleAttribute ("value");
        return -1.0;
    }

    static juce::AudioProcessorParameter* vst3Macro (juce::AudioPluginInstance& p, int n)
    {
        for (auto* param : p.getParameters())
            if (param->getName (64) == "Macro " + juce::String (n))
                return param;
        return nullptr;
    }

    static void playVst3 (juce::AudioPluginInstance& p, const Score& s, std::vector<float>& l, std::vector<float>& r)
    {
        juce::AudioBuffer<float> audio (2, blockSize);
        for (int b = 0; b < blocks; ++b)
        {
            for (const auto& m : s.moves)
                if (m.block == b)
                    vst3Macro (p, m.macro)->setValue (m.value);
            juce::MidiBuffer midi;
            for (const auto& n : s.midi)
                if (n.block == b)
                    midi.addEvent (juce::MidiMessage (n.status, n.a, n.b), n.offset);
            p.processBlock (audio, midi);
            l.insert (l.end(), audio.getReadPointer (0), audio.getReadPointer (0) + blockSize);
            r.insert (r.end(), audio.getReadPointer (1), audio.getReadPointer (1) + blockSize);
        }
    }

    static void playClap (Instance& p, const Score& s, std::vector<float>& l, std::vector<float>& r)
    {
        std::vector<clap_id> ids;
        for (int n = 1; n <= 8; ++n)
            ids.push_back (p.paramId ("Macro " + std::to_string (n)));
        onAudio ([&]
        {
            for (int b = 0; b < blocks; ++b)
            {
                InputEvents in;
                for (const auto& m : s.moves)
                    if (m.block == b)
                        in.param (0, ids[(size_t) m.macro - 1], m.value);
                for (const auto& n : s.midi)
                    if (n.block == b)
                        in.midi ((uint32_t) n.offset, n.status, n.a, n.b);
                p.processHere (blockSize, in, l, r);
            }
        });
    }

    // Plays the score through both and expects the same samples.
    static void expectTheSameSamples (juce::AudioPluginInstance& vst3, Instance& clap, const Score& s)
    {
        std::vector<float> vl, vr, cl, cr;
        playVst3 (vst3, s, vl, vr);
        playClap (clap, s, cl, cr);
        ASSERT_GT (peak (vl), 0.01f);
        EXPECT_LT (largestDifference (vl, cl), 1e-6f) << "first at sample " << firstDifference (vl, cl, 1e-6f);
        EXPECT_LT (largestDifference (vr, cr), 1e-6f) << "first at sample " << firstDifference (vr, cr, 1e-6f);
    }

    Host host;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
};

TEST_F (Parity, TheSameScorePlaysTheSameSamples)
{
    auto vst3 = createVst3();
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (restoreVst3 (*vst3, stateBlob (testPatch())));

    Instance clap (clapModule(), host);
    ASSERT_TRUE (clap.ok());
    ASSERT_TRUE (clap.load (stateBlob (testPatch())));
    ASSERT_TRUE (clap.activate (rate, blockSize));

    expectTheSameSamples (*vst3, clap, score());
    EXPECT_NEAR (vst3Macro (*vst3, 1)->getValue(), clap.value (clap.paramId ("Macro 1")), 1e-6);
    vst3->releaseResources();
}

TEST_F (Parity, EachRestoresTheOthersState)
{
    // Both play the score, so that their macros have moved; each state then goes to a fresh
    // instance of the other format.
    auto vst3 = createVst3();
    ASSERT_NE (vst3, nullptr);
    ASSERT_TRUE (restoreVst3 (*vst3, stateBlob (testPatch())));
    Instance clap (clapModule(), host);
    ASSERT_TRUE (clap.ok());
    ASSERT_TRUE (clap.load (stateBlob (testPatch())));
    ASSERT_TRUE (clap.activate (rate, blockSize));
    expectTheSameSamples (*vst3, clap, score());

    const auto fromVst3 = processorStateOf (*vst3);
    const auto fromClap = clap.save();
    ASSERT_GT (fromVst3.size(), 9u);
    ASSERT_GT (fromClap.size(), 9u);

    Instance clapRestored (clapModule(), host);
    ASSERT_TRUE (clapRestored.ok());
    ASSERT_TRUE (clapRestored.load (fromVst3));
    auto vst3Restored = createVst3();
    ASSERT_NE (vst3Restored, nullptr);
    ASSERT_TRUE (restoreVst3 (*vst3Restored, fromClap));

    // The macros each restored processor holds are the ones the other format saved. (The VST3
    // side is read from its processor's own state: the framework's VST3 host refreshes its cached
    // view of the values when the plug-in reports them, which after a restore can come later.)
    const auto vst3Now = stateXml (processorStateOf (*vst3Restored));
    ASSERT_NE (vst3Now, nullptr);
    for (int n : { 1, 2, 8 })
    {
        SCOPED_TRACE (n);
        const auto id = clapRestored.paramId ("Macro " + std::to_string (n));
        EXPECT_NEAR (clapRestored.value (id), vst3Macro (*vst3, n)->getValue(), 1e-6);
        EXPECT_NEAR (savedMacro (*vst3Now, n), clap.value (id), 1e-6);
    }
    const auto restoredXml = stateXml (clapRestored.save());
    ASSERT_NE (restoredXml, nullptr);
    EXPECT_EQ (restoredXml->getStringAttribute ("patch"), stateXml (fromVst3)->getStringAttribute ("patch"));

    // The restored pair plays a new score identically.
    ASSERT_TRUE (clapRestored.activate (rate, blockSize));
    Score again = score();
    again.moves.clear();
    expectTheSameSamples (*vst3Restored, clapRestored, again);
}
} // namespace
