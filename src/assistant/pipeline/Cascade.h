#pragma once

#include "assistant/SearchIndex.h"
#include "assistant/changes/ChangeResult.h"
#include "assistant/commands/Change.h"
#include "assistant/commands/DocumentQueries.h"
#include "assistant/pipeline/CascadeHost.h"
#include "assistant/pipeline/ClauseKinds.h"
#include "assistant/pipeline/CommandRecord.h"
#include "assistant/pipeline/MacroTurns.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

// The assistant's request pipeline: one typed request becomes changes of the playing patch and
// one reply. It decides, in a fixed order, whether the text is a history command, a follow-up to
// the previous change, a question, a kind of sound or a bank sound, or one or more changes, and
// reaches the patch only through its CascadeHost. One per assistant panel; message thread only.

namespace kt
{
// How the reply of a request or of one step reads.
enum class Outcome
{
    plain,   // no verdict: the change card (or nothing) speaks
    done,    // done, said in words
    refused, // refused: the reply says why
    notice   // understood after correcting the text, or advice that is no change
};

// What one clause came to.
enum class ClauseResult
{
    notUnderstood, // no reply written
    changed,       // the patch changed
    answered       // answered without a change (a refusal, a notice)
};

// What one request came to, as the panel shows it. Every path sets exactly the members it names;
// the rest keep these defaults.
struct RequestResult
{
    bool answered = false;       // a reply was written (it may be empty: the change card speaks)
    juce::String reply;
    Outcome outcome = Outcome::plain;
    bool handled = false;        // the request changed the patch or was a history command
    bool reverted = false;       // undo or reset took the patch back
    bool historyCommand = false; // undo, redo, reset, next or vary
    juce::String bankLine;       // "next" wants to replace an edited patch: the sound it would load
    // The host's record of the change the request made; nothing when it made none.
    std::optional<CommandRecord> record;
};

class Cascade
{
public:
    // Neither pointer is owned; the index may be null (no bank search data).
    Cascade (CascadeHost* host, SearchIndex* index);

    // Runs one request in "This patch" mode.
    RequestResult handleRequest (const juce::String& request);
    // What the request running now (or the last one) has come to so far; the steps below write
    // into it when called on their own.
    const RequestResult& lastResult() const { return result; }

    // Runs the text when it is a history command (undo, redo, reset, next, vary); true when it
    // was one, whatever the command's result.
    bool runHistoryCommand (const juce::String& text);
    // One clause.
    ClauseResult changeBy (const juce::String& clause);
    // Step clauses run as one request that the history records as one change.
    ClauseResult applySteps (const juce::StringArray& steps);
    // One parsed change committed through the host: changed, or answered with the refusal.
    ClauseResult runChange (const commands::Change& change);
    // A move along one of the patch's directions; two steps for an amount above 1.5. True when
    // the patch moved; otherwise the reply holds the refusal.
    bool moveDirection (const juce::String& name, double amount);
    // Keeps the follow-up memory after a request that changed the patch.
    void rememberLastChange (const juce::String& request, const juce::var& before);
    // The reply of a clause understood only after typo correction.
    void finishReply (const juce::StringArray& corrections, const juce::String& corrected, const juce::var& before,
                      ClauseResult clause);

    // Written by the panel.
    juce::StringArray bankMatches; // resource names of the last bank search, best first
    bool replaceConfirmed = false;

    // Follow-up memory.
    juce::String lastRequest;
    juce::String lastModule;
    std::optional<commands::Change> lastChange;
    std::optional<commands::Change> pendingChange;
    // The last request's level step of a module called by its name ("less bell"): "more" and
    // "again" run that request again, "less" and "too much" take half a step back.
    std::optional<commands::Change> lastOwnLevel;
    std::optional<commands::Change> pendingOwnLevel;
    // That step moved the knob's route that brings the module in, its own level being at its
    // bottom: a step back goes through the route too.
    bool lastOwnLevelByKnob = false;
    bool pendingOwnLevelByKnob = false;
    // The last request's turn of a macro knob by its name ("more stops"): "less" and "too much"
    // turn it half as far back.
    std::optional<MacroTurn> lastKnob;
    std::optional<MacroTurn> pendingKnob;
    int lastLoadCount = -1;
    // Follow-ups ("more", "less") made on the last request's change since it was made: "undo
    // that, X instead" takes them back with it, as one edit.
    int followUpsOnLast = 0;
    int stepCount = 0;
    bool severalChanges = false;
    bool keepingAway = false; // a "but not" runs its first half: a quality's strategies may keep clear of the second

    static constexpr int maxSteps = 8;

private:
    // handleRequest's work once the text is known not to be empty.
    void answerRequest (const juce::String& request);
    // changeBy with the clause's own kinds read already.
    ClauseResult changeBy (const juce::String& clause, const ClauseKinds& kinds);
    void refuse (const juce::String& sentence);
    bool followUp (const juce::String& request);
    // "Undo that, X instead": the last change undone, then X as a request of its own; false when
    // the text does not open with an undo followed by more words.
    bool undoThenInstead (const juce::String& request);
    bool subtler();
    // "Too much", or "too long" right after "longer": the last change taken back halfway. Nothing
    // when the request is no such complaint or the patch moved since that change.
    std::optional<bool> stepBack (const juce::String& request, bool tooMuch);
    bool isSoundKind (const juce::String& working);
    // The other sound a request not understood asks for ("make it sound like a celesta", "add a
    // snare underneath"): its words, or empty when the request compares with nothing. `laidWith`
    // says whether the sound is one to play with this one rather than one to sound like.
    juce::String comparedSound (const juce::String& working, bool* laidWith = nullptr) const;
    // The sound a request opening with a likeness names ("sound like a celesta"), or empty.
    juce::String likenedSound (const juce::String& working) const;
    // A likeness of a recorded instrument ("sound like a celesta sample"), whose words also read
    // as a sample player to add: the other sound's reply, true when it was given.
    bool isSampleOfAnotherSound (const juce::String& working);
    // The reply to a request for another sound: the bank's sounds of that kind to look for in New
    // sound, or, when the bank has none but this one, what this sound can do instead. Empty
    // without a bank of sounds to look in.
    // `toward` gets the moves that bring this sound closer, when the bank has none of it and
    // this sound is of the family those moves are for. A sound to layer with this one is no
    // sound to bring this one closer to: it is said to go on a track of its own.
    juce::String otherSoundSentence (const juce::String& named, juce::StringArray* toward = nullptr, bool layered = false);
    // The reply to a request naming a kind of sound.
    // `said`: the whole likeness the kind was found in ("nylon string guitar" for "guitar").
    juce::String kindSentence (const juce::String& kind, const juce::String& said = {});
    // A kind of sound this patch's own moves go toward, where the bank has no sound of it closer
    // than this one: the moves made, with the request's other parts. False when nothing was made.
    bool movedToward (const juce::String& working, const juce::String& named);
    // Up to three of this sound's own moves to name ("like \"brighter\", \"shorter\" or \"darker\""),
    // or, for a sound without any, plain requests this patch takes.
    juce::String ownMovesExample();
    // Whether the request, made now, would change the playing patch: a reply names only requests
    // the patch can take. Words the parser alone does not read (the pipeline's own, "faster
    // leslie") are taken at their word.
    bool patchTakes (const juce::String& request);
    bool isBankSound (const juce::String& working);
    bool tryTwoClauses (const juce::String& working, const juce::var& before);
    // A clause not understood, read as the player's description of the sound ("muddy af", "to
    // washy"): true when that reading changed the patch.
    bool saidAsTheSoundsState (const juce::String& working, const juce::var& before);
    bool qualityAfterQuality (const juce::String& working, const juce::var& before);
    // A value said alone, then "with" another change ("mono with glide"): both, as two steps.
    bool valueWithChange (const juce::String& working, const juce::var& before);
    // "X but not Y" where Y is a quality: X with whatever it moved toward Y put back; false
    // when the words are not of that form.
    bool keepAway (const juce::String& working, const juce::var& before);
    // One reading of X for keepAway; `undone` is set when it worked but all of it went toward Y.
    ClauseResult runKeptAway (const juce::String& clause, const juce::String& notWords, const juce::String& quality,
                              int way, const juce::var& before, bool& undone);
    // The steps of a request that also keeps a part ("shorter, keep the reverb"), with whatever
    // they moved of the kept part put back; answered, nothing changed, when that was all they moved.
    ClauseResult stepsKeepingParts (const juce::String& clause, const juce::StringArray& steps);
    bool tryCorrected (const juce::String& working, const juce::var& before, bool parsedFirst);
    void suggest (const juce::String& working);
    ClauseResult runEdit (const PatchEdit& edit);
    // Writes the reply of one step through the host: answered, plain when it worked, else the
    // refusal. Returns ok.
    bool settle (bool ok, const juce::String& refusal);
    ClauseResult settled (bool ok, const juce::String& refusal);
    // More or less of a module the clause calls by its own id or display name ("less bell" on a
    // sound with a module "bell"): its level or mix, before any part or value the word also is.
    // Nothing when no module of the patch has a name in the clause, the rest says more, or the
    // clause is a quality's phrase.
    std::optional<ClauseResult> moduleByOwnName (const juce::String& clause);
    // A macro knob the clause turns by the knob's own name ("more stops", "the grit macro down");
    // with `explicitOnly` only when the clause says "macro" or "knob". Nothing when no knob is named.
    std::optional<ClauseResult> macroByOwnName (const juce::String& clause, bool explicitOnly);
    // A quality said by a knob's name: the quality when it moved something the knob moves,
    // else (taken back) the knob's turn.
    // Nothing when the knob's name is also a setting's word.
    std::optional<ClauseResult> qualityOrKnob (const juce::String& clause, const MacroTurn& turn);
    // Half of that turn back from where the knob is now.
    ClauseResult knobBack (const MacroTurn& turn);
    // A module the clause calls by its own id or display name where the words mean nothing else
    // ("turn the cathedral down" on a reverb called Cathedral): read with its kind's word in
    // place of the name, on that module. Nothing when no module is named or the reading is no
    // change of that kind.
    std::optional<ClauseResult> ownNameAsKind (const juce::String& clause);
    // An organ stop called by its footage ("pull out the 16'", "add the 4 foot"): the oscillator
    // sounding at that octave comes up, or goes silent for a stop pushed in; with no oscillator
    // there, the weight below (a stop under 8') or the brightness above moves. Nothing when the
    // clause names no footage or names 8'.
    std::optional<ClauseResult> footageStop (const juce::String& clause);
    // The change the clause's words make on that module, the name at `start` (`length` words);
    // nothing when the rest of the words say more than a setting of it or its own amount.
    std::optional<ClauseResult> ownModuleChange (const juce::StringArray& words, int start, int length,
                                                 const commands::ModuleRef& ref, const juce::String& setting);
    // A module's level by its own name, 3 dB a step (scaled by the change's strength), never to
    // silence; `stepped` is the more or less of the module's level.
    ClauseResult ownLevelStep (const commands::Change& stepped, const commands::ModuleRef& ref, bool throughKnob = false);
    // The parsed change of a clause; nothing when the clause is left to the direction search.
    std::optional<ClauseResult> parsedClause (const juce::String& clause, std::optional<commands::Change>& parsed);
    // The quality the clause's words also say, run after its setting refused at a limit;
    // nothing when the refusal was another one or the words are no quality.
    std::optional<ClauseResult> qualityAtLimit (const juce::String& clause);
    // The sound's own direction the clause's words say, run after its setting was refused;
    // nothing (and the refusal kept) when no direction moved.
    std::optional<ClauseResult> ownDirectionPhrase (const juce::String& clause,
                                                    const std::optional<commands::Change>& parsed);
    // A move along a direction the clause means; nothing when none is found.
    std::optional<ClauseResult> directionByMeaning (const juce::String& clause,
                                                    const std::optional<commands::Change>& parsed);
    juce::StringArray directionNames();
    // A performance controller said with a knob's own name ("mod wheel controls the wobble"):
    // the controller turns that knob, or moves what it moves; or said with a vibrato, which a
    // route cannot scale: answered with what can be done. Nothing when the clause names no
    // controller, or a setting of its own, or no knob.
    std::optional<ClauseResult> controllerRoute (const juce::String& clause);
    // A rotary speaker the patch builds of several effects, called by one name ("leslie fast",
    // "slow the rotary down", "leslie off"): its speed is the knob that moves their rates, and
    // anything else is said of each of the effects, as one change. Nothing when the clause names
    // no rotary or the patch has no such pair.
    std::optional<ClauseResult> rotaryAsOne (const juce::String& clause);
    bool rotaryRunning = false; // its steps name the effects, which are the rotary too

    CascadeHost* host = nullptr;
    SearchIndex* index = nullptr;
    RequestResult result;
    // Where the history stood right after the last change this pipeline made, so that
    // "subtler" only ever takes back that change.
    int64_t lastChangePosition = -1;
    juce::String lastChangeAfter;
    // The patch before the last change and the settings it moved, for taking it back halfway; a
    // step back keeps them, so that a second "too much" goes on toward the same start.
    juce::var lastChangeBefore;
    juce::StringArray lastChangePaths;
};

// How the panel shows the reply of the change part of a "New sound" request.
enum class ReplyKind
{
    none,
    done,
    notice, // a notice that is no change
    refusal
};
ReplyKind classifyReply (const juce::String& reply, Outcome outcome);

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
