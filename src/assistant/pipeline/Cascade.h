#pragma once

#include "assistant/SearchIndex.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/Change.h"
#include "assistant/pipeline/CascadeHost.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// The assistant's request pipeline: one typed request becomes changes of the playing patch and
// one reply. It decides, in a fixed order, whether the text is a history command, a follow-up to
// the previous change, a question, a kind of sound or a bank sound, or one or more changes, and
// reaches the patch only through its CascadeHost. One per assistant panel; message thread only.
//
// The panel clears the reply fields before each request and reads them after it; every path sets
// exactly the fields it names.

namespace kt
{
class Cascade
{
public:
    // Neither pointer is owned; the index may be null (no bank search data).
    Cascade (CascadeHost* host, SearchIndex* index);

    // Runs one request in "This patch" mode.
    void handleRequest (const juce::String& request);
    // Runs the text when it is a history command (undo, redo, reset, next, vary); true when it
    // was one, whatever the command's result.
    bool runHistoryCommand (const juce::String& text);
    // One clause: 0 not understood (no reply written), 1 changed, 2 answered without a change.
    int changeBy (const juce::String& clause);
    // Step clauses run as one request that the history records as one change; codes as changeBy.
    int applySteps (const juce::StringArray& steps);
    // One change through the host: 1 changed, 2 refused.
    int applyChange (const commands::Change& change);
    // A move along one of the patch's directions; two steps for an amount above 1.5. True when
    // the patch moved; otherwise the reply holds the refusal.
    bool moveDirection (const juce::String& name, double amount);
    // Keeps the follow-up memory after a request that changed the patch.
    void rememberLastChange (const juce::String& request, const juce::var& before);
    // The reply of a clause understood only after typo correction.
    void finishReply (const juce::StringArray& corrections, const juce::String& corrected, const juce::var& before,
                      int result);

    // Reply fields, cleared by the panel before each request.
    bool answered = false;
    juce::String reply;
    int outcome = 0; // 0 plain, 1 done, 2 refused, 3 notice
    bool handled = false;
    bool reverted = false;
    bool historyCommand = false;
    juce::String bankLine;

    // Written by the panel.
    juce::StringArray bankMatches; // resource names of the last bank search, best first
    bool replaceConfirmed = false;

    // Follow-up memory.
    juce::String lastRequest;
    juce::String lastModule;
    std::optional<commands::Change> lastChange;
    std::optional<commands::Change> pendingChange;
    int lastChangeCount = -1;
    int stepCount = 0;
    bool severalChanges = false;

    static constexpr int maxSteps = 8;

private:
    struct ReplyFields
    {
        bool answered = false;
        juce::String reply;
        int outcome = 0;
        bool handled = false, reverted = false, historyCommand = false;
        juce::String bankLine;
    };

    void refuse (const juce::String& sentence);
    bool followUp (const juce::String& request);
    bool subtler();
    bool isSoundKind (const juce::String& working);
    bool isBankSound (const juce::String& working);
    bool tryTwoClauses (const juce::String& working, const juce::var& before);
    bool tryCorrected (const juce::String& working, const juce::var& before, bool parsedFirst);
    void suggest (const juce::String& working);
    int runEdit (const PatchEdit& edit);
    // Writes the reply of one step through the host: answered, plain when it worked, else the
    // refusal. Returns ok.
    bool settle (bool ok, const juce::String& refusal);
    int parsedClause (const juce::String& clause, std::optional<commands::Change>& parsed);
    int directionByMeaning (const juce::String& clause, const std::optional<commands::Change>& parsed);
    juce::StringArray directionNames();
    ReplyFields saveReply() const;
    void restoreReply (const ReplyFields& saved);

    CascadeHost* host = nullptr;
    SearchIndex* index = nullptr;
    // Where the history stood right after the last change this pipeline made, so that
    // "subtler" only ever takes back that change.
    int64_t lastChangePosition = -1;
    juce::String lastChangeAfter;
};

// How the panel shows the reply of the change part of a "New sound" request: 0 none,
// 1 done, 2 a notice that is no change, 3 a refusal.
int classifyReply (const juce::String& reply, int outcome);

// The id of a module the patch after has and the patch before had not, preferring one whose type
// the request names; empty when no module was added.
juce::String addedModuleId (const juce::var& before, const juce::var& after, const juce::String& request);

// The pipeline's fixed sentences that other code compares replies with.
namespace replies
{
extern const char* const question;
extern const char* const tempoNotice;
extern const char* const hold;
} // namespace replies
} // namespace kt
