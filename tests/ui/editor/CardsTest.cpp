/*
 * Drives the update card and the search card through their public methods and compares the texts,
 * flags and bounds they report. The UpdateCard tests put a card straight on a real Updater whose
 * network is faked: they move the updater, call refresh() and then read the card. The CardsContent
 * tests reach both cards through an editor content, with links and the model folder redirected
 * into the test. The updater's jobs run inline, so check() and download() have ended when they
 * return, whereas the search service is awaited by pumping the message loop.
 */
#include "ContentFixture.h"

#include "plugin/UpdateSettings.h"
#include "plugin/update/UpdateTestSupport.h"
#include "ui/editor/Cards.h"

namespace kt::test
{
namespace
{
// The manifest's file line and the updater's configuration both use this name, so the manifest
// offers a file for the platform the updater asks for.
const std::string platform = "linux-x64";
const std::string installerUrl = "https://127.0.0.1/MARLIN-setup.sh";
const std::string installer = "#!/bin/sh\nexit 0\n";

// A real updater on network functions of the test's own, jobs run inline.
struct UpdaterOnFakes
{
    // Members are destroyed in reverse order, so the updater goes first, while the network and the
    // folder it was configured with still exist.
    Signer signer;
    TempFolder temp;
    FakeNetwork net;
    std::unique_ptr<Updater> updater;

    // The version is the one the manifest offers; the installed one is fixed at 1.0.1 below.
    explicit UpdaterOnFakes (const std::string& version = "1.2.0", const std::string& bytes = installer)
    {
        // The file line is made from the same bytes that the network hands out as payload, so a
        // download verifies. A test that wants them to disagree replaces one of the two
        // afterwards.
        net.manifest = signer.sign (manifestBody ({ "version " + version, fileLine (platform, installerUrl, bytes), "note Faster" }));
        net.payload = bytes;
        Updater::Config config;
        config.verificationKey = signer.key;
        config.manifestUrl = "https://127.0.0.1/update.txt";
        config.platform = platform;
        config.currentVersion = "1.0.1";
        config.downloadFolder = temp / "downloads";
        config.network = net.functions();
        // With inline jobs a test can read the new state on the line after check() or download().
        config.runInline = true;
        updater = std::make_unique<Updater> (std::move (config));
    }
};

// A copy of what the card says, so that a table row can be one brace list. The four texts have the
// same type, so a swapped pair would still compile: keep the order of shown() and of the rows in
// step with the fields. Rows that leave out the last value expect a card that has not failed.
struct Shown
{
    juce::String title, message, primary, secondary;
    bool failed = false;
};

Shown shown (const UpdateCard& card)
{
    return { card.title(), card.message(), card.primaryText(), card.secondaryText(), card.isFailed() };
}

void expectShown (const UpdateCard& card, const Shown& expected, const char* what)
{
    // The expectations do not stop at the first difference, so one run reports each field that is
    // off, labelled with the row's name.
    const auto s = shown (card);
    EXPECT_EQ (s.title, expected.title) << what;
    EXPECT_EQ (s.message, expected.message) << what;
    EXPECT_EQ (s.primary, expected.primary) << what;
    EXPECT_EQ (s.secondary, expected.secondary) << what;
    EXPECT_EQ (s.failed, expected.failed) << what;
}

TEST (UpdateCard, ShowsEachAnswerOfTheCheck)
{
    struct Case
    {
        const char* what;
        std::string version;
        int32_t status;
        Shown expected;
        juce::StringArray notes;
    };
    // The installed version is 1.0.1. 1.2.0 shares its major number 1 and gets the sentence about
    // a free update, 2.0.0 does not, and 1.0.1 itself leaves no primary button. The last row still
    // has a manifest for 1.2.0, but status 0 turns the check into a failure.
    const Case cases[] = {
        { "same major", "1.2.0", 200, { "MARLIN 1.2.0", "You have 1.0.1. The update is free.", "Download", "Later" }, { "Faster" } },
        { "new major", "2.0.0", 200, { "MARLIN 2.0.0", "You have 1.0.1.", "Download", "Later" }, { "Faster" } },
        { "up to date", "1.0.1", 200, { "MARLIN update", "MARLIN 1.0.1 is up to date.", "", "Close" }, {} },
        { "no answer", "1.2.0", 0,
          { "Update not installed", juce::String (Updater::noAnswerMessage) + " Try again, or get the installer from the website.",
            "Try again", "Website", true },
          {} },
    };
    for (const auto& c : cases)
    {
        // A new updater for each row keeps the answer of the row before from showing through.
        UpdaterOnFakes fakes (c.version);
        fakes.net.status = c.status;
        UpdateCard card (*fakes.updater);
        card.setSize (300, 200);
        card.refresh();
        expectShown (card, { "MARLIN update", juce::String::fromUTF8 ("Looking for the update…"), "", "" }, "before the check");
        fakes.updater->check();
        card.refresh();
        expectShown (card, c.expected, c.what);
        EXPECT_EQ (card.notes(), c.notes) << c.what;
        // Outside a transfer the progress is negative, which keeps it apart from 0.0, a transfer
        // that has just begun.
        EXPECT_LT (card.progress(), 0.0) << c.what;
    }
}

TEST (UpdateCard, TheButtonsActOnTheStateTheyShow)
{
    UpdaterOnFakes fakes;
    UpdateCard card (*fakes.updater);
    int closes = 0, website = 0;
    card.onClose = [&] { ++closes; };
    card.onOpenWebsite = [&] { ++website; };
    // The first check fails on purpose, so the second one also shows that the same card leaves the
    // failed state.
    fakes.net.status = 0;
    fakes.updater->check();
    card.refresh();
    card.clickSecondary(); // "Website" in the failed state
    EXPECT_EQ (website, 1);
    fakes.net.status = 200;
    fakes.updater->check();
    card.refresh();
    // The click acts on the current state, so with another label here the steps below would test
    // something else.
    ASSERT_EQ (card.primaryText(), "Download");
    // The whole download runs inside this click; the refresh after it brings the card to the
    // result.
    card.clickPrimary();
    card.refresh();
    EXPECT_EQ (fakes.updater->getState(), Updater::State::Downloaded);
    EXPECT_EQ (card.primaryText(), "Install");
    EXPECT_TRUE (card.message().startsWith (juce::String::fromUTF8 ("✓ Downloaded and verified.\nSave your project")));
    card.clickPrimary();
    card.refresh();
    EXPECT_EQ (fakes.net.opens, 1);
    EXPECT_EQ (card.message(), "The installer is open. Follow it to the end, then restart your DAW.");
    EXPECT_EQ (card.primaryText(), "");
    // In this state the secondary button closes, as clickClose() does, so the two clicks give 2.
    // The earlier click in the failed state went to the website and did not count here.
    card.clickSecondary();
    card.clickClose();
    EXPECT_EQ (closes, 2);
}

TEST (UpdateCard, ADownloadShowsItsBarAndAZeroByteTotalNeverDividesByZero)
{
    struct Case
    {
        // The total is the size announced in the manifest, the arrived count is what the transfer
        // reports.
        int64_t total, arrived;
        double progress;
        juce::String right;
    };
    // The bar is arrived / total held to at most 1: 1000000 / 4000000 gives 0.25, and 9000000 /
    // 4000000 would be 2.25 but shows as 1.0.
    const Case cases[] = {
        { 0, 5, 1.0, "100 %" },                 // a total of nothing: full as soon as a byte comes
        { 0, 0, 0.0, "0 %" },
        { 4000000, 1000000, 0.25, "25 %" },
        { 4000000, 9000000, 1.0, "100 %" },     // more than announced stays a full bar
    };
    for (const auto& c : cases)
    {
        UpdaterOnFakes fakes;
        // The size comes from the row while the hash stays that of the installer. The transfer
        // writes nothing and reports failure, so no bytes have to match either.
        fakes.net.manifest = fakes.signer.sign (manifestBody ({ "version 1.2.0", "file " + platform + " " + installerUrl + " "
                                                                + sha256Hex (installer) + " " + std::to_string (c.total) }));
        // No row expects -2.0, so a transfer function that was never called fails the test.
        double seen = -2.0;
        juce::String right, left, secondary;
        auto network = fakes.net.functions();
        // The transfer has to call back into this test, so the ready-made updater is dropped and
        // another with the same settings and its own downloadTo takes its place.
        fakes.updater.reset();
        // The transfer function captures this pointer by reference, but the card needs the
        // updater, which needs the function first. The card is therefore made last, and download()
        // must not run before that.
        std::unique_ptr<UpdateCard> live;
        Updater::Config config;
        config.verificationKey = fakes.signer.key;
        config.manifestUrl = "https://127.0.0.1/update.txt";
        config.platform = platform;
        config.currentVersion = "1.0.1";
        config.downloadFolder = fakes.temp / "downloads";
        config.runInline = true;
        config.network = network;
        // The transfer reports its count, the card is read and painted while it runs, and the
        // transfer ends truncated.
        config.network.downloadTo = [&] (const juce::String&, juce::OutputStream&, int64_t, const std::function<bool (int64_t)>& progress) {
            progress (c.arrived);
            live->refresh();
            seen = live->progress();
            right = live->progressRightText();
            left = live->progressLeftText();
            secondary = live->secondaryText();
            juce::Image image (juce::Image::ARGB, 300, 220, true);
            juce::Graphics g (image);
            live->paint (g);
            return false;
        };
        Updater updater (std::move (config));
        live = std::make_unique<UpdateCard> (updater);
        live->setSize (300, 220);
        updater.check();
        // Without an available version there is nothing to download, and the values read during
        // the transfer would mean nothing.
        ASSERT_EQ (updater.getState(), Updater::State::Available);
        updater.download();
        EXPECT_DOUBLE_EQ (seen, c.progress) << c.total << " " << c.arrived;
        EXPECT_EQ (right, c.right);
        EXPECT_EQ (secondary, "Cancel");
        EXPECT_TRUE (left.startsWith (juce::String::fromUTF8 ("Downloading… "))) << left;
        // The truncated transfer ends in the failed state, with its sentence on the card.
        live->refresh();
        EXPECT_TRUE (live->isFailed());
        EXPECT_LT (live->progress(), 0.0);
        // Only the common ending is compared; the sentence before it comes from the kind of
        // failure.
        EXPECT_TRUE (live->message().endsWith (" Try again, or get the installer from the website."));
    }
}

TEST (SearchCard, SaysWhatOfTheModelFolderIsMissing)
{
    TempFolder temp;
    const juce::File root (temp.path);
    struct Case
    {
        const char* folder;
        std::vector<const char*> files;
        juce::String missing;
    };
    // Missing names are listed in a fixed order with "is" for one and "are" for several, and an
    // empty text means that the folder is complete.
    const Case cases[] = {
        { "absent", {}, "The folder is missing." },
        { "empty", {}, "model.onnx, tokenizer.json, libonnxruntime.so are missing." },
        { "no-model", { "tokenizer.json", "libonnxruntime.so" }, "model.onnx is missing." },
        { "no-runtime", { "model.onnx", "tokenizer.json" }, "libonnxruntime.so is missing." },
        { "whole", { "model.onnx", "tokenizer.json", "libonnxruntime.so" }, "" },
    };
    for (const auto& c : cases)
    {
        const auto folder = root.getChildFile (c.folder);
        // This one folder is never created, which separates a missing folder from an empty one.
        if (juce::String (c.folder) != "absent")
            ASSERT_TRUE (folder.createDirectory());
        // A single letter per file is enough for the last row, so the text goes by which files are
        // there and not by what they hold.
        for (const char* name : c.files)
            ASSERT_TRUE (folder.getChildFile (name).replaceWithText ("x"));
        EXPECT_EQ (SearchCard::missingText (folder), c.missing) << c.folder;
    }
}

// The content with its cards: the search service of the process and an updater on fakes.
struct CardsContent : ContentFixture
{
    TempFolder models;
    std::vector<juce::String> opened;

    void SetUp() override
    {
        // The base creates the content, so it has to run before the services are replaced.
        ContentFixture::SetUp();
        content->services().openUrl = [this] (const juce::String& url) { opened.push_back (url); };
        // The folder named here is not created, hence "The folder is missing." on the card.
        content->services().searchFolder = [this] { return juce::File (models.path).getChildFile ("Search"); };
    }

    // The service fails in a home without a model; the wait is bounded.
    SearchService& failedSearch()
    {
        auto& service = *processor->searchService();
        service.start();
        // Nothing tells the caller that the wait ran out, so a test that depends on the failed
        // state asserts it itself.
        pumpUntil ([&] { return service.getState() == SearchService::failed; });
        return service;
    }
};

TEST_F (CardsContent, TheSearchCardExplainsAFailureAndLooksAgain)
{
    auto& service = failedSearch();
    ASSERT_EQ (service.getState(), SearchService::failed);
    content->openSearchCard();
    auto& card = *probe().searchCard;
    ASSERT_TRUE (card.isVisible());
    EXPECT_EQ (card.title(), "The search model was not found:");
    EXPECT_EQ (card.detail(), juce::File (models.path).getChildFile ("Search").getFullPathName() + "\nThe folder is missing.");
    EXPECT_EQ (card.hint(), "Run the MARLIN installer again, then click Look again.");
    EXPECT_EQ (card.primaryText(), "Look again");
    EXPECT_EQ (card.secondaryText(), "Download page");
    EXPECT_TRUE (card.isFailed());
    // Placed in the graph's top right corner, 12 inside it, at most 300 wide.
    const auto canvas = probe().canvas.getBounds();
    EXPECT_EQ (card.getRight(), canvas.getRight() - 12);
    EXPECT_EQ (card.getY(), canvas.getY() + 12);
    EXPECT_EQ (card.getWidth(), juce::jmin (300, canvas.getWidth() - 24));
    EXPECT_EQ (card.getHeight(), card.preferredHeight (card.getWidth()));

    card.clickSecondary();
    EXPECT_EQ (opened, std::vector<juce::String> { updateDownloadPageUrl() });

    // The click starts a new attempt and the card changes within it, before the service has an
    // answer.
    card.clickPrimary();
    EXPECT_EQ (card.title(), juce::String::fromUTF8 ("Looking for the search model…"));
    EXPECT_TRUE (card.primaryText().isEmpty());
    EXPECT_FALSE (card.isFailed());
    // The editor's tick follows the new attempt to its end.
    pumpUntil ([&] { return service.getState() == SearchService::failed; });
    // Called by hand, so the test need not wait for the editor's own tick.
    content->followSearchCard();
    EXPECT_EQ (card.primaryText(), "Look again");
    card.clickClose();
    EXPECT_FALSE (card.isVisible());
}

TEST_F (CardsContent, OneCardAtATimeAndTheDefaultUpdaterOpensTheDownloadPage)
{
    // No updater source is set yet, so the processor's own updater is asked. It is not ready, and
    // the content opens the page instead of making a card.
    content->openUpdate();
    EXPECT_EQ (probe().updateCard, nullptr);
    EXPECT_FALSE (processor->getUpdater().isReady());
    EXPECT_EQ (opened, std::vector<juce::String> { updateDownloadPageUrl() });

    UpdaterOnFakes fakes;
    // The updater is a local of this test and is gone before TearDown() runs, which is why the
    // content is reset inside the test.
    content->services().updaterSource = [&]() -> Updater& { return *fakes.updater; };
    failedSearch();
    content->openSearchCard();
    content->openUpdate();
    ASSERT_NE (probe().updateCard, nullptr);
    EXPECT_TRUE (probe().updateCard->isVisible());
    EXPECT_FALSE (probe().searchCard->isVisible());
    EXPECT_EQ (fakes.net.fetches, 1); // opening an idle updater checks
    EXPECT_EQ (probe().updateCard->primaryText(), "Download");
    const auto width = probe().updateCard->getWidth();
    EXPECT_EQ (probe().updateCard->getHeight(), probe().updateCard->preferredHeight (width));

    content->openSearchCard();
    EXPECT_FALSE (probe().updateCard->isVisible());
    EXPECT_TRUE (probe().searchCard->isVisible());

    // The menu names the version found, and its item opens the card again.
    ui::settingsmenu::Input in = content->viewMenuInput();
    EXPECT_EQ (in.newerVersion, "1.2.0");
    content->applyViewMenuResult (ui::settingsmenu::updateAvailable);
    EXPECT_TRUE (probe().updateCard->isVisible());
    EXPECT_EQ (fakes.net.fetches, 1); // an answer in hand is not asked again

    // The updater outlives the editor: its later changes reach no card.
    content.reset();
    fakes.net.status = 0;
    fakes.updater->download();
    // Getting here is the check: the download changed the updater's state after its card was
    // destroyed.
    SUCCEED();
}

TEST_F (CardsContent, ANarrowOrShortCanvasLimitsTheCard)
{
    failedSearch();
    content->openSearchCard();
    // The canvas spans 100 to 300 across and is 90 high. With 12 kept free on each side the card
    // gets 200 - 24 = 176 by 90 - 24 = 66, and its right edge is 300 - 12 = 288.
    probe().canvas.setBounds (100, 80, 200, 90);
    content->layoutCards();
    const auto& card = *probe().searchCard;
    EXPECT_EQ (card.getWidth(), 176);
    EXPECT_EQ (card.getHeight(), 66);
    EXPECT_EQ (card.getRight(), 288);
    // 20 - 24 and 10 - 24 are negative, and the card's size stops at zero.
    probe().canvas.setBounds (100, 80, 20, 10);
    content->layoutCards();
    EXPECT_EQ (card.getWidth(), 0);
    EXPECT_EQ (card.getHeight(), 0);
}
} // namespace
} // namespace kt::test
