/*
 * Checks the settings menu first as data and then in use. m::build turns an Input into a list of
 * items, which the plain tests inspect without showing a popup. The SettingsMenuContent tests
 * replace the presenter: a click on the settings button hands them the items and a callback, and
 * calling it with a result number plays the user's choice. The content then passes the choice on
 * to a hook in its services. One number carries both group and value: 125 is a window size, 1090 a
 * zoom of 90 % and 2030 a rate of 30 fps.
 */
#include "ContentFixture.h"

#include "ui/editor/KeyboardLayouts.h"
#include "ui/editor/SettingsMenu.h"

namespace kt::test
{
namespace
{
namespace m = ui::settingsmenu;
using Item = m::Item;
using ui::keys::Layout;

// Searches by the start of the title, since the rest of it shows the current value. The result
// points into the given list, so that list has to stay alive while it is used.
const Item& submenuStartingWith (const std::vector<Item>& items, const juce::String& prefix)
{
    for (const auto& item : items)
        if (item.kind == Item::Kind::submenu && item.text.startsWith (prefix))
            return item;
    // Static, so that the reference returned after a failed search stays valid and the test can go
    // on to report its other checks.
    static const Item none;
    ADD_FAILURE() << "no submenu " << prefix;
    return none;
}

// Collects the result numbers in menu order from this level only. Submenus are not entered, and
// separators and headers are skipped because they are not choices.
std::vector<int> results (const std::vector<Item>& items, bool (*keep) (const Item&))
{
    std::vector<int> out;
    for (const auto& item : items)
        if (item.kind == Item::Kind::item && keep (item))
            out.push_back (item.result);
    return out;
}

bool enabled (const Item& item) { return item.enabled; }
bool ticked (const Item& item) { return item.ticked; }

TEST (SettingsMenu, WindowSizesAreGreyedWhenTheDisplayCannotHoldThem)
{
    struct Case
    {
        juce::Rectangle<int> area;
        std::vector<int> enabledSizes;
    };
    const Case cases[] = {
        { { 0, 0, 1920, 1050 }, { 60, 75, 90, 100 } },        // 1125 + 33 does not fit under 1050
        { { 0, 0, 1366, 740 }, { 60, 75 } },                  // 810 + 33 > 740
        { { 0, 0, 3840, 2160 }, { 60, 75, 90, 100, 125, 150, 175, 200 } },
        { {}, { 60, 75, 90, 100, 125, 150, 175, 200 } },     // no display found: every size
        { { 0, 0, 1447, 933 }, { 60, 75, 90 } },              // 100 % needs strictly more than 1447 x 933
    };
    for (const auto& c : cases)
    {
        m::Input in;
        in.userArea = c.area;
        // Kept in a variable because the submenu found next is a reference into it.
        const auto menu = m::build (in);
        const auto& sizes = submenuStartingWith (menu, "Window size: ");
        EXPECT_EQ (results (sizes.items, enabled), c.enabledSizes) << c.area.toString();
    }
}

TEST (SettingsMenu, TitlesAndTicksFollowTheCurrentValues)
{
    struct Case
    {
        float scale;
        bool fullScreen, offersFullScreen;
        juce::String sizeTitle;
        std::vector<int> tickedSizes;
    };
    // 80 % is a valid scale but not a listed size: the title shows it and no entry is ticked. In
    // full screen, both title and tick follow the full screen state, although the scale is still
    // 1.0.
    const Case cases[] = {
        { 0.9f, false, false, "Window size: 90 %", { 90 } },
        { 0.8f, false, false, "Window size: 80 %", {} },
        { 1.0f, true, true, "Window size: Full screen", { m::fullScreen } },
        { 1.25f, false, true, "Window size: 125 %", { 125 } },
    };
    for (const auto& c : cases)
    {
        m::Input in;
        in.windowScale = c.scale;
        in.fullScreen = c.fullScreen;
        in.offersFullScreen = c.offersFullScreen;
        const auto menu = m::build (in);
        const auto& sizes = submenuStartingWith (menu, "Window size: ");
        EXPECT_EQ (sizes.text, c.sizeTitle);
        EXPECT_EQ (results (sizes.items, ticked), c.tickedSizes) << c.sizeTitle;
        // The search also enters submenus: the full screen entry is the last one inside the window
        // sizes, as checked below.
        const auto* full = m::find (menu, m::fullScreen);
        ASSERT_EQ (full != nullptr, c.offersFullScreen) << c.sizeTitle;
        if (full != nullptr)
        {
            EXPECT_EQ (full->text, "Full screen (F11)");
            EXPECT_EQ (sizes.items.back().result, m::fullScreen);
        }
    }
}

TEST (SettingsMenu, ZoomsAboveTheLimitAreGreyedAndTheShownZoomIsTheOneInForce)
{
    m::Input in;
    // A zoom of 110 % is wanted, but the window allows only 100 %. Title and tick both show the
    // 100 % in force (1000 + 100 = 1100), and 1110 is missing from the enabled entries.
    in.zoom = 1.1f;
    in.zoomLimit = 1.0f;
    const auto menu = m::build (in);
    const auto& zooms = submenuStartingWith (menu, "Zoom: ");
    EXPECT_EQ (zooms.text, "Zoom: 100 %");
    EXPECT_EQ (results (zooms.items, enabled), (std::vector<int> { 1070, 1080, 1090, 1100 }));
    EXPECT_EQ (results (zooms.items, ticked), (std::vector<int> { 1100 }));

    // With a limit above the largest listed zoom, all five entries from 70 to 110 % are open and
    // the wanted zoom is the one in force.
    in.zoom = 0.8f;
    in.zoomLimit = 1.25f;
    const auto wideMenu = m::build (in);
    const auto& wide = submenuStartingWith (wideMenu, "Zoom: ");
    EXPECT_EQ (wide.text, "Zoom: 80 %");
    EXPECT_EQ (results (wide.items, enabled).size(), 5u);
    EXPECT_EQ (results (wide.items, ticked), (std::vector<int> { 1080 }));
}

TEST (SettingsMenu, TheWholeMenuInItsOrder)
{
    // The detected layout and the chosen one differ on purpose: "Auto" has to name the detected
    // AZERTY while the tick sits on the chosen QWERTZ.
    m::Input in;
    in.newerVersion = "1.2.0";
    in.frameRate = 30;
    in.fixedShape = true;
    in.liveModulation = false;
    in.detectedLayout = Layout::azerty;
    in.layoutChoice = Layout::qwertz;
    const auto menu = m::build (in);
    juce::StringArray lines;
    for (const auto& item : menu)
    {
        // Indexed by the number of the kind, so the names must stand in the order of the enum's
        // values.
        const char* kind[] = { "item", "separator", "header", "submenu" };
        lines.add (juce::String (kind[(int) item.kind]) + " " + item.text + (item.kind == Item::Kind::item ? " " + juce::String (item.result) : "")
                   + (item.ticked ? " ticked" : ""));
    }
    // The list holds the top level only; a submenu appears as its title. A changed order, text or
    // result number fails here, and the numbers matter because the content acts on them.
    EXPECT_EQ (lines.joinIntoString ("\n"), juce::String::fromUTF8 ("item Update available… 1.2.0 40\n"
                                                                    "separator \n"
                                                                    "header Display\n"
                                                                    "submenu Window size: 100 %\n"
                                                                    "submenu Zoom: 100 %\n"
                                                                    "submenu Frame rate: 30 fps\n"
                                                                    "item Keep 16:10 proportions 4 ticked\n"
                                                                    "item Animate modulations 2\n"
                                                                    "header Computer keys\n"
                                                                    "item Auto (AZERTY) 10\n"
                                                                    "item QWERTY 11\n"
                                                                    "item AZERTY 12\n"
                                                                    "item QWERTZ 13 ticked\n"
                                                                    "separator \n"
                                                                    "item Report a problem… 30"));
    const auto& rates = submenuStartingWith (menu, "Frame rate: ");
    EXPECT_EQ (results (rates.items, ticked), (std::vector<int> { 2030 }));

    // Without a newer version, the update entry goes together with its separator, so the menu
    // opens with the Display header. Without a chosen layout, the tick moves to the automatic
    // entry.
    in.newerVersion = {};
    in.layoutChoice.reset();
    const auto plain = m::build (in);
    EXPECT_EQ (plain.front().text, "Display");
    EXPECT_EQ (m::find (plain, m::updateAvailable), nullptr);
    EXPECT_TRUE (m::find (plain, m::autoLayout)->ticked);
}

// The content behind the settings button: the menu reaches the test through the presenter.
struct SettingsMenuContent : ContentFixture
{
    // The items of the menu opened last. They are a snapshot: a choice made afterwards does not
    // show here until the menu is opened again.
    std::vector<Item> shown;
    // Answers the open menu, as a click on an entry with that result would.
    std::function<void (int)> choose;
    // One line for each hook called, in order, so that a missing, doubled or wrong call shows up
    // in a single comparison.
    std::vector<juce::String> stored;

    // The base has to run first, since the hooks are placed in the content that the lines below
    // already use.
    void SetUp() override
    {
        ContentFixture::SetUp();
        content->services().presentMenu = [this] (std::vector<Item> items, std::function<void (int)> onResult) {
            shown = std::move (items);
            choose = std::move (onResult);
        };
        // An empty layout stands for automatic detection and is recorded as "auto".
        content->services().storeKeyLayout = [this] (std::optional<Layout> l) { stored.push_back ("keys " + (l ? ui::keys::layoutName (*l) : juce::String ("auto"))); };
        content->services().storeLiveModulation = [this] (bool on) { stored.push_back ("live " + juce::String ((int) on)); };
        content->services().storeFrameRate = [this] (int f) { stored.push_back ("fps " + juce::String (f)); };
        content->services().setZoom = [this] (float z) { stored.push_back ("zoom " + juce::String (z, 2)); };
        content->services().setWindowScale = [this] (float s) { stored.push_back ("scale " + juce::String (s, 2)); };
        content->services().toggleFixedShape = [this] { stored.push_back ("shape"); };
    }

    void open()
    {
        ASSERT_TRUE (probe().settingsButton.onClick);
        probe().settingsButton.onClick();
        ASSERT_TRUE (choose);
    }
};

TEST_F (SettingsMenuContent, EachChoiceReachesItsHook)
{
    struct Case
    {
        int result;
        std::vector<juce::String> expected;
    };
    // The results are turned back into values: 1090 becomes a zoom of 0.90 and 125 a scale of
    // 1.25. Animation starts switched on, so choosing it once stores 0. The row for the automatic
    // layout has to come after the one for QWERTZ, because the checks after the loop expect the
    // choice to be empty again.
    const Case cases[] = {
        { m::dismissed, {} },
        { m::animateModulations, { "live 0" } },
        { m::keepProportions, { "shape" } },
        { 2030, { "fps 30" } },
        { 1090, { "zoom 0.90" } },
        { 125, { "scale 1.25" } },
        { m::firstLayout + (int) Layout::qwertz, { "keys QWERTZ" } },
        { m::autoLayout, { "keys auto" } },
    };
    for (const auto& c : cases)
    {
        // Only the log is cleared. The content keeps its state from row to row, and the checks
        // after the loop look at what all the choices left behind.
        stored.clear();
        open();
        choose (c.result);
        EXPECT_EQ (stored, c.expected) << c.result;
    }
    EXPECT_EQ (content->viewMenuInput().frameRate, 30);
    EXPECT_FALSE (content->viewMenuInput().liveModulation);
    EXPECT_FALSE (probe().canvas.liveModulation);
    EXPECT_FALSE (content->viewMenuInput().layoutChoice.has_value());
    EXPECT_EQ (probe().computerKeys.layout(), ui::keys::detectKeyboardLayout());
    // The plug-in has no full screen: no item, and the result does nothing.
    EXPECT_EQ (m::find (shown, m::fullScreen), nullptr);
}

TEST_F (SettingsMenuContent, ALayoutChoiceReleasesTheHeldKeysFirst)
{
    probe().computerKeys.setEnabled (true);
    // Sets the layout explicitly, so that the A key plays the base note whatever keyboard the
    // machine has.
    content->setKeyLayout (Layout::qwerty);
    ASSERT_TRUE (probe().computerKeys.keyPressed (juce::KeyPress ('A', {}, 'a')));
    const int note = probe().computerKeys.baseNote();
    // The mask 0xffff covers all 16 MIDI channels, so the test does not depend on the channel the
    // keys play on.
    ASSERT_TRUE (processor->keyboardState().isNoteOnForChannels (0xffff, note));
    open();
    choose (m::firstLayout + (int) Layout::azerty);
    // The note has to end with the change itself, without a key release: the same keys belong to
    // other notes under the new layout.
    EXPECT_FALSE (processor->keyboardState().isNoteOnForChannels (0xffff, note));
    EXPECT_FALSE (probe().computerKeys.anyHeld());
    EXPECT_EQ (probe().computerKeys.layout(), Layout::azerty);
    EXPECT_EQ (content->viewMenuInput().layoutChoice, Layout::azerty);
    EXPECT_TRUE (m::find (shown, m::autoLayout)->text.startsWith ("Auto ("));
    // Opened again because the items shown so far were built before the choice and still carry the
    // old tick.
    open();
    EXPECT_TRUE (m::find (shown, m::firstLayout + (int) Layout::azerty)->ticked);
}

TEST_F (SettingsMenuContent, AMenuAnsweredAfterTheContentIsGoneDoesNothing)
{
    open();
    // A copy of the callback that outlives the content, like a popup that is still open when the
    // editor closes. One of the two late answers would open a screen and the other would change a
    // setting, so both would need the content if they were not dropped.
    auto late = choose;
    content.reset();
    late (m::reportProblem);
    late (m::animateModulations);
    SUCCEED();
}

TEST_F (SettingsMenuContent, TheEditorFillsTheMenuFromItsWindow)
{
    // A complete editor beside the fixture's own content. Here the menu's input comes from a real
    // window instead of values set by hand.
    auto editor = makeEditor();
    auto& c = editor->getContent();
    const ContentProbe parts (c);
    c.services().presentMenu = [this] (std::vector<Item> items, std::function<void (int)> onResult) {
        shown = std::move (items);
        choose = std::move (onResult);
    };
    parts.settingsButton.onClick();
    const auto& zooms = submenuStartingWith (shown, "Zoom: ");
    const float limit = editor->contentZoomForWindow();
    // The result minus the base is the zoom in percent: 1110 gives 1.1. The small allowance keeps
    // a rounding error from deciding when a zoom equals the limit.
    for (const auto& item : zooms.items)
        EXPECT_EQ (item.enabled, (float) (item.result - m::zoomBase) / 100.0f <= limit + 0.0001f) << item.text;
    EXPECT_EQ (submenuStartingWith (shown, "Window size: ").text,
               "Window size: " + juce::String (juce::roundToInt (100.0f * editor->getScale())) + " %");
    EXPECT_EQ (m::find (shown, m::fullScreen), nullptr);
}
} // namespace
} // namespace kt::test
