#pragma once

#include "assistant/SearchService.h"
#include "assistant/changes/Dispatcher.h"
#include "assistant/pipeline/CascadeHost.h"
#include "assistant/pipeline/LevelPolicy.h"
#include "core/DisplaySnapshot.h"
#include "engine/Engine.h"
#include "patch/Patch.h"
#include "patch/PatchEdits.h"
#include "plugin/BlockClock.h"
#include "plugin/EngineSlot.h"
#include "plugin/FactoryBank.h"
#include "plugin/HostControllers.h"
#include "plugin/LiveLevels.h"
#include "plugin/MidiFrontEnd.h"
#include "plugin/OutputMeters.h"
#include "plugin/PatchFiles.h"
#include "plugin/PatchLibrary.h"
#include "plugin/PatchSession.h"
#include "plugin/PendingMacroReport.h"
#include "plugin/ProblemRecorder.h"
#include "plugin/StateBlob.h"
#include "plugin/UndoHistory.h"
#include "plugin/Updater.h"
#include "plugin/ViewSettings.h"
#include "plugin/Vst3HostHandler.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <thread>
#include <mutex>
#include <utility>
#include <vector>

namespace kt
{
// A deep copy of a value tree as writing it as patch text and reading it back would give it
// (see patchTextCopy: the numbers rounded as the text has them, no text made).
juce::var cloneVar (const juce::var& value);

// The plug-in instance: host entry, MIDI, audio callback, macros, programs, patch history.
class MarlinProcessor : public juce::AudioProcessor,
                        public juce::VST3ClientExtensions,
                        public juce::ChangeBroadcaster,
                        public juce::Timer
{
public:
    MarlinProcessor();
    ~MarlinProcessor() override;

    // juce::AudioProcessor. Host-facing: each says the thread it is called on.
    // Any thread.
    const juce::String getName() const override;
    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool hasEditor() const override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;
    // Message thread, or the host's set-up thread with no block running.
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    // Audio thread: no allocation, no waiting lock, no exception.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // Message thread.
    juce::AudioProcessorEditor* createEditor() override;
    // juce::VST3ClientExtensions. Message thread: the controller mapping of a VST3 instance, from
    // the controller (where hosts look for it) and from the component (where some look first).
    int32_t queryIEditController (const Steinberg::TUID interfaceId, void** object) override;
    int32_t queryIAudioProcessor (const Steinberg::TUID interfaceId, void** object) override;
    // The host's component handler, from the framework's controller when it connects.
    void setIComponentHandler (Steinberg::FUnknown* handler) override;
    // Any host thread; the program and state calls that change the patch run with the message
    // thread held still (see HostThreadWork).
    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    // juce::Timer (message thread): problem captures, state snapshots, the open file, user patches.
    void timerCallback() override;

    // Everything below is message thread unless it says otherwise.
    //
    // Listeners (juce::ChangeListener) hear of every change of the patch or its state. The edits,
    // saves, undo and redo the editor asks for (applyPatchVar, undo, redo, revertToLoaded,
    // savePatchFile, applyChange, runSequence, runEdit, moveDirection), called on the message thread,
    // tell them synchronously, once per call: every listener has run when the call returns. Other
    // changes (host program and state calls, the timer, calls from other threads) are posted.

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
    bool revertToLoaded (juce::String& message);
    bool isChangedSinceLoad() const;
    void storeMacroValues();
    void applyMacroValues (const juce::StringArray& paths);
    void relinkMacros();

    // The bank directions of the playing patch.
    BankDirections readDirections() const;

    // Assistant operations (message thread). Each works on a copy of the patch, installs the
    // result as one undoable step and records it in lastCommand; a refusal is a sentence in
    // message and changes nothing. applyChange hands the change to the dispatcher
    // (changes::dispatchChange) and its result to the assistant's level rules (levelPolicy).
    bool applyChange (const commands::Change& change, juce::String& message);
    bool runSequence (const changes::SequenceSpec& spec, juce::String& message, bool fromPanel);
    bool runEdit (const PatchEdit& edit, juce::String& message, bool fromPanel);
    bool moveDirection (const juce::String& name, juce::String& message, int steps);
    void recordCommand (int64_t startStep, const juce::var& before, const juce::String& title, const juce::String& text,
                        const juce::StringArray& notes, const juce::StringArray& changedPaths);
    // The closing level check of a multi-step request, against the patch from before its first
    // step: true when the master level came down (one more undoable step).
    bool checkRequestLevel();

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
    // Installs the text of a History version as one undoable edit of the current patch (origin
    // kept, marked edited); the macro knobs keep their positions. A text that is not a patch
    // changes nothing, pushes no undo step and says why in message.
    bool loadHistoryVersion (const juce::String& text, juce::String& message);

    // Reads a state blob of ours into the instrument (setStateInformation on the calling thread).
    void applyState (const void* data, int sizeInBytes);

    // Message thread: the updater, made on first use with the shipped configuration.
    Updater& getUpdater();
    bool hasUpdater() const { return updater != nullptr; }

    //==============================================================================
    // The playing patch and its editing state. Message thread (or a host thread holding it
    // still, see HostThreadWork).
    const PatchSession& patchSession() const { return session; }
    const PatchState& currentPatch() const { return session.current(); }
    const PatchState& loadedPatch() const { return session.asLoaded(); }
    const PatchOrigin& patchOrigin() const { return session.origin(); }
    // The modification time of the open patch file as last read or written (0 without one).
    int64_t openFileTime() const { return session.fileTime(); }
    // Whether the next save writes a new file: the open one changed on disk into something this
    // version cannot read.
    bool savesAsNewFile() const { return session.savesAsNewFile(); }
    // What the last load or save had to say (errors, kept sounds), and the patch reader's warnings.
    const juce::StringArray& patchNotices() const { return session.notices(); }
    const juce::StringArray& patchWarnings() const { return session.warnings(); }
    // Whether the last load failed: the patch from before it keeps playing, and patchNotices()
    // says why. Cleared when a patch is installed.
    bool loadFailed() const noexcept { return session.loadFailed(); }
    bool isEdited() const { return session.isEdited(); }
    // Live edits (parameter values, bypass, modulation amounts, node positions) so far.
    int liveEditCount() const { return session.liveEdits(); }
    // Sounds loaded so far (a reload of the open file does not count).
    int loadCount() const { return session.loadCount(); }
    // Engines installed so far.
    int engineGeneration() const { return session.generation(); }
    const CommandRecord& lastCommand() const { return lastRecord; }
    UndoHistory& history() { return session.history(); }
    const UndoHistory& history() const { return session.history(); }
    // The program list: the factory bank and the user's patch files.
    PatchLibrary& patchLibrary() { return bank; }
    const PatchLibrary& patchLibrary() const { return bank; }
    // A view that shows the user's patch files (the editor's browser) says so while it is open: the
    // timer then looks for new and removed files at every tick, and the first view to open brings the
    // list up to date at once. With none open the folder is not listed twice a second for nobody (a
    // host may keep many instances without a window); a save or a load still updates the list.
    void watchUserPatches (bool watching);
    // The sound search every instance of the process shares, made on the first call from any
    // thread (the index is built then, not when the instance is made: a host that only plays
    // never pays for it), or by startSearchInBackground.
    const std::shared_ptr<SearchService>& searchService() const;
    // Whether this instance has asked for the search yet.
    bool hasSearchService() const noexcept { return searchMade.load (std::memory_order_acquire); }
    // Message thread: starts making the search on a thread of its own now, for an instance that
    // will show an editor soon (the editor's first frame needs it): searchService() then finds it
    // made, or waits for the rest. Once per instance; the instance waits for that thread when it
    // is destroyed. Without a thread to be had the search is made at first use, as without this.
    void startSearchInBackground();
    // The factory bank every instance of the process reads.
    const FactoryBank& factorySounds() const { return *factoryBank; }
    // The host parameter of macro 1 to 8 (index 0 to 7).
    juce::RangedAudioParameter* macroParameter (int index) const { return macroParams[(size_t) index]; }
    // The raw value the audio thread reads for a macro (any thread).
    float macroValueForAudio (int index) const { return macroValues[(size_t) index]->load(); }
    // Drops the stored node positions of the current patch so that the graph lays the nodes out
    // itself: no change counted, no undo step, the running graph stays.
    void dropStoredNodePositions();

    //==============================================================================
    // Shared with the audio thread.
    // Any thread: what the running graph shows of itself (atomics).
    DisplaySnapshot& displaySnapshot() noexcept { return display; }
    // Any thread: output peaks and voices.
    OutputMeters& meters() noexcept { return outputMeters; }
    // Any thread: the proportion of the block time the last blocks took.
    double cpuLoad() const { return loadMeasurer.getLoadAsProportion(); }
    // Message thread, or any thread that presses its keys: the keyboard state the on-screen
    // keyboard plays into and shows; the audio thread never touches it.
    juce::MidiKeyboardState& keyboardState() noexcept { return midiInput.keyboard(); }
    // Message thread: the notes that came in as MIDI since the last call show on the keyboard
    // state (the editor's tick and this processor's timer call it).
    void showIncomingNotes() { midiInput.showIncomingNotes(); }
    // Any thread: silences every note at the next block.
    void requestStopAll() noexcept { midiInput.requestStopAll(); }
    // Any thread: the hold switch; notes played while it is on keep sounding.
    void setHoldNotes (bool hold) noexcept { midiInput.setHoldNotes (hold); }
    // Any thread: the tempo (BPM) the audio callback plays at when the host gives none.
    void setStandaloneTempo (double bpm) noexcept { tempoWithoutHost.exchange (bpm); }
    double standaloneTempo() const noexcept { return tempoWithoutHost.load(); }
    // Any thread: the master gain and a send's level (dB) while a knob turns, heard from the next
    // block on without the engine lock; the gesture's end edits the patch (applyPatchVar), and a
    // new engine plays the patch's values.
    void setLiveMasterGain (float db) noexcept { liveLevels.setMasterGain (db); }
    void setLiveSendLevel (int sendIndex, float db) noexcept { liveLevels.setSendLevel (sendIndex, db); }
    const MidiFrontEnd& midiFrontEnd() const noexcept { return midiInput; }
    // Any thread: the parameters a VST3 host plays MIDI controllers through (null in the other
    // formats, which hand the instrument its MIDI as it came).
    const HostControllers* hostControllers() const noexcept { return controllers.get(); }
    // The sample rate and largest block of the last prepareToPlay (48 kHz and 512 before it).
    double renderSampleRate() const noexcept { return sampleRate; }
    int renderBlockSize() const noexcept { return blockSize; }
    // The problem recorder the audio thread fills and the timer captures from (see its
    // operations for the thread each may be called on).
    ProblemRecorder& problemRecorder() noexcept { return problems; }

    //==============================================================================
    // Message thread: the view settings saved with the project.
    ViewSettings& viewSettings() { return view; }
    const ViewSettings& viewSettings() const { return view; }
    // The graph node that records steps from the keyboard, -1 when none.
    int stepEntryNode() const noexcept { return stepEntry; }
    void setStepEntryNode (int node) noexcept { stepEntry = node; }
    // The state blob, its last snapshot and a blob kept aside.
    const StateBlob& stateBlob() const { return blob; }

    //==============================================================================
    // Tests and tools. Clocks: the timer's monotonic milliseconds and the local time that names
    // History versions; empty means the system clocks.
    void setMonotonicClock (std::function<double()> clock) { monotonicClock = std::move (clock); }
    void setLocalClock (std::function<juce::Time()> clock) { localClock = std::move (clock); }
    // The engine playing now (null without one), the current patch's built first when it still
    // waits for its engine (see engineWaits). Message thread, with no block running.
    Engine* installedEngine();
    // Whether an engine is installed, without building one that waits. Any thread.
    bool hasEngine() const noexcept { return engineSlot.peek() != nullptr; }
    juce::SpinLock& engineLockForTesting() noexcept { return engineSlot.lockForTesting(); }
    void removeEngineForTesting();
    void setEditedForTesting (bool isEdited) { session.setEdited (isEdited); }
    // The dispatcher applyChange hands parsed changes to (changes::dispatchChange unless replaced),
    // with the services whose dispatcher is this one.
    using ChangeDispatch = decltype (changes::ChangeServices::apply);
    void setChangeDispatchForTesting (ChangeDispatch dispatch) { changeDispatch = std::move (dispatch); }
    void setSaveAsNewFileForTesting (bool asNew) { session.setSaveAsNewFile (asNew); }

    // The built-in empty patch.
    static const char* const emptyPatchText;

private:
    // Installs a patch text as an edit of the current patch (undo, redo, a live change that
    // needs a new graph).
    bool loadPatchVersion (const juce::String& text);
    // applyPatchVar without the state snapshot and the broadcast, for an operation that changes
    // more (the macros, the record) and refreshes and broadcasts once when it is done. The caller
    // has stored the macro knobs' values into the current document first (storeMacroValues), so
    // that the undo step holds them.
    bool installEdit (const juce::var& document, juce::String& message);
    // Sets the macros to the patch's values. On a host's thread they are set quietly and told
    // to the host through its component handler, or left owing without one (see
    // PendingMacroReport).
    void applyPatchMacros();
    // Tells the wrapper the macros' current values, for the blocks to report (a thread that is
    // neither the message thread nor the audio thread).
    void reportMacrosToHost();
    // A host thread calling the instance: tells the host the macros' current values through its
    // component handler; false without one.
    bool tellHostThread();
    // The macro knobs by macro id, and back when the ids changed.
    std::vector<std::pair<juce::String, float>> captureMacroValues() const;
    void restoreMacroValues (const std::vector<std::pair<juce::String, float>>& saved);
    bool applyChangeResult (const juce::var& before, changes::ChangeResult result, juce::String& message,
                            const juce::String& quality, bool fromPanel);
    // The state blob of now, and the snapshot host threads read.
    void buildState (juce::MemoryBlock& destination);
    void refreshStateSnapshot();
    // A change of the patch or its state: refreshes the snapshot and tells the listeners, at once
    // or, inside an EditorCall, when the outermost one ends.
    void publishChange();
    // Held by each operation the editor calls: the changes it makes are published once, when the
    // outermost call ends, synchronously on the message thread (posted on any other).
    class EditorCall
    {
    public:
        explicit EditorCall (MarlinProcessor& p) : processor (p) { ++processor.editorCallDepth; }
        ~EditorCall();
        EditorCall (const EditorCall&) = delete;
        EditorCall& operator= (const EditorCall&) = delete;

    private:
        MarlinProcessor& processor;
    };

    // Audio-thread helpers of processBlock.
    // True when every slice came out as silence the engine knew of.
    bool renderBlock (Engine& e, juce::AudioBuffer<float>& buffer, int numSamples) noexcept;
    void passHostTransport (Engine& e);
    void handMacros (Engine& e) noexcept;
    void recordBlock (const juce::AudioBuffer<float>& buffer, int numSamples, int voices, const EngineMeters& meters,
                      const BlockPeaks& peaks, int64_t endMicroseconds) noexcept;
    // The block's record for the recorder, from the engine's meters of the block.
    BlockStats blockStats (const EngineMeters& meters, int voices) const noexcept;

    // Kept the state blob aside because it cannot be played here (see applyState).
    void keepUnreadableState (const void* data, int sizeInBytes, const juce::String& madeWith);
    double monotonicNow() const;
    juce::Time localNow() const;

    void recordLastCommand (CommandRecord record);

    // Members, in construction order. The updater is declared first so that it goes last,
    // waiting for its worker thread.
    std::unique_ptr<Updater> updater;
    std::atomic<double> tempoWithoutHost { 120.0 };
    // Counts the changes of the macro parameters' values: the parameter tree tells it of each, on the
    // thread that made it and before that thread goes on (the host's automation, before the block it is
    // for), and a program's quiet values count alike. Declared before the tree, which holds it.
    struct MacroEdits : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged (const juce::String&, float) override { count.fetch_add (1, std::memory_order_release); }
        std::atomic<uint32_t> count { 0 };
    };
    MacroEdits macroEdits;
    juce::AudioProcessorValueTreeState parameters;
    std::array<juce::RangedAudioParameter*, 8> macroParams {};
    std::array<std::atomic<float>*, 8> macroValues {};
    // Audio thread: the count of macro changes last handed to an engine, and the values as that engine
    // then held them. The eight parameters are read again only when the count moves or the engine's
    // values are no longer those (another engine, a load, the wheel): most blocks read neither.
    uint32_t macroEditsHanded = 0;
    std::array<float, 8> macrosHanded {};
    bool macrosEverHanded = false;
    // Made for a VST3 instance only, after the macros so that these keep their parameter indices.
    std::unique_ptr<HostControllers> controllers;
    // Audio thread: the controller messages of the block.
    std::array<ShortMidiMessage, HostControllers::count> controllerMessages {};

    // Host threads: the state blob. Message thread: the view settings.
    StateBlob blob;
    ViewSettings view;
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);

    // Audio thread, with the requests and meters any thread may use.
    MidiFrontEnd midiInput;
    OutputMeters outputMeters;
    std::atomic<double> tailSeconds { 0.5 };
    ProblemRecorder problems;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    BlockTiming blockTiming;
    // The last block rendered silence with no voice playing.
    bool lastBlockQuiet = false;
    // Set by prepareToPlay, with no block running.
    double sampleRate = 48000.0;
    int blockSize = 512;
    // Set by the audio thread when it renders a block, cleared by prepareToPlay. While it is
    // clear, every engine put in since the last prepare (or since the instance was made) holds its
    // voices and effects as they were built or reset, and took over only such state.
    std::atomic<bool> blocksSincePrepare { false };
    // A VST3 instance builds no engine before its first prepare: a patch installed until then
    // waits for its engine (engineWaits), which that prepare builds at the host's rate and block
    // size (or installedEngine at once). A VST3 host's scan makes an instance, asks for its buses
    // and lets it go, never preparing it: it builds no voices or delay lines to throw away. (CLAP
    // hosts scan the descriptor, without an instance.) Otherwise, and after the first prepare,
    // every patch gets its engine as it is installed.
    std::atomic<bool> buildsOnInstall { true };
    std::atomic<bool> engineWaits { false };
    // Builds and installs an engine for patch at the current rate and block size; false (the
    // installed engine kept) when memory runs out. No block running.
    bool buildEngine (const Patch& patch);

    // The engine: replaced and edited by the message thread, rendered by the audio thread.
    EngineSlot engineSlot;
    // Any thread: written by the engine, read by the editor. The scopes get their storage when an
    // editor first asks for it.
    DisplaySnapshot display { DisplaySnapshot::ScopeRings::whenAsked };
    // Any thread writes, the audio thread hands them to the engine.
    LiveLevels liveLevels;

    // Message thread: the patch, where it came from and its editing state; the program list.
    PatchSession session;
    // Read only, shared by every instance of the process; the program list and the search come from it.
    std::shared_ptr<const FactoryBank> factoryBank;
    PatchLibrary bank;
    // Made on first use (see searchService); searchMade says it is set.
    mutable std::once_flag searchOnce;
    mutable std::shared_ptr<SearchService> search;
    mutable std::atomic<bool> searchMade { false };
    std::thread searchMaker;
    CommandRecord lastRecord;
    int stepEntry = -1;
    // The EditorCalls running, and whether one of them changed something to publish.
    int editorCallDepth = 0;
    bool changePending = false;
    // The views open that show the user's patch files (watchUserPatches).
    int userPatchWatchers = 0;
    ChangeDispatch changeDispatch = changes::dispatcherServices().apply;
    std::function<double()> monotonicClock;
    std::function<juce::Time()> localClock;

    // The assistant's level rules, with what they keep about the multi-step request running now.
    LevelPolicy levelPolicy;

    // Whether the installed graph was built with an oscillator spread above 0, worked out
    // for the engine generation it was computed for.
    int spreadGeneration = -1;
    bool graphBuiltWithSpread = false;

    // Host threads and the audio thread: the macro values a program load still owes the blocks.
    PendingMacroReport macroReport { [this] { reportMacrosToHost(); } };
    Vst3HostHandler hostHandler;
    // False while the constructor runs: no host listens yet, so nothing is owed to one.
    bool constructed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MarlinProcessor)
};
} // namespace kt
