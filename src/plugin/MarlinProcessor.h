#pragma once

#include "assistant/SearchService.h"
#include "assistant/pipeline/CascadeHost.h"
#include "core/DisplaySnapshot.h"
#include "engine/Engine.h"
#include "patch/Patch.h"
#include "patch/PatchEdits.h"
#include "plugin/FactoryBank.h"
#include "plugin/PatchFiles.h"
#include "plugin/PatchLibrary.h"
#include "plugin/ProblemRecorder.h"
#include "plugin/Updater.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace kt
{
// Where the current patch came from; each field is empty when it is not the source.
struct PatchOrigin
{
    juce::String resource; // a bank resource ("*.json")
    juce::String bank;     // a sound of the factory bank's sound list, by its stem
    juce::String file;     // full path of a patch file
};

// One snapshot of the undo or redo history.
struct UndoEntry
{
    juce::String text;
    std::map<juce::String, int> directionSteps;
};

// A deep copy of a value tree, made by writing it as patch text and reading it back.
juce::var cloneVar (const juce::var& value);

// The plug-in instance: host entry, MIDI, audio callback, macros, programs, patch history.
class MarlinProcessor : public juce::AudioProcessor, public juce::ChangeBroadcaster, public juce::Timer
{
public:
    MarlinProcessor();
    ~MarlinProcessor() override;

    // juce::AudioProcessor
    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    // juce::Timer
    void timerCallback() override;

    // Engine installation.
    void installPatch (PatchState& state, const juce::StringArray& readingWarnings);

    // Loading.
    bool loadPatchText (const juce::String& text, const PatchOrigin& newOrigin, bool applyMacros);
    bool newPatch();
    bool loadSoundByName (const juce::String& name);
    void loadProgram (int index);

    // Edits, undo and redo.
    bool applyPatchVar (const juce::var& document, juce::String& message);
    void pushUndo();
    bool undo();
    bool redo();
    bool loadPatchVersion (const juce::String& text);
    bool revertToLoaded (juce::String& message);
    bool isChangedSinceLoad() const;
    static juce::String comparablePatch (const juce::String& text);
    void storeMacroValues();
    std::vector<std::pair<juce::String, float>> captureMacroValues() const;
    void restoreMacroValues (const std::vector<std::pair<juce::String, float>>& saved);
    void applyMacroValues (const juce::StringArray& paths);
    void relinkMacros();

    // The bank directions of the playing patch.
    BankDirections readDirections() const;

    // Assistant operations (message thread). Each works on a copy of the patch, installs the
    // result as one undoable step and records it in lastCommand; a refusal is a sentence in
    // message and changes nothing.
    bool applyChange (const commands::Change& change, juce::String& message);
    bool applyChangeResult (const juce::var& before, commands::ChangeResult result, juce::String& message,
                            const juce::String& quality, bool fromPanel);
    bool runSequence (const commands::SequenceSpec& spec, juce::String& message, bool fromPanel);
    bool runEdit (const PatchEdit& edit, juce::String& message, bool fromPanel);
    bool moveDirection (const juce::String& name, juce::String& message, int steps);
    void recordCommand (int64_t startStep, const juce::var& before, const juce::String& title, const juce::String& text,
                        const juce::StringArray& notes, const juce::StringArray& changedPaths);
    // Moves the result's master level by delta dB (within -24..12, in tenths) and adds the note
    // when it ends up apart from the level before.
    static void adjustMasterLevel (const juce::var& before, commands::ChangeResult& result, const juce::String& note,
                                   double delta);

    // Live settings: one value changed in the patch, its document and the running graph.
    void setParameterValue (const ParamTarget& target, int index, float value);
    void setModuleBypass (const ParamTarget& target, bool bypassed);
    void setModulationAmount (int index, float amount);
    float parameterValue (const ParamTarget& target, int index) const;
    // Node positions of the graph, by module id ("@expression" for the Expression node), stored
    // in the current patch and its document: one change, no undo step, no engine rebuild.
    void storeNodePositions (const std::map<juce::String, juce::Point<float>>& positions);

    // Patch files in the user patch folder and their History.
    bool openPatchFile (const juce::String& path);
    juce::String savePatchFile (const juce::String& name);
    void addHistorySnapshot (const juce::String& note);
    std::vector<HistoryVersion> listHistory() const;

    // State blob.
    void buildState (juce::MemoryBlock& destination);
    void refreshStateSnapshot();
    void applyState (const void* data, int sizeInBytes);

    // Message thread: the updater, made on first use with the shipped configuration. Declared
    // first so that it goes last, waiting for its worker thread.
    Updater& getUpdater();

    // Members, in construction order.
    std::unique_ptr<Updater> updater;
    std::atomic<int> activeVoiceCount { 0 };
    const double defaultTempo = 120.0;
    juce::AudioProcessorValueTreeState parameters;
    juce::MidiKeyboardState keyboardState;
    // Audio thread: the block's channel messages (no SysEx), with the on-screen keyboard's notes
    // added by the keyboard state. Room for keyboardInputCapacity events is made up front.
    juce::MidiBuffer keyboardInput;
    static constexpr int keyboardInputCapacity = 8192;
    std::atomic<bool> stopAllRequested { false };
    bool showPiano = true;
    bool computerKeys = false;
    bool showLeftPanel = true;
    bool showModules = true;
    bool hideModulationCables = false;
    bool assistantNewSound = true;
    std::atomic<bool> holdNotes { false };
    juce::CriticalSection stateLock;
    juce::MemoryBlock stateSnapshot;
    juce::WaitableEvent stateBuilt { false };
    int snapshotChangeCount = -1;
    std::atomic<double> tailSeconds { 0.5 };
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
    juce::CriticalSection pendingStateLock;
    juce::MemoryBlock keptState;
    juce::String keptStateNotice;
    std::array<juce::RangedAudioParameter*, 8> macroParams {};
    std::array<std::atomic<float>*, 8> macroValues {};
    juce::SpinLock engineLock;
    std::atomic<float> peakLeft { 0.0f };
    std::atomic<float> peakRight { 0.0f };
    ProblemRecorder problems;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::unique_ptr<Engine> engine;
    DisplaySnapshot display;
    std::vector<EngineEvent> blockEvents;
    std::vector<EngineEvent> subBlockEvents;
    std::array<bool, 128> keyDown {};
    std::array<bool, 128> latched {};
    std::array<bool, 128> sustained {};
    bool sustainPedal = false;
    bool holdActive = false;
    bool releaseUnheldPending = false;
    double sampleRate = 48000.0;
    int blockSize = 512;
    PatchState current;
    PatchState asLoaded;
    PatchOrigin origin;
    int64_t fileTime = 0;
    bool saveAsNewFile = false;
    juce::StringArray notices;
    juce::StringArray warnings;
    bool edited = false;
    int engineGeneration = 0;
    int changeCount = 0;
    int loadCount = 0;
    std::vector<UndoEntry> undoStack, redoStack, trimmedUndo;
    int64_t historyStep = 0;
    // Read only, shared by every instance of the process; the program list and the search come from it.
    std::shared_ptr<const FactoryBank> factoryBank;
    PatchLibrary bank;
    std::shared_ptr<SearchService> search;
    std::map<juce::String, int> directionSteps;
    CommandRecord lastCommand;

    // Clocks, replaceable in tests: the timer's monotonic milliseconds and the local time that
    // names History versions. Empty means the system clocks.
    std::function<double()> monotonicClock;
    std::function<juce::Time()> localClock;

    // The built-in empty patch.
    static const char* const emptyPatchText;

    static constexpr int eventCapacity = 4096;
    static constexpr size_t undoLimit = 100;
    static constexpr size_t trimmedLimit = 8;

private:
    // Audio-thread helpers of processBlock.
    bool isHeld (int note) const noexcept;
    void addEvent (int offset, int type, int number, float value) noexcept;
    void releaseUnheldNotes (int offset) noexcept;
    void translateMidi (const uint8_t* data, int size, int offset) noexcept;
    bool tryEngineLock (int numSamples) noexcept;
    void recordBlock (const juce::AudioBuffer<float>& buffer, int numSamples, int voices) noexcept;

    // Kept the state blob aside because it cannot be played here (see applyState).
    void keepUnreadableState (const void* data, int sizeInBytes, const juce::String& madeWith);
    double monotonicNow() const;
    juce::Time localNow() const;

    // The closing level check of a multi-step request, against the patch from before its first step.
    bool checkRequestLevel (juce::String& message);
    void keepLevelReference (const juce::var& before);
    void recordLastCommand (CommandRecord record);

    // The patch from before the first step of the multi-step request (stepsRun) running now.
    juce::var levelReference;
    int levelReferenceRun = -1;

    bool overflow = false;
    // Whether the installed graph was built with an oscillator spread above 0, worked out
    // for the engine generation it was computed for.
    int spreadGeneration = -1;
    bool graphBuiltWithSpread = false;
    // Engine statistics of the block being finished (read and reset after the render).
    BlockStats engineStats;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlinProcessor)
};
} // namespace kt
