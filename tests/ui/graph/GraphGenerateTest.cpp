// The panels first: inside the canvas's namespace its own `changes` would hide the assistant's.
#include "ui/panels/SequencePanel.h"
#include "ui/panels/ShapesPanel.h"

#include "PointerTestSupport.h"
#include "support/FakeEditorHost.h"

#include "patch/SourceNames.h"

namespace kt::test
{
namespace
{
// The canvas's pop-ups are taken instead of shown, so that a test can press their buttons.
struct CallOuts
{
    std::unique_ptr<juce::Component> content;
    juce::Rectangle<int> area;
    juce::Component* parent = nullptr;
    int shown = 0;

    void attach (ui::GraphCanvas& canvas)
    {
        canvas.callOutPresenter = [this] (std::unique_ptr<juce::Component> c, juce::Rectangle<int> a, juce::Component& p) {
            content = std::move (c);
            area = a;
            parent = &p;
            ++shown;
        };
    }
};

struct GenerateTest : PointerFixture
{
    CallOuts callOuts;

    void SetUp() override
    {
        PointerFixture::SetUp();
        callOuts.attach (*canvas);
    }
    juce::String documentText() const { return toJsonText (processor->currentPatch().document); }
    // Generate, pressed on the panel the node's Generate button opened.
    void pressGenerate()
    {
        if (auto* sequence = dynamic_cast<ui::SequencePanel*> (callOuts.content.get()))
            sequence->generate();
        else if (auto* shapes = dynamic_cast<ui::ShapesPanel*> (callOuts.content.get()))
            shapes->generate();
        else
            ADD_FAILURE() << "no Generate panel open";
        // As the editor does when the processor says it installed a patch.
        canvas->takeOverReplacedPatch();
    }
};

const char* const sequencers = R"({"id": "seq1", "type": "seq", "params": {"scale": "minor"}}, {"id": "rhythm", "type": "shapes"},
    {"id": "osc1", "type": "osc"}, {"id": "vca", "type": "vca"}, {"id": "out", "type": "output"})";
const char* const cables = R"({"from": "osc1", "to": "vca"}, {"from": "vca", "to": "out"})";
const char* const routes = R"({"from": "seq1", "to": "osc1.pitch", "amount": 12}, {"from": "rhythm", "to": "vca.gain", "amount": 1})";

// The Generate button opens the node's panel; Generate after Generate replaces the last result
// (one undo step for both), unless something changed the patch between them.
TEST_F (GenerateTest, GeneratingAgainReplacesTheLastResultUnlessThePatchMoved)
{
    const struct
    {
        const char* what;
        const char* module;
        const char* title;
        bool knobBetween;
        int undoSteps;
    } cases[] = {
        { "sequence twice", "seq1", "Sequence:", false, 1 },
        { "sequence, a knob, sequence", "seq1", "Sequence:", true, 2 },
        { "rhythm twice", "rhythm", "Shapes:", false, 1 },
        { "rhythm, a knob, rhythm", "rhythm", "Shapes:", true, 2 },
    };
    for (const auto& c : cases)
    {
        load (patchText (sequencers, cables, routes));
        const auto before = documentText();
        const int depth = host->undoDepth();
        ASSERT_TRUE (node (c.module).generateButton.has_value()) << c.what;
        gesture (node (c.module).generateButton->getCentre(), {});
        ASSERT_EQ (callOuts.shown, 1) << c.what;
        ASSERT_EQ (callOuts.parent, canvas.get()) << c.what << ": without an editor the canvas holds the pop-up";

        pressGenerate();
        EXPECT_TRUE (processor->lastCommand().title.startsWith (c.title)) << c.what << ": " << processor->lastCommand().title;
        EXPECT_NE (documentText(), before) << c.what;
        if (c.knobBetween)
            host->setParameterValue (node ("osc1").target.target, node ("osc1").module->desc->paramIndex ("fine"), 7.0f);
        pressGenerate();
        EXPECT_EQ (host->undoDepth(), depth + c.undoSteps) << c.what;
        for (int i = 0; i < c.undoSteps; ++i)
            ASSERT_TRUE (host->undo()) << c.what;
        EXPECT_EQ (documentText(), before) << c.what << ": undoing them gives the patch back";
        callOuts = {};
        callOuts.attach (*canvas);
    }
}

// A refused Generate right after a good one: the good one stays (taken back to be replaced, then
// put again), the reason is shown, and the next Generate adds a change instead of replacing.
TEST (GenerateRefused, ARefusalKeepsThePreviousResult)
{
    FakeEditorHost host;
    host.load (patchText (sequencers, cables, routes));
    host.undoWorks = true;
    ui::GraphCanvas canvas (host);
    canvas.setSize (1200, 900);
    canvas.setPatch (&host.state.patch, true);
    CallOuts callOuts;
    callOuts.attach (canvas);
    canvas.openGenerate (canvas.nodeOfModule ("seq1"));
    auto* panel = dynamic_cast<ui::SequencePanel*> (callOuts.content.get());
    ASSERT_NE (panel, nullptr);

    panel->generate();
    ASSERT_EQ (host.sequenceRuns.size(), 1u);
    EXPECT_EQ (host.sequenceRuns[0].sequencer, "seq1");
    EXPECT_EQ (host.undos, 0);

    host.refuseWith = "The sequencer is busy.";
    panel->generate();
    EXPECT_EQ (host.undos, 1);
    EXPECT_EQ (host.redos, 1);
    EXPECT_EQ (panel->hintLabel.getText(), "The sequencer is busy.");
    EXPECT_FALSE (panel->lastGenerated);

    host.refuseWith.clear();
    panel->generate();
    EXPECT_EQ (host.undos, 1);
    EXPECT_EQ (host.sequenceRuns.size(), 3u);
    EXPECT_TRUE (panel->lastGenerated);
}

// The pop-up opens right of its node, 360 px wide: the view moves at once when that does not
// fit, and the pop-up points at the node where it then is.
TEST_F (GenerateTest, TheViewMakesRoomForThePopUp)
{
    load (patchText (sequencers, cables, routes));
    const struct
    {
        const char* what;
        float nodeRightAt; // view x of the node's right edge before
        bool moves;
    } cases[] = {
        { "room to the right", 600.0f, false },
        { "at the right edge", 1590.0f, true },
    };
    for (const auto& c : cases)
    {
        canvas->zoom = 1.0f;
        const auto b = node ("seq1").bounds;
        canvas->pan = { c.nodeRightAt - b.getRight(), 200.0f - b.getY() };
        canvas->userMovedView = false;
        const auto panBefore = canvas->pan;
        canvas->openGenerate (nodeIndex ("seq1"));
        EXPECT_EQ (canvas->pan != panBefore, c.moves) << c.what;
        EXPECT_TRUE (canvas->userMovedView) << c.what;
        const auto r = juce::Rectangle<float> (view (b.getTopLeft()), view (b.getBottomRight()));
        EXPECT_GE (r.getX(), 16.0f) << c.what;
        EXPECT_LE (r.getRight() + 360.0f, (float) canvas->getWidth() - 16.0f) << c.what;
        EXPECT_EQ (callOuts.area, r.toNearestInt()) << c.what;
    }
}

// The controls around a source display: each is one undo step; a built-in sound for a sample
// that plays its own file lets the file go in the same step.
TEST_F (GenerateTest, SourceChipsChooseSoundsAndSettingsInOneStep)
{
    ASSERT_EQ (wavetableNames().size(), 40);
    const int samples = sampleNames().size();
    ASSERT_EQ (samples, 60);
    const struct
    {
        const char* what;
        const char* type;
        int sound;        // the built-in sound it starts on, by its place in the list
        const char* more; // further members of the module entry
        int control;
        const char* param;
        float expected;
        bool installs; // the change is a new patch, not a live value
    } cases[] = {
        { "previous on the first table", "wavetable", 0, "", 5, "table", 39.0f, false },
        { "next on the last table", "wavetable", 39, "", 6, "table", 0.0f, false },
        { "a table category", "wavetable", 3, "", 2, "table", 16.0f, false },
        { "a warp", "wavetable", 0, "", 9, "warp", 2.0f, false },
        { "previous on the first sound", "sample", 0, "", 4, "sound", (float) samples - 1.0f, false },
        { "a sound category", "sample", 7, "", 3, "sound", 45.0f, false },
        { "loop", "sample", 0, "", 7, "mode", 1.0f, false },
        { "tracking flips", "sample", 0, "", 8, "track", 0.0f, false },
        { "a category over a file", "sample", 0, R"(, "file": "/nonexistent/own.wav")", 1, "sound", 15.0f, true },
        { "next over a file", "sample", 59, R"(, "file": "/nonexistent/own.wav")", 5, "sound", 0.0f, true },
    };
    for (const auto& c : cases)
    {
        const bool table = juce::String (c.type) == "wavetable";
        const auto soundName = (table ? wavetableNames() : sampleNames())[c.sound];
        const auto module = juce::String (R"({"id": "src", "type": ")") + c.type + R"(", "params": {")" + (table ? "table" : "sound")
                            + R"(": ")" + soundName + R"(")" + (table ? "" : R"(, "track": true)") + "}" + c.more + "}";
        load (patchText (module + R"(, {"id": "out", "type": "output"})", R"({"from": "src", "to": "out"})"));
        const int depth = host->undoDepth(), installs = processor->engineGeneration();
        const auto& n = node ("src");
        ASSERT_TRUE (n.sourceArea.has_value()) << c.what;
        gesture (ui::GraphCanvas::sourceChipRect (n, c.control).getCentre(), {});
        EXPECT_FLOAT_EQ (value ("src", c.param), c.expected) << c.what;
        EXPECT_EQ (host->undoDepth(), depth + 1) << c.what;
        EXPECT_EQ (processor->engineGeneration() > installs, c.installs) << c.what;
        EXPECT_TRUE (node ("src").module->file.isEmpty()) << c.what;
    }
}
} // namespace
} // namespace kt::test
