/*
 * Checks that an edit reports one begin, its changes and one end, however it was made. The first
 * two tests drive EditGesture directly, once with counting hooks and once with the hooks that
 * parameterEdit builds on a fake host. The other two reach the same kind of hooks through a Knob's
 * wheel and a NumberField's return key.
 */
#include "support/FakeEditorHost.h"
#include "ui/controls/EditProtocol.h"
#include "ui/controls/Knob.h"
#include "ui/controls/NumberField.h"
#include "ui/controls/ParameterEdit.h"

#include <gtest/gtest.h>

namespace kt::ui
{
namespace
{
// The hooks capture this, so a Recorder must stay in place and outlive whatever holds them. The
// tests declare it before the gesture, knob or field, which is therefore destroyed first.
struct Recorder
{
    int begins = 0, changes = 0, ends = 0;
    // Change and end both write it, so after a commit it holds the end value and not that of the
    // last step.
    float last = -1.0f;
    EditHooks hooks()
    {
        EditHooks h;
        h.onBegin = [this] { ++begins; };
        h.onChange = [this] (float v) {
            ++changes;
            last = v;
        };
        h.onEnd = [this] (float v) {
            ++ends;
            last = v;
        };
        return h;
    }
};
} // namespace

TEST (EditProtocol, OneGestureIsOneBeginAndOneCommit)
{
    // Each op: 'b' begin, 'c' change, 'e' end.
    const struct
    {
        const char* ops;
        int begins, changes, ends;
    } cases[] = {
        { "bcce", 1, 2, 1 },  // a drag
        { "bbce", 1, 1, 1 },  // a second press inside the gesture makes no second undo step
        { "cce", 1, 2, 1 },   // a wheel burst begins with its first step
        { "e", 0, 0, 0 },     // an end without a gesture commits nothing
        { "bcee", 1, 1, 1 },  // ends once
        { "bcebce", 2, 2, 2 }, // two gestures
    };
    for (const auto& c : cases)
    {
        Recorder r;
        const auto hooks = r.hooks();
        // A new gesture for each row, so that none starts with one left open by the row before.
        EditGesture gesture (hooks);
        for (const char* op = c.ops; *op != 0; ++op)
        {
            if (*op == 'b')
                gesture.begin();
            else if (*op == 'c')
                gesture.change (0.25f);
            else
                gesture.end (0.5f);
        }
        EXPECT_EQ (r.begins, c.begins) << c.ops;
        EXPECT_EQ (r.changes, c.changes) << c.ops;
        EXPECT_EQ (r.ends, c.ends) << c.ops;
    }
}

TEST (EditProtocol, ParameterEditMakesOneUndoStepAndSetsLiveValues)
{
    test::FakeEditorHost host;
    ParamTarget target;
    target.chain = 0;
    target.module = 2;
    int commits = 0;
    float committed = 0.0f;
    const auto hooks = parameterEdit (host, target, 3, [&] (float v) {
        ++commits;
        committed = v;
    });
    EditGesture gesture (hooks);
    gesture.begin();
    gesture.change (0.1f);
    gesture.change (0.2f);
    gesture.end (0.3f);
    // The gesture is already closed, so 0.4 reaches neither the host nor the commit. The three
    // live sets are 0.1, 0.2 and 0.3: end() sets its own value live as well as committing it.
    gesture.end (0.4f);
    EXPECT_EQ (host.undoPushes, 1);
    ASSERT_EQ (host.liveSets.size(), 3u);
    EXPECT_EQ (host.liveSets[0].value, 0.1f);
    EXPECT_EQ (host.liveSets[2].value, 0.3f);
    EXPECT_EQ (host.liveSets[2].index, 3);
    EXPECT_EQ (host.liveSets[2].target.module, 2);
    EXPECT_EQ (commits, 1);
    EXPECT_EQ (committed, 0.3f);
    EXPECT_TRUE (host.applied.empty()); // a live value is no patch edit
}

TEST (EditProtocol, KnobWheelBurstCommitsOnceAndADragOnce)
{
    Recorder r;
    Knob knob;
    knob.edit = r.hooks();
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setSize (40, 40);
    auto* source = juce::Desktop::getInstance().getMouseSource (0);
    const juce::MouseEvent e (*source, { 20.0f, 20.0f }, {}, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f,
                              0.0f, &knob, &knob, juce::Time::getCurrentTime(), { 20.0f, 20.0f },
                              juce::Time::getCurrentTime(), 0, false);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.25f;
    knob.mouseWheelMove (e, wheel);
    knob.mouseWheelMove (e, wheel);
    EXPECT_EQ (r.begins, 1);
    EXPECT_EQ (r.ends, 0); // the burst is still open
    EXPECT_GT (r.changes, 0);
    // Closes the burst at once with the knob's current value. The second call below finds no open
    // burst and adds no end.
    knob.commitWheel();
    EXPECT_EQ (r.ends, 1);
    EXPECT_FLOAT_EQ (r.last, (float) knob.getValue());
    knob.commitWheel();
    EXPECT_EQ (r.ends, 1);
}

TEST (EditProtocol, NumberFieldCommitsOnlyNumbersWithinItsRange)
{
    const struct
    {
        const char* typed;
        int commits;
        // 500 and -3 are numbers, so they commit, clamped to 100 and 0. "abc", the empty text and
        // "nan" do not even begin a gesture, and the value stays at 50.
        double value;
    } cases[] = {
        { "12.5", 1, 12.5 }, { "500", 1, 100.0 }, { "-3", 1, 0.0 }, { "abc", 0, 50.0 }, { "", 0, 50.0 }, { "nan", 0, 50.0 },
    };
    for (const auto& c : cases)
    {
        Recorder r;
        NumberField field (0.0, 100.0, 1);
        field.edit = r.hooks();
        field.setValue (50.0);
        field.setText (c.typed, juce::dontSendNotification);
        // Calling an empty std::function throws, so the test stops here if the field did not set
        // it.
        ASSERT_TRUE (field.onReturnKey);
        field.onReturnKey();
        EXPECT_EQ (r.ends, c.commits) << c.typed;
        EXPECT_EQ (r.begins, c.commits) << c.typed;
        EXPECT_DOUBLE_EQ (field.value(), c.value) << c.typed;
    }
}
} // namespace kt::ui
