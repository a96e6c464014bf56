/*
 * Checks how the processor's state travels to a host's project and back. The helpers build blobs
 * by hand: stateXml writes the XML text, blobOf frames it the way the processor does, and rawBlob
 * frames it with a length of the caller's choosing, so that a test can spoil one layer and leave
 * the others intact. The tests feed these to the processor and look at the playing sound, the
 * notices shown and the blob handed back on the next save. A state that cannot be applied has to
 * come back byte for byte until another sound is loaded. Further tests call from a second thread,
 * where the work depends on the message thread being free to run its queue.
 */
#include "ProcessorTestSupport.h"
#include "plugin/ProductConstants.h"

#include <chrono>
#include <functional>
#include <thread>

namespace kt
{
namespace
{
using test::simplePatch;

// Frames the text as the framework's binary XML: a four-byte magic, a four-byte length, the UTF-8
// text and a closing zero byte. The length counts the text alone, so a text of 100 bytes gives a
// blob of 109.
juce::MemoryBlock blobOf (const juce::String& xmlText)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt ((int) xmlText.getNumBytesAsUTF8());
    out.write (xmlText.toRawUTF8(), xmlText.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream grows its block ahead of what is written. Flushing trims it to the bytes written,
    // which has to happen before the block is returned, as the tests compare whole blobs by size
    // and content.
    out.flush();
    return blob;
}

// A blob with our magic, the given length field and the given bytes after it, as a host may hand back.
juce::MemoryBlock rawBlob (int storedLength, const std::string& text)
{
    juce::MemoryBlock blob;
    juce::MemoryOutputStream out (blob, false);
    out.writeInt (0x21324356);
    out.writeInt (storedLength);
    out.write (text.data(), text.size());
    out.flush();
    return blob;
}

// Attributes and body go in as raw text after the tree has been written out, so a case can hold
// markup a ValueTree would escape or could not produce. With edited="1" as the attributes, the
// result starts with <MarlinState edited="1" patch=. Only the patch is written by default;
// version, made_with and the view flags are absent unless given.
juce::String stateXml (const juce::String& patchText, const juce::String& attributes = {}, const juce::String& body = {})
{
    juce::ValueTree tree ("MarlinState");
    tree.setProperty ("patch", patchText, nullptr);
    auto xml = tree.createXml();
    auto text = xml->toString (juce::XmlElement::TextFormat().singleLine().withoutHeader());
    if (attributes.isNotEmpty())
        text = text.replaceFirstOccurrenceOf ("<MarlinState ", "<MarlinState " + attributes + " ");
    // The tree has no children, so its root is written self-closing, and opening up that ending
    // makes room for the body. The attributes are already in place, and tags inside the body are
    // not rewritten, because it is inserted by this same replacement.
    if (body.isNotEmpty())
        text = text.replace ("/>", ">" + body + "</MarlinState>");
    return text;
}

using ProcessorState = test::ProcessorFixture;

TEST_F (ProcessorState, TheBlobIsBinaryXmlWithThePatchOriginFlagsAndParameters)
{
    // A macro moved by the host is not an edit of the patch: the edited attribute is still
    // expected to be 0 below.
    processor->macroParameter (4)->setValueNotifyingHost (0.5f);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);
    // Nine bytes are the frame alone: magic, length and closing zero. Asserting more than that
    // keeps the subtractions and the reads by offset below within the blob.
    ASSERT_GT (blob.getSize(), 9u);
    const auto* bytes = static_cast<const char*> (blob.getData());
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes), 0x21324356u);
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (bytes + 4), blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto xml = juce::AudioProcessor::getXmlFromBinary (blob.getData(), (int) blob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->hasTagName ("MarlinState"));
    EXPECT_EQ (xml->getIntAttribute ("version"), 1);
    EXPECT_EQ (xml->getStringAttribute ("made_with"), productVersion);
    EXPECT_EQ (xml->getStringAttribute ("patch"), toJsonText (processor->currentPatch().document));
    EXPECT_EQ (xml->getStringAttribute ("bank"), "supersaw_lead");
    EXPECT_EQ (xml->getStringAttribute ("edited"), "0");
    EXPECT_EQ (xml->getStringAttribute ("computerKeys"), "0");
    // Pins the text itself and not just its parsed form: the declaration, the single space after
    // it and the order of the first attributes.
    const auto text = juce::String::fromUTF8 (bytes + 8, (int) blob.getSize() - 9);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <MarlinState version=\"1\" made_with="));
    auto* params = xml->getChildByName ("Parameters");
    ASSERT_NE (params, nullptr);
    EXPECT_EQ (params->getNumChildElements(), 8);
}

TEST_F (ProcessorState, ARoundTripRestoresPatchOriginEditedFlagViewAndMacros)
{
    juce::String message;
    // Installing a patch this way changes the sound but keeps its origin, so the restored
    // processor should report the old bank name together with the edited flag.
    ASSERT_TRUE (processor->applyPatchVar (juce::JSON::parse (simplePatch ("Saved Sound")), message));
    processor->viewSettings().setShowPiano (false);
    processor->viewSettings().setHideModulationCables (true);
    processor->macroParameter (6)->setValueNotifyingHost (0.3f);
    juce::MemoryBlock blob;
    processor->getStateInformation (blob);

    // Declared before the second processor, so it is destroyed after it.
    test::TempHome otherHome;
    MarlinProcessor restored;
    restored.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (restored.currentPatch().patch.name, "Saved Sound");
    EXPECT_EQ (restored.patchOrigin().bank, "supersaw_lead");
    EXPECT_TRUE (restored.isEdited());
    EXPECT_FALSE (restored.viewSettings().showPiano());
    EXPECT_TRUE (restored.viewSettings().hideModulationCables());
    EXPECT_FLOAT_EQ (restored.macroParameter (6)->getValue(), 0.3f);
    EXPECT_FLOAT_EQ (restored.macroParameter (0)->getValue(), 0.25f) << "the project's values, not the patch's";

    // Saving again right after the restore must give the same bytes, which catches anything
    // dropped, added or reordered on the way, including what the checks above do not name.
    juce::MemoryBlock again;
    restored.getStateInformation (again);
    EXPECT_EQ (again, blob);
}

// A blob that is ours (by its magic) but too short, not plain UTF-8 XML of the forms we write,
// or failing the guard, the XML or the root test is not applied; it is kept as it came, so that
// the project's next save does not replace it.
TEST_F (ProcessorState, UnsafeOrForeignBlobsAreNotAppliedButKept)
{
    // 130 pairs make 260 start and end tags, all directly below the root, so this text tests the
    // number of tags and not their depth.
    juce::String many;
    for (int i = 0; i < 130; ++i)
        many << "<a></a>";
    // 33 opening tags of three characters come first, so substring (0, 99) in the table below
    // takes exactly the opening tags and leaves them unclosed.
    juce::String deep;
    for (int i = 0; i < 33; ++i)
        deep << "<a>";
    for (int i = 0; i < 33; ++i)
        deep << "</a>";
    // With the root this makes 32 levels, which are still accepted; the text above reaches 34 and
    // is refused.
    juce::String deepEnough;
    for (int i = 0; i < 31; ++i)
        deepEnough << "<a>";
    for (int i = 0; i < 31; ++i)
        deepEnough << "</a>";

    struct Case
    {
        const char* what;
        juce::MemoryBlock blob;
        // Whether the blob's patch becomes the playing sound. In each row exactly one of applied
        // and kept is true: a state is either taken over or held for the next save.
        bool applied;
        bool kept;
    };
    const auto patch = simplePatch ("Restored");
    // The rows differ in which layer is wrong. Markup inside a comment or CDATA is plain text and
    // must not count as nesting. Of the raw rows, the cut-off character reference claims 20 bytes
    // but holds 16, while the one counting the zero byte claims one more than its text and has
    // that byte, so it is accepted. Two root names are read, MarlinState and KestrelState.
    const Case cases[] = {
        { "plain", blobOf (stateXml (patch)), true, false },
        { "31 levels below the root", blobOf (stateXml (patch, {}, deepEnough)), true, false },
        { "deep tags inside a comment", blobOf (stateXml (patch, {}, "<!--" + deep.substring (0, 99) + "-->")), true, false },
        { "deep tags inside CDATA", blobOf (stateXml (patch, {}, "<![CDATA[" + deep.substring (0, 99) + "]]>")), true, false },
        { "257 tags", blobOf (stateXml (patch, {}, many)), false, true },
        { "nesting 33 deep", blobOf (stateXml (patch, {}, deep)), false, true },
        { "lower-case doctype", blobOf ("<!doctype x>" + stateXml (patch)), false, true },
        { "entity", blobOf (stateXml (patch, {}, "<!ENTITY x \"y\">")), false, true },
        { "other root", blobOf (stateXml (patch).replace ("MarlinState", "OtherState")), false, true },
        { "earlier product", blobOf (stateXml (patch).replace ("MarlinState", "KestrelState")), true, false },
        { "broken xml", blobOf ("<MarlinState patch=\"x\""), false, true },
        { "declaration first", blobOf ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + stateXml (patch)), true, false },
        { "text beyond ASCII", blobOf (stateXml (patch, juce::String::fromUTF8 ("note=\"Caf\xc3\xa9 \xe2\x99\xaa\""))), true, false },
        { "processing instruction before text", rawBlob (13, "<a><?x?>b</a>"), false, true },
        { "processing instruction in a state", blobOf (stateXml (patch, {}, "<?x?>text")), false, true },
        { "byte that is not UTF-8", rawBlob (4, "<a>\xff"), false, true },
        { "unknown entity", blobOf (stateXml (patch, {}, "&nbsp;")), false, true },
        { "character reference cut off", rawBlob (20, "<MarlinState>&#x"), false, true },
        { "length counting the zero byte", rawBlob ((int) stateXml (patch).getNumBytesAsUTF8() + 1, stateXml (patch).toStdString() + std::string (1, '\0')), true, false },
        { "only the magic", juce::MemoryBlock ("VC2!", 4), false, true },
        { "magic and a zero length", rawBlob (0, ""), false, true },
        { "negative length", rawBlob (-5, "<MarlinState/>"), false, true },
        { "empty text", blobOf (""), false, true },
    };
    for (const auto& c : cases)
    {
        // The rows share one processor. Starting from a new patch makes sure that the name
        // Restored can only come from this row's blob.
        ASSERT_TRUE (processor->newPatch());
        processor->applyState (c.blob.getData(), (int) c.blob.getSize());
        EXPECT_EQ (processor->currentPatch().patch.name == "Restored", c.applied) << c.what;
        // Compared as text: the framework's comparison of two empty blocks hands null to memcmp.
        EXPECT_EQ (processor->stateBlob().kept().toBase64Encoding(), (c.kept ? c.blob : juce::MemoryBlock()).toBase64Encoding()) << c.what;
        // An applied state is written afresh on saving, with attributes the hand-made blob lacks,
        // so there the bytes must differ; equal bytes mean that the kept blob was returned.
        juce::MemoryBlock returned;
        processor->getStateInformation (returned);
        EXPECT_EQ (returned == c.blob, c.kept) << c.what << ": handed back as it came";
        if (c.kept)
        {
            // The newest notice is the last one. On an empty list the index is out of range and a
            // StringArray gives an empty string, so a missing notice fails the comparison and does
            // not crash.
            EXPECT_EQ (processor->patchNotices()[processor->patchNotices().size() - 1],
                       "This sound of the project could not be read. The project keeps it as it is until you load "
                       "another sound: what you change here is not saved in the project.")
                << c.what;
        }
    }
    // The text stays a readable state and only the first byte of the magic changes, so the magic
    // alone decides. Unlike the rows above, such a blob is not kept either, since it belongs to
    // something else.
    juce::MemoryBlock wrongMagic = blobOf (stateXml (patch));
    static_cast<char*> (wrongMagic.getData())[0] = 'X';
    ASSERT_TRUE (processor->newPatch());
    processor->applyState (wrongMagic.getData(), (int) wrongMagic.getSize());
    EXPECT_EQ (processor->currentPatch().patch.name, "New patch");
    EXPECT_TRUE (processor->stateBlob().kept().isEmpty()) << "not a state of this instrument";
}

TEST_F (ProcessorState, MissingViewFlagsTakeTheirDefaults)
{
    const auto bare = blobOf (stateXml (simplePatch ("Bare")));
    // The four flags are set against the defaults expected below. A restore that merely skipped
    // absent attributes would leave them as they are here and fail.
    processor->viewSettings().setShowPiano (false);
    processor->viewSettings().setComputerKeys (true);
    processor->viewSettings().setShowModules (false);
    processor->viewSettings().setHideModulationCables (true);
    processor->applyState (bare.getData(), (int) bare.getSize());
    EXPECT_TRUE (processor->viewSettings().showPiano());
    EXPECT_FALSE (processor->viewSettings().computerKeys()) << "hidden in a plug-in host";
    EXPECT_TRUE (processor->viewSettings().showLeftPanel());
    EXPECT_TRUE (processor->viewSettings().showModules());
    EXPECT_FALSE (processor->viewSettings().hideModulationCables());
    EXPECT_FALSE (processor->isEdited());

    // The opposite direction: each attribute given here differs from what the bare state has just
    // left, so the values can only come from the blob.
    const auto stored = blobOf (stateXml (simplePatch ("Stored"), "computerKeys=\"1\" showLeftPanel=\"0\" edited=\"1\""));
    processor->applyState (stored.getData(), (int) stored.getSize());
    EXPECT_TRUE (processor->viewSettings().computerKeys());
    EXPECT_FALSE (processor->viewSettings().showLeftPanel());
    EXPECT_TRUE (processor->isEdited());
}

TEST_F (ProcessorState, AnUnplayableBlobIsKeptVerbatimWithItsReason)
{
    struct Case
    {
        const char* madeWith;
        // The first sentence of the notice; the tail below is the same for each row.
        const char* reason;
    };
    const Case cases[] = {
        { "2.0", "This sound was made with MARLIN 2.0: update MARLIN to play it." },
        { "1.0.1.5", "This sound was made with MARLIN 1.0.1.5: update MARLIN to play it." },
        { "1.0.0", "This sound of the project could not be read." },
        { "1.0.1", "This sound of the project could not be read." },
        { "2.0b", "This sound of the project could not be read." },
        { "", "This sound of the project could not be read." },
    };
    const juce::String tail = " The project keeps it as it is until you load another sound: what you change here is not saved in the project.";
    for (const auto& c : cases)
    {
        ASSERT_TRUE (processor->loadSoundByName ("warm_pad"));
        const auto attributes = juce::String ("made_with=\"") + c.madeWith + "\"";
        // The patch text is valid JSON, but its modules are a number and not a list, so the XML is
        // read and the patch is what fails. Parameter ids count from 1 and macroParameter from 0,
        // so macro2 is read back as index 1.
        const auto blob = blobOf (stateXml ("{\"modules\": 5}", attributes,
                                            "<Parameters><PARAM id=\"macro2\" value=\"0.625\"/></Parameters>"));
        processor->setStateInformation (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor->currentPatch().patch.name, "Warm Pad") << "the playing sound stays";
        ASSERT_FALSE (processor->patchNotices().isEmpty());
        EXPECT_EQ (processor->patchNotices()[processor->patchNotices().size() - 1], c.reason + tail) << c.madeWith;
        EXPECT_EQ (processor->stateBlob().keptNotice(), c.reason + tail);
        EXPECT_FLOAT_EQ (processor->macroParameter (1)->getValue(), 0.625f) << "macros come from the project anyway";

        juce::MemoryBlock returned;
        processor->getStateInformation (returned);
        EXPECT_EQ (returned, blob) << "handed back byte for byte";

        // An install keeps the notice first; a new sound gives the kept state up.
        juce::String message;
        ASSERT_TRUE (processor->applyPatchVar (juce::JSON::parse (simplePatch ("Edit")), message));
        EXPECT_EQ (processor->patchNotices()[0], c.reason + tail);
        ASSERT_TRUE (processor->loadSoundByName ("supersaw_lead"));
        EXPECT_TRUE (processor->stateBlob().kept().isEmpty());
        // With the kept state given up, saving describes the playing sound again.
        processor->getStateInformation (returned);
        EXPECT_NE (returned, blob);
    }
}

TEST_F (ProcessorState, FileOriginsMustBeAbsolute)
{
    struct Case
    {
        juce::String stored;
        juce::String expected;
    };
    // An absolute path is taken as stored, a leading tilde becomes the home folder, which is the
    // fixture's temporary one here, and a relative path is dropped, since its meaning would depend
    // on the working directory.
    const Case cases[] = {
        { "/tmp/a.json", "/tmp/a.json" },
        { "~/Sounds/b.json", home.folder.getFullPathName() + "/Sounds/b.json" },
        { "Sounds/c.json", "" },
    };
    for (const auto& c : cases)
    {
        const auto blob = blobOf (stateXml (simplePatch ("F"), "file=\"" + c.stored + "\""));
        processor->applyState (blob.getData(), (int) blob.getSize());
        EXPECT_EQ (processor->patchOrigin().file, c.expected) << c.stored;
    }
}

// The parameter tree of a state blob, macro i at base + i / 20.
juce::String parametersXml (float base)
{
    juce::String xml ("<Parameters>");
    // Base 0.1 gives macro1 0.1 up to macro8 0.45, and base 0.55 gives 0.55 up to 0.9. The two
    // ranges do not overlap and stay within 0 to 1, so a macro left over from the other blob
    // cannot pass for the right one.
    for (int i = 0; i < 8; ++i)
        xml << "<PARAM id=\"macro" << (i + 1) << "\" value=\"" << juce::String (base + (float) i / 20.0f) << "\"/>";
    return xml + "</Parameters>";
}

TEST_F (ProcessorState, HostThreadCallsMeetTheMessageThread)
{
    // A host restores on a thread of its own and reads back at once what it restored.
    const float bases[] = { 0.1f, 0.55f };
    const juce::MemoryBlock blobs[] = {
        blobOf (stateXml (simplePatch ("First"), {}, parametersXml (bases[0]))),
        blobOf (stateXml (simplePatch ("Second"), {}, parametersXml (bases[1]))),
    };
    // What the host thread reads straight after a restore. It is recorded there and checked later
    // on the message thread.
    struct Seen
    {
        juce::String playing;
        std::array<float, 8> macros {};
    };
    std::vector<Seen> seen;
    juce::MemoryBlock saved;
    test::HostReports reports (*processor);
    // Taken before the restores, so the check below counts only these. A restore applied at once
    // and then again from the message queue would raise the count by more than two.
    const int loads = processor->loadCount();
    test::onHostThread ([&]
    {
        // The reads follow each restore with no wait in between, so setStateInformation must not
        // return to the host before patch and macros are in place, as long as the message thread
        // is free.
        for (const auto& blob : blobs)
        {
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
            Seen now;
            for (size_t i = 0; i < 8; ++i)
                now.macros[i] = processor->macroParameter (i)->getValue();
            now.playing = processor->currentPatch().patch.name;
            seen.push_back (now);
        }
        processor->getStateInformation (saved);
    });
    ASSERT_EQ (seen.size(), 2u);
    for (size_t b = 0; b < 2; ++b)
    {
        EXPECT_EQ (seen[b].playing, b == 0 ? "First" : "Second");
        for (size_t i = 0; i < 8; ++i)
            EXPECT_NEAR (seen[b].macros[i], bases[b] + (float) i / 20.0f, 1e-6f) << b << " " << i;
    }
    EXPECT_EQ (processor->loadCount(), loads + 2) << "each restore applied once";
    EXPECT_EQ (reports.onOtherThreads, 0) << "the host is not called back from its own thread";
    const auto savedXml = juce::AudioProcessor::getXmlFromBinary (saved.getData(), (int) saved.getSize());
    ASSERT_NE (savedXml, nullptr);
    EXPECT_TRUE (savedXml->getStringAttribute ("patch").contains ("Second"));
    // Child 7 is macro8 and the last blob restored was the second, so the value is 0.55 + 0.35.
    // The comparison is between texts, which is why the expected number comes from the same float
    // sum and conversion as in parametersXml.
    EXPECT_EQ (savedXml->getChildByName ("Parameters")->getChildElement (7)->getStringAttribute ("value"),
               juce::String (bases[1] + 7.0f / 20.0f));

    // Another thread asking for the state gets a snapshot built on the message thread.
    juce::MemoryBlock seenBlob;
    juce::String message;
    ASSERT_TRUE (processor->applyPatchVar (juce::JSON::parse (simplePatch ("Third")), message));
    test::onHostThread ([&] { processor->getStateInformation (seenBlob); });
    const auto xml = juce::AudioProcessor::getXmlFromBinary (seenBlob.getData(), (int) seenBlob.getSize());
    ASSERT_NE (xml, nullptr);
    EXPECT_TRUE (xml->getStringAttribute ("patch").contains ("Third"));

    // A live edit has not refreshed the snapshot yet: the host thread's request builds a new one.
    processor->setParameterValue ({ 0, 0, 1 }, processor->currentPatch().patch.modules[1].desc->paramIndex ("release"), 777.0f);
    // The precondition of this step: the snapshot must be older than the live edit, or the request
    // below could pass by returning a snapshot that already holds the new value.
    ASSERT_NE (processor->stateBlob().snapshotChangeCount(), processor->liveEditCount());
    test::onHostThread ([&] { processor->getStateInformation (seenBlob); });
    const auto fresh = juce::AudioProcessor::getXmlFromBinary (seenBlob.getData(), (int) seenBlob.getSize());
    ASSERT_NE (fresh, nullptr);
    EXPECT_TRUE (fresh->getStringAttribute ("patch").contains ("777")) << fresh->getStringAttribute ("patch");
}

// The message thread may be inside a call to the host that waits for the host's own thread (a
// host's restartComponent, which the framework calls from the message thread, while the host's
// main thread sets a program or a state). The host thread's call then returns without holding the
// message thread still, and the work is done once the message thread is free again.
TEST_F (ProcessorState, AHostCallReturnsWhileTheMessageThreadWaitsForTheHost)
{
    // The next program, wrapping from the last to the first. It differs from the current one only
    // if there are at least two; with one, the assertion that the call is not yet applied stops
    // the test.
    const int program = (processor->getCurrentProgram() + 1) % processor->getNumPrograms();
    const auto blob = blobOf (stateXml (simplePatch ("From the project")));
    struct Case
    {
        const char* what;
        // Runs on the host's thread, while applied is asked on the message thread. Both capture
        // locals of this test by reference, so the table must not outlive them.
        std::function<void()> call;
        std::function<bool()> applied;
    };
    const Case cases[] = {
        { "a program", [&] { processor->setCurrentProgram (program); }, [&] { return processor->getCurrentProgram() == program; } },
        { "a state", [&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); },
          [&] { return processor->currentPatch().patch.name == "From the project"; } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Proves that a later success is the call's doing. It also stands before the thread is
        // started because a failed ASSERT returns from the test, and destroying a thread that was
        // not joined ends the process. Between start and join there must be no ASSERT.
        ASSERT_FALSE (c.applied());
        std::atomic<bool> returned { false };
        std::thread host ([&]
        {
            c.call();
            returned = true;
        });
        // This, the message thread, waits for the host thread without running its loop; a bound
        // keeps a hang from stopping the suite.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds (20);
        // Sleeping without pumping is the point: queued messages stay unhandled, as they do while
        // a host blocks this thread.
        while (! returned && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        // Copied before any message is pumped. The loop below ends only when the call has
        // returned, so after it the flag itself would no longer tell whether the call had needed
        // the message thread.
        const bool returnedWhileWaiting = returned;
        // If the bound ran out, the call may be waiting for this thread. Pumping lets it finish,
        // so that join does not hang and the failure is reported.
        while (! returned)
            test::pumpMessages (2);
        host.join();
        EXPECT_TRUE (returnedWhileWaiting) << "the host's call waited for the message thread";
        // The call may have returned with its work still queued, so the queue has to run before
        // the result is checked.
        test::pumpMessages (50);
        EXPECT_TRUE (c.applied()) << "the work is done once the message thread is free";
    }
}

TEST_F (ProcessorState, AProjectStateThisVersionCannotReadSurvivesAHostRoundTrip)
{
    juce::String many;
    for (int i = 0; i < 300; ++i)
        many << "<a/>";
    // Two ways to be unreadable: a patch that cannot be loaded, marked with a later version, and a
    // good patch in a text with more tags than the guard lets through.
    const juce::MemoryBlock unreadable[] = {
        blobOf (stateXml ("{\"modules\": 5}", "made_with=\"2.0\"")),
        blobOf (stateXml (simplePatch ("Too many tags"), {}, many)),
    };
    for (const auto& blob : unreadable)
    {
        ASSERT_TRUE (processor->loadSoundByName ("warm_pad"));
        test::onHostThread ([&] { processor->setStateInformation (blob.getData(), (int) blob.getSize()); });
        EXPECT_EQ (processor->currentPatch().patch.name, "Warm Pad");
        EXPECT_FALSE (processor->stateBlob().keptNotice().isEmpty());

        // Edits meanwhile are not saved in the project: the host gets the blob back unchanged.
        juce::String message;
        ASSERT_TRUE (processor->applyPatchVar (juce::JSON::parse (simplePatch ("Edited here")), message));
        // Written by the saving thread and read by this one, hence atomic. The block itself is
        // compared only after join, when nothing writes to it any more.
        std::atomic<bool> done { false };
        juce::MemoryBlock seen;
        std::thread saver ([&]
        {
            processor->getStateInformation (seen);
            done = true;
        });
        // Pumps until the save has returned, because a request from another thread may need the
        // message thread to answer it. There is no time limit here.
        while (! done)
            test::pumpMessages (5);
        saver.join();
        EXPECT_EQ (seen, blob);
    }
}
} // namespace
} // namespace kt

namespace kt
{
namespace
{
// A sample file whose header would crash the framework's reader reaches the importer through a
// patch and through a project's state: both load the sound, say why the module is silent, and play.
TEST_F (ProcessorState, ASampleFileNoDecoderMayReadIsRefusedThroughPatchAndState)
{
    prepare();
    const auto path = juce::File (MARLIN_TEST_DATA_DIR).getChildFile ("audio/zero_bits_no_sound.aiff").getFullPathName();
    // The sample module is added beside the oscillator, not in its place, so the patch still has a
    // source that can play. The replacement matches the exact text simplePatch writes for osc1.
    const auto patch = simplePatch ("With sample").replace ("{\"id\": \"osc1\", \"type\": \"osc\", \"params\": {\"wave\": \"saw\"}}",
                                                              "{\"id\": \"osc1\", \"type\": \"osc\", \"params\": {\"wave\": \"saw\"}}, "
                                                              "{\"id\": \"smp\", \"type\": \"sample\", \"file\": \"" + path + "\"}");
    // If the wording of simplePatch changes, the replacement does nothing and the patch loads
    // without a sample. This stops the test at that cause.
    ASSERT_TRUE (patch.contains ("\"smp\""));
    for (const bool throughState : { false, true })
    {
        // Both passes expect the same name, so the sound of the first pass must be gone before the
        // second.
        ASSERT_TRUE (processor->newPatch());
        if (throughState)
        {
            const auto blob = blobOf (stateXml (patch));
            processor->setStateInformation (blob.getData(), (int) blob.getSize());
        }
        else
        {
            juce::String message;
            ASSERT_TRUE (processor->applyPatchVar (juce::JSON::parse (patch), message)) << message;
        }
        EXPECT_EQ (processor->currentPatch().patch.name, "With sample") << throughState;
        EXPECT_TRUE (processor->patchWarnings().joinIntoString ("\n").contains ("Module smp cannot play zero_bits_no_sound.aiff: The file stores 0 bits per sample"))
            << processor->patchWarnings().joinIntoString ("\n");
        // A note at the start of the block makes the patch play with the refused sample in it. The
        // check is that the result is a finite number; it says nothing about loudness.
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, 0.8f), 0);
        EXPECT_TRUE (std::isfinite (run (midi)));
    }
}
} // namespace
} // namespace kt
