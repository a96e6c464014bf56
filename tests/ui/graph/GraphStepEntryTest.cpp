#include "PointerTestSupport.h"

#include <thread>
#include <vector>

namespace kt::test
{
namespace
{
// Recording a sequencer's steps from the keyboard, started by its record button and fed by the
// keyboard state the processor plays (as the on-screen keyboard and host MIDI do).
struct StepEntry : PointerFixture
{
    static juce::String seqPatch (const juce::String& seqParams, bool gateLine = false)
    {
        juce::String modules = R"({"id": "seq1", "type": "seq", "params": {)" + seqParams + R"(}},
            {"id": "osc1", "type": "osc"}, {"id": "vca", "type": "vca"}, {"id": "out", "type": "output"})";
        juce::String routes = R"({"from": "seq1", "to": "osc1.pitch", "amount": 12})";
        if (gateLine)
        {
            modules += R"(, {"id": "gates", "type": "seq", "params": {"step3": 0.5}})";
            routes += R"(, {"from": "gates", "to": "vca.gain", "amount": 1})";
        }
        return patchText (modules, R"({"from": "osc1", "to": "vca"}, {"from": "vca", "to": "out"})", routes);
    }
    void pressRecord() { gesture (node ("seq1").recordButton->getCentre(), {}); }
    void play (std::initializer_list<int> notes, float velocity = 0.8f)
    {
        for (int note : notes)
        {
            processor->keyboardState().noteOn (1, note, velocity);
            processor->keyboardState().noteOff (1, note, 0.0f);
        }
        canvas->pollEngine (0.03);
    }
    float step (const char* id, int k) { return value (id, "step" + juce::String (k)); }
    int undoDepth() const { return host->undoDepth(); }
};

// The record button starts it with one undo step; each key writes the next step as its distance
// from the first key, in octaves, held to the sequencer's scale when it has one.
TEST_F (StepEntry, KeysWriteStepsFromTheFirstKeyInTheScale)
{
    const struct
    {
        const char* what;
        const char* params;
        std::vector<int> keys;
        std::vector<float> semitones;
    } cases[] = {
        { "a chord's notes, no scale", R"("step2": 0.9)", { 60, 64, 67, 72 }, { 0, 4, 7, 12 } },
        { "a semitone up in major goes to the lower scale note", R"("scale": "major")", { 60, 61, 62 }, { 0, 0, 2 } },
        { "two octaves up, and 13 below, fold into one octave", "", { 60, 84, 47 }, { 0, 12, -1 } },
        { "in minor, the major third is held to the minor one", R"("scale": "minor")", { 50, 54 }, { 0, 3 } },
    };
    for (const auto& c : cases)
    {
        load (seqPatch (c.params));
        play ({ 70, 71 }); // keys played before recording are never steps
        const int depth = undoDepth();
        pressRecord();
        ASSERT_EQ (processor->stepEntryNode(), nodeIndex ("seq1")) << c.what;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what;
        std::vector<int> keys (c.keys);
        for (int key : keys)
            play ({ key });
        for (size_t k = 0; k < c.semitones.size(); ++k)
            EXPECT_NEAR (step ("seq1", (int) k + 1) * 12.0f, c.semitones[k], 1e-3) << c.what << ", step " << k + 1;
        EXPECT_EQ (undoDepth(), depth + 1) << c.what << ": no undo step per key";
        pressRecord(); // a second press ends it
        EXPECT_EQ (processor->stepEntryNode(), -1) << c.what;
        EXPECT_FLOAT_EQ (value ("seq1", "steps"), (float) keys.size()) << c.what;
    }
}

// How a recording ends and what "steps" becomes: the count of the highest step reached.
TEST_F (StepEntry, TheLengthIsTheHighestStepReached)
{
    struct Case
    {
        const char* what;
        int keys;
        int backBeforeLastKey; // steps moved back (Backspace) before one more key
        bool stop;             // Escape, Return or a second press
        float steps;           // "steps" after it (the patch has 8)
        bool recording;
    };
    const Case cases[] = {
        { "five keys and a stop", 5, 0, true, 5.0f, false },
        { "a stop before any key", 0, 0, true, 8.0f, false },
        { "sixteen keys stop by themselves", 16, 0, false, 16.0f, false },
        { "three keys, one back, one key", 3, 1, true, 3.0f, false },
        { "seventeen keys: the last is dropped", 17, 0, false, 16.0f, false },
        { "nine keys and still recording", 9, 0, false, 8.0f, true },
    };
    for (const auto& c : cases)
    {
        load (seqPatch (R"("steps": 8)"));
        pressRecord();
        for (int i = 0; i < c.keys; ++i)
            play ({ 60 + i % 12 });
        if (c.backBeforeLastKey > 0)
        {
            canvas->stepCursor = std::max (0, canvas->stepCursor - c.backBeforeLastKey);
            play ({ 72 });
            EXPECT_NEAR (step ("seq1", c.keys) * 12.0f, 12.0f, 1e-3) << c.what << ": the key rewrote the step it went back to";
        }
        if (c.stop)
            canvas->stopStepEntry();
        EXPECT_EQ (processor->stepEntryNode() >= 0, c.recording) << c.what;
        EXPECT_FLOAT_EQ (value ("seq1", "steps"), c.steps) << c.what;
        canvas->stopStepEntry();
    }
}

// A rest leaves its step as it was and moves on; a sequencer that gates the line gets 0 for it
// and 1 for a key.
TEST_F (StepEntry, ARestSkipsTheStepAndClosesTheGate)
{
    load (seqPatch (R"("step2": 0.25)", true));
    pressRecord();
    play ({ 60 });
    canvas->recordStep (0, true, 0.0f);
    play ({ 67 });
    EXPECT_NEAR (step ("seq1", 2), 0.25f, 1e-6);
    EXPECT_NEAR (step ("seq1", 3) * 12.0f, 7.0f, 1e-3);
    EXPECT_FLOAT_EQ (step ("gates", 1), 1.0f);
    EXPECT_FLOAT_EQ (step ("gates", 2), 0.0f);
    EXPECT_FLOAT_EQ (step ("gates", 3), 1.0f);
}

// Keys from another thread while recording runs on this one (ThreadSanitizer watches the ring):
// every step written is a whole semitone within an octave of the first key.
TEST_F (StepEntry, KeysFromAnotherThreadWhileRecording)
{
    load (seqPatch (""));
    std::atomic<bool> done { false };
    std::thread audio ([this, &done] {
        for (int i = 0; i < 3000; ++i)
        {
            canvas->handleNoteOn (nullptr, 1, 36 + (i * 7) % 48, (float) (i % 128) / 127.0f);
            if (i % 16 == 0)
                std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
        done = true;
    });
    int presses = 0;
    while (! done.load())
    {
        if (processor->stepEntryNode() < 0)
        {
            pressRecord();
            ++presses;
        }
        canvas->pollEngine (0.016);
        for (int k = 1; k <= 16; ++k)
        {
            const float semitones = step ("seq1", k) * 12.0f;
            ASSERT_LE (std::abs (semitones), 12.0001f);
            ASSERT_NEAR (semitones, std::round (semitones), 1e-3);
        }
    }
    audio.join();
    canvas->pollEngine (0.016);
    EXPECT_GE (presses, 1);
    EXPECT_EQ (canvas->noteRingWritten.load(), 3000);
}
} // namespace
} // namespace kt::test
