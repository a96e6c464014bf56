#include "GraphTestSupport.h"

#include <cmath>

namespace kt::test
{
namespace
{
const juce::String arrow { juce::CharPointer_UTF8 (" \xe2\x86\x92 ") };

// A browser drag over the canvas, at canvas points, at a view where canvas units are whole
// view pixels (so that a point on a node's centre stays exactly there).
struct DropTest : GraphFixture
{
    juce::Component source;

    void SetUp() override
    {
        GraphFixture::SetUp();
        canvas->setSize (1600, 1400);
        wireEdits();
    }

    void loadAndHoldView (const juce::String& text)
    {
        load (text);
        canvas->zoom = 1.0f;
        const auto content = canvas->contentBounds();
        canvas->pan = { std::round (40.0f - content.getX()), std::round (40.0f - content.getY()) };
    }

    juce::DragAndDropTarget::SourceDetails at (const juce::String& description, juce::Point<float> canvasPoint)
    {
        const auto v = view (canvasPoint);
        EXPECT_EQ (v.x, std::round (v.x));
        EXPECT_EQ (v.y, std::round (v.y));
        return { description, &source, v.roundToInt() };
    }

    juce::String fxIds (const juce::var& chain) const
    {
        juce::StringArray ids;
        if (auto* list = chain.getProperty ("fx", {}).getArray())
            for (auto& e : *list)
                ids.add (e.getProperty ("type", {}).toString() == "reverb" ? "REVERB" : e.getProperty ("id", {}).toString());
        return ids.joinIntoString (",");
    }
    const juce::var& document() const { return processor->currentPatch().document; }
    juce::var send (int s) const { return document().getProperty ("sends", {})[s]; }
};

const char* const chainPatch = R"({"name": "Drops", "modules": [{"id": "osc1", "type": "osc"}, {"id": "out", "type": "output"}],
    "connections": [{"from": "osc1", "to": "out"}],
    "fx": [{"id": "delay", "type": "delay"}, {"id": "chorus", "type": "chorus"}],
    "sends": [{"id": "space", "fx": []}, {"id": "hall", "fx": [{"id": "echo", "type": "delay"}]}]})";

// A dragged reverb: where the marker stands and what it says, and that the drop puts the
// reverb exactly there, as one undoable change.
TEST_F (DropTest, AnEffectDropsWhereItsCaptionSays)
{
    loadAndHoldView (chainPatch);
    const auto delay = node ("delay").bounds, chorus = node ("chorus").bounds, echo = node ("echo").bounds;
    const auto voices = canvas->lanes[0].bounds, master = canvas->lanes[1].bounds;
    const auto spaceRow = canvas->sendRows.at (0), hallRow = canvas->sendRows.at (1);
    const float chainY = std::floor (delay.getCentreY()), spaceY = std::floor (spaceRow.getBottom() - 10.0f),
                hallY = std::floor (hallRow.getBottom() - 10.0f);
    ASSERT_FALSE (canvas->effectsFrame.contains (juce::Point<float> (0.0f, spaceY)));
    ASSERT_EQ (delay.getCentreX(), std::round (delay.getCentreX()));

    const struct
    {
        const char* what;
        juce::Point<float> p;
        int send, index;
        juce::String caption;
        float fromX, toX;
        const char* mainAfter;
        const char* spaceAfter;
        const char* hallAfter;
    } cases[] = {
        { "between two effects", { std::floor ((delay.getRight() + chorus.getX()) / 2.0f), chainY }, -1, 1,
          "Delay" + arrow + "[Reverb]" + arrow + "Chorus", delay.getRight(), chorus.getX(), "delay,REVERB,chorus", "", "echo" },
        { "on the first effect's centre", { delay.getCentreX(), chainY }, -1, 0,
          "Voices" + arrow + "[Reverb]" + arrow + "Delay", voices.getRight(), delay.getX(), "REVERB,delay,chorus", "", "echo" },
        { "right of the last effect", { chorus.getRight() + 4.0f, chainY }, -1, 2,
          "Chorus" + arrow + "[Reverb]" + arrow + "Master", chorus.getRight(), master.getX(), "delay,chorus,REVERB", "", "echo" },
        { "an empty send", { spaceRow.getX() + 400.0f, spaceY }, 0, 0, "Send Space" + arrow + "[Reverb]",
          canvas->lanes.at (2).bounds.getRight(), canvas->addEffectButtons.at (0).getX(), "delay,chorus", "REVERB", "echo" },
        { "right of a send's effect", { echo.getRight() + 4.0f, hallY }, 1, 1, "Echo" + arrow + "[Reverb]", echo.getRight(),
          echo.getRight() + 40.0f, "delay,chorus", "", "echo,REVERB" },
        { "left of a send's effect", { echo.getX() - 4.0f, hallY }, 1, 0, "Send Hall" + arrow + "[Reverb]" + arrow + "Echo",
          canvas->lanes.at (3).bounds.getRight(), echo.getX(), "delay,chorus", "", "REVERB,echo" },
    };
    for (const auto& c : cases)
    {
        loadAndHoldView (chainPatch);
        const int undoBefore = host->undoDepth();
        canvas->itemDragEnter (at ("module:fx:reverb", c.p));
        ASSERT_TRUE (canvas->dragOver) << c.what;
        ASSERT_NE (canvas->draggedDesc, nullptr) << c.what;
        ASSERT_TRUE (canvas->dropZone.has_value()) << c.what;
        const auto& zone = *canvas->dropZone;
        EXPECT_EQ (zone.send, c.send) << c.what;
        EXPECT_EQ (zone.index, c.index) << c.what;
        EXPECT_EQ (zone.text, c.caption) << c.what;
        EXPECT_FLOAT_EQ (zone.from.x, c.fromX) << c.what;
        EXPECT_FLOAT_EQ (zone.to.x, c.toX) << c.what;

        canvas->itemDropped (at ("module:fx:reverb", c.p));
        EXPECT_FALSE (canvas->dragOver) << c.what;
        EXPECT_EQ (canvas->draggedDesc, nullptr) << c.what;
        EXPECT_FALSE (canvas->dropZone.has_value()) << c.what;
        EXPECT_TRUE (lastError.isEmpty()) << c.what << ": " << lastError;
        EXPECT_EQ (fxIds (document()), c.mainAfter) << c.what;
        EXPECT_EQ (fxIds (send (0)), c.spaceAfter) << c.what;
        EXPECT_EQ (fxIds (send (1)), c.hallAfter) << c.what;
        EXPECT_EQ (host->undoDepth(), undoBefore + 1) << c.what;
    }
}

// Outside every chain an effect goes to the end of the main chain.
TEST_F (DropTest, AnEffectOffEveryChainEndsTheMainChain)
{
    loadAndHoldView (chainPatch);
    const juce::Point<float> outside { -3000.0f, -3000.0f };
    canvas->itemDragMove (at ("module:fx:reverb", outside));
    EXPECT_TRUE (canvas->dragOver);
    EXPECT_FALSE (canvas->dropZone.has_value());
    canvas->itemDropped (at ("module:fx:reverb", outside));
    EXPECT_EQ (fxIds (document()), "delay,chorus,REVERB");
    EXPECT_EQ (fxIds (send (0)), "");
}

// A voice kind: no insertion point; a source on a voice that holds only the output is wired to
// its "in" at once, anywhere else it is only added; its node lands 70 left and 12 above.
TEST_F (DropTest, AVoiceModuleLandsAtThePointerAndASourceWiresAnEmptyVoice)
{
    const struct
    {
        const char* what;
        const char* modules;
        const char* description;
        bool wired;
    } cases[] = {
        { "oscillator on an empty voice", R"({"id": "out", "type": "output"})", "module:voice:osc", true },
        { "oscillator beside a filter", R"({"id": "flt", "type": "filter"}, {"id": "out", "type": "output"})", "module:voice:osc", false },
        { "filter on an empty voice", R"({"id": "out", "type": "output"})", "module:voice:filter", false },
    };
    for (const auto& c : cases)
    {
        loadAndHoldView (patchText (c.modules));
        const juce::Point<float> p { 40.0f, 30.0f };
        canvas->itemDragMove (at (c.description, p));
        ASSERT_NE (canvas->draggedDesc, nullptr) << c.what;
        EXPECT_FALSE (canvas->dropZone.has_value()) << c.what;
        const int undoBefore = host->undoDepth();
        canvas->itemDropped (at (c.description, p));
        EXPECT_EQ (host->undoDepth(), undoBefore + 1) << c.what;
        const auto& patch = processor->currentPatch().patch;
        const auto type = juce::StringArray::fromTokens (c.description, ":", {})[2];
        const PatchModule* added = nullptr;
        for (auto& m : patch.modules)
            if (m.type == type)
                added = &m;
        ASSERT_NE (added, nullptr) << c.what;
        ASSERT_TRUE (added->hasPos) << c.what;
        EXPECT_FLOAT_EQ (added->pos[0], p.x - 70.0f) << c.what;
        EXPECT_FLOAT_EQ (added->pos[1], p.y - 12.0f) << c.what;
        bool wired = false;
        for (auto& cable : patch.connections)
            wired = wired || (cable.from == added->id && cable.to == "out" && cable.port == "in");
        EXPECT_EQ (wired, c.wired) << c.what;
    }
}

// What the canvas makes of descriptions while they are dragged: only a catalogue kind of its
// side is followed; the flag alone says a drag is over the canvas; leaving forgets all of it.
TEST_F (DropTest, DragStateFollowsOnlyCatalogueKinds)
{
    loadAndHoldView (chainPatch);
    const auto centre = node ("delay").bounds.getCentre();
    const juce::Point<float> p { std::floor (centre.x), std::floor (centre.y) };
    const struct
    {
        const char* description;
        bool interested, kind, zone;
    } cases[] = {
        { "module:fx:reverb", true, true, true },   { "module:voice:osc", true, true, false },
        { "module:fx", true, false, false },        { "module:fx:nonsense", true, false, false },
        { "module:voice:reverb", true, false, false }, { "module:fx:reverb:x", true, false, false },
        { "module:voice:expression", true, false, false }, { "file:fx:reverb", false, false, false },
    };
    for (const auto& c : cases)
    {
        const auto details = at (c.description, p);
        EXPECT_EQ (canvas->isInterestedInDragSource (details), c.interested) << c.description;
        canvas->itemDragMove (details);
        EXPECT_TRUE (canvas->dragOver) << c.description;
        EXPECT_EQ (canvas->draggedDesc != nullptr, c.kind) << c.description;
        EXPECT_EQ (canvas->dropZone.has_value(), c.zone) << c.description;
        canvas->itemDragExit (details);
        EXPECT_FALSE (canvas->dragOver) << c.description;
        EXPECT_EQ (canvas->draggedDesc, nullptr) << c.description;
        EXPECT_FALSE (canvas->dropZone.has_value()) << c.description;
    }
    // The layout rebuilt under a drag (another patch) leaves the zone a copy that still reads.
    canvas->itemDragMove (at ("module:fx:reverb", p));
    const auto text = canvas->dropZone->text;
    loadAndHoldView (patchText (R"({"id": "out", "type": "output"})"));
    EXPECT_EQ (canvas->dropZone->text, text);
    canvas->itemDragMove (at ("module:fx:reverb", p));
    canvas->itemDragExit (at ("module:fx:reverb", p));
}

// Moving a drag of the same kind repaints where the marker was and where it is, nothing else;
// another kind (or the first move) repaints the whole canvas, the lit area having changed.
TEST_F (DropTest, AMoveRepaintsOnlyWhereTheMarkerWasAndIs)
{
    loadAndHoldView (chainPatch);
    std::vector<juce::Rectangle<int>> asked;
    canvas->onRepaint = [&asked] (juce::Rectangle<int> area) { asked.push_back (area); };
    const auto delay = node ("delay").bounds, chorus = node ("chorus").bounds;
    const float y = std::floor (delay.getCentreY());
    const juce::Point<float> first { std::floor (delay.getX() - 4.0f), y }, second { std::floor (chorus.getRight() + 4.0f), y };
    auto markerOf = [this] {
        const auto m = view ((canvas->dropZone->from + canvas->dropZone->to) / 2.0f);
        return juce::Rectangle<float> (m.x - 6.0f, m.y - 6.0f, 12.0f, 47.0f).getSmallestIntegerContainer(); // dot down to the caption box's foot
    };
    canvas->itemDragEnter (at ("module:fx:reverb", first));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_TRUE (asked[0].isEmpty()) << "the whole canvas";
    const auto was = markerOf();
    asked.clear();
    canvas->itemDragMove (at ("module:fx:reverb", second));
    const auto is = markerOf();
    ASSERT_EQ (asked.size(), 2u);
    EXPECT_TRUE (asked[0].contains (was)) << asked[0].toString() << " " << was.toString();
    EXPECT_TRUE (asked[1].contains (is)) << asked[1].toString() << " " << is.toString();
    for (auto& a : asked)
        EXPECT_LT (a.getWidth() * a.getHeight(), canvas->getWidth() * canvas->getHeight() / 4);

    // Painting only those areas over the picture from before gives the picture of now.
    auto paintInto = [this] (juce::Image& image, const std::vector<juce::Rectangle<int>>& areas) {
        juce::Graphics g (image);
        if (! areas.empty())
        {
            juce::RectangleList<int> clip;
            for (auto& a : areas)
                clip.add (a);
            g.reduceClipRegion (clip);
        }
        canvas->paint (g);
    };
    canvas->itemDragMove (at ("module:fx:reverb", first));
    juce::Image repaired (juce::Image::ARGB, canvas->getWidth(), canvas->getHeight(), true);
    paintInto (repaired, {});
    asked.clear();
    canvas->itemDragMove (at ("module:fx:reverb", second));
    paintInto (repaired, asked);
    juce::Image whole (juce::Image::ARGB, canvas->getWidth(), canvas->getHeight(), true);
    paintInto (whole, {});
    int differing = 0;
    juce::Rectangle<int> where;
    for (int py = 0; py < whole.getHeight(); ++py)
        for (int px = 0; px < whole.getWidth(); ++px)
        {
            // The renderer rounds translucent fills at a clip's edge column a level or two apart.
            const auto a = repaired.getPixelAt (px, py), b = whole.getPixelAt (px, py);
            if (std::abs (a.getRed() - b.getRed()) > 3 || std::abs (a.getGreen() - b.getGreen()) > 3 || std::abs (a.getBlue() - b.getBlue()) > 3)
            {
                ++differing;
                where = where.isEmpty() ? juce::Rectangle<int> (px, py, 1, 1) : where.getUnion ({ px, py, 1, 1 });
            }
        }
    EXPECT_EQ (differing, 0) << where.toString() << " asked " << asked[0].toString() << " / " << asked.back().toString();

    asked.clear();
    canvas->itemDragMove (at ("module:voice:lfo", second));
    ASSERT_EQ (asked.size(), 1u);
    EXPECT_TRUE (asked[0].isEmpty());
}

// The feedback drawn over the graph: the area a kind can go to stays as it is, the rest is
// dimmed; the marker's middle is the accent; a voice kind off every chain shows the outline of
// the node it would make and no marker.
TEST_F (DropTest, TheFeedbackDimsAllButTheAreaAndMarksTheInsertionPoint)
{
    loadAndHoldView (chainPatch);
    auto picture = [this] { return canvas->createComponentSnapshot (canvas->getLocalBounds(), true, 1.0f); };
    const auto between = juce::Point<float> (std::floor ((node ("delay").bounds.getRight() + node ("chorus").bounds.getX()) / 2.0f),
                                             std::floor (node ("delay").bounds.getCentreY()));
    const auto plain = picture();
    canvas->itemDragMove (at ("module:fx:reverb", between));
    ASSERT_TRUE (canvas->dropZone.has_value());
    const auto dragged = picture();
    const auto marker = view ((canvas->dropZone->from + canvas->dropZone->to) / 2.0f).roundToInt();
    EXPECT_EQ (dragged.getPixelAt (marker.x, marker.y).getARGB(), 0xffffd400u);

    // The voice part lies outside an effect's area: it is dimmed (its darkest parts were near
    // black already, so the sum falls by less than the dimming's share).
    const auto voiceArea = juce::Rectangle<float> (view (node ("osc1").bounds.getTopLeft()), view (node ("osc1").bounds.getBottomRight())).toNearestInt();
    auto brightness = [&voiceArea] (const juce::Image& image) {
        double sum = 0.0;
        for (int y = voiceArea.getY(); y < voiceArea.getBottom(); ++y)
            for (int x = voiceArea.getX(); x < voiceArea.getRight(); ++x)
                sum += image.getPixelAt (x, y).getBrightness();
        return sum;
    };
    const double before = brightness (plain);
    ASSERT_GT (before, 0.0);
    EXPECT_LT (brightness (dragged), before * 0.7);

    // A voice kind: the voice part is the lit area (only tinted), and the outline of the new
    // node is drawn around the pointer, dashed.
    canvas->itemDragMove (at ("module:voice:lfo", between));
    EXPECT_FALSE (canvas->dropZone.has_value());
    const auto voiceDrag = picture();
    EXPECT_GT (brightness (voiceDrag), before * 0.9);
    const auto topLeft = view (between).roundToInt() + juce::Point<int> (-70, -45);
    int lit = 0;
    for (int x = topLeft.x + 2; x < topLeft.x + 138; ++x)
    {
        const auto pixel = voiceDrag.getPixelAt (x, topLeft.y);
        lit += pixel.getGreen() > 100 && pixel.getBlue() < pixel.getGreen() / 2 ? 1 : 0;
    }
    EXPECT_GT (lit, 40);
    EXPECT_LT (lit, 120);
    canvas->itemDragExit (at ("module:voice:lfo", between));
    EXPECT_NEAR (brightness (picture()), before, before * 0.02);
}
} // namespace
} // namespace kt::test
