#include "plugin/HostThreadWork.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/ProductConstants.h"
#include "plugin/StateText.h"

#include <cstring>

namespace kt
{
namespace
{
constexpr juce::uint32 stateMagic = 0x21324356;

bool startsWithWord (const char* text, int length, int at, const char* word)
{
    const int wordLength = (int) std::strlen (word);
    if (at + wordLength > length)
        return false;
    for (int i = 0; i < wordLength; ++i)
    {
        char c = text[at + i];
        if (c >= 'a' && c <= 'z')
            c = (char) (c - 'a' + 'A');
        if (c != word[i])
            return false;
    }
    return true;
}

bool startsWithExactly (const char* text, int length, int at, const char* word)
{
    const int wordLength = (int) std::strlen (word);
    return at + wordLength <= length && std::memcmp (text + at, word, (size_t) wordLength) == 0;
}

// Refuses XML that is too large, too deep or declares a document type, before any parsing.
bool passesGuardScan (const char* text, int length)
{
    int opens = 0;
    for (int i = 0; i < length; ++i)
    {
        if (text[i] != '<')
            continue;
        if (++opens > 256)
            return false;
        if (startsWithWord (text, length, i + 1, "!DOCTYPE") || startsWithWord (text, length, i + 1, "!ENTITY"))
            return false;
    }

    int depth = 0;
    int i = 0;
    while (i < length)
    {
        if (text[i] != '<')
        {
            ++i;
            continue;
        }
        if (startsWithExactly (text, length, i, "<!--"))
        {
            i += 4;
            while (i < length && ! startsWithExactly (text, length, i, "-->"))
                ++i;
            i += 3;
            continue;
        }
        if (startsWithExactly (text, length, i, "<![CDATA["))
        {
            i += 9;
            while (i < length && ! startsWithExactly (text, length, i, "]]>"))
                ++i;
            i += 3;
            continue;
        }
        if (i + 1 < length && (text[i + 1] == '?' || text[i + 1] == '!'))
        {
            if (startsWithWord (text, length, i + 1, "!DOCTYPE"))
                return false;
            while (i < length && text[i] != '>')
                ++i;
            ++i;
            continue;
        }
        if (i + 1 < length && text[i + 1] == '/')
        {
            depth = juce::jmax (0, depth - 1);
            while (i < length && text[i] != '>')
                ++i;
            ++i;
            continue;
        }

        // An opening or self-closing tag: find its end, skipping quoted text.
        int j = i + 1;
        char quote = 0;
        bool selfClosing = false;
        while (j < length)
        {
            const char c = text[j];
            if (quote != 0)
            {
                if (c == quote)
                    quote = 0;
            }
            else if (c == '"' || c == '\'')
            {
                quote = c;
            }
            else if (c == '>')
            {
                selfClosing = text[j - 1] == '/';
                break;
            }
            ++j;
        }
        if (! selfClosing && ++depth > 32)
            return false;
        i = j + 1;
    }
    return true;
}

// Splits a version text at its dots and compares it with ours: true when ours is older.
bool isNewerThanOurs (const juce::String& madeWith)
{
    if (madeWith.isEmpty() || ! madeWith.containsOnly ("0123456789."))
        return false;
    juce::StringArray theirs, ours;
    theirs.addTokens (madeWith, ".", "");
    ours.addTokens (productVersion, ".", "");
    const int parts = juce::jmax (theirs.size(), ours.size());
    for (int i = 0; i < parts; ++i)
    {
        const auto a = i < ours.size() ? ours[i].getLargeIntValue() : 0;
        const auto b = i < theirs.size() ? theirs[i].getLargeIntValue() : 0;
        if (a != b)
            return a < b;
    }
    return false;
}
} // namespace

void MarlinProcessor::buildState (juce::MemoryBlock& destination)
{
    juce::ValueTree tree ("MarlinState");
    tree.setProperty ("version", 1, nullptr);
    tree.setProperty ("made_with", productVersion, nullptr);
    tree.setProperty ("patch", toJsonText (session.current().document), nullptr);
    tree.setProperty ("resource", session.origin().resource, nullptr);
    tree.setProperty ("bank", session.origin().bank, nullptr);
    tree.setProperty ("file", session.origin().file, nullptr);
    tree.setProperty ("edited", session.isEdited(), nullptr);
    view.writeTo (tree);
    tree.appendChild (parameters.copyState(), nullptr);

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return;
    copyXmlToBinary (*xml, destination);
}

void MarlinProcessor::refreshStateSnapshot()
{
    juce::MemoryBlock fresh;
    buildState (fresh);
    blob.storeSnapshot (fresh, session.liveEdits());
}

void MarlinProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    if (blob.copyKept (destination))
        return;

    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    if (mm == nullptr || mm->currentThreadHasLockedMessageManager())
    {
        buildState (destination);
        return;
    }

    blob.expectSnapshot();
    juce::MessageManager::callAsync ([token = alive, this]
    {
        if (token->load())
            refreshStateSnapshot();
    });
    blob.waitForSnapshot (100);
    destination = blob.snapshot();
}

// Any thread: the host reads the macro values and the program back as soon as this returns, so
// the state is applied by then (see HostThreadWork), unless the message thread could not be held
// still in time; a copy is then applied once the message thread is free.
void MarlinProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const HostThreadWork work;
    if (! work.isHeld())
    {
        if (data == nullptr || sizeInBytes <= 0)
            return;
        juce::MessageManager::callAsync ([token = alive, this, copy = juce::MemoryBlock (data, (size_t) sizeInBytes)]
        {
            if (token->load())
                setStateInformation (copy.getData(), (int) copy.getSize());
        });
        return;
    }
    // The project's macro values replace whatever a program load set just before (a host may
    // choose the project's program first): the blocks have nothing left to report, and a host
    // told the program's values is told the project's.
    const bool hostHeardProgram = macroReport.cancel();
    applyState (data, sizeInBytes);
    if (hostHeardProgram)
        tellHostThread();
}

void MarlinProcessor::applyState (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 4)
        return;
    const auto* bytes = static_cast<const char*> (data);
    if (juce::ByteOrder::littleEndianInt (bytes) != stateMagic)
        return;

    // From here on the blob is ours but may not be readable: it is kept as it came rather than
    // dropped, so that the next save of the project does not replace it with the sound playing here.
    // That holds for a blob too short to hold any text, too.
    const int stored = sizeInBytes >= 8 ? (int) juce::ByteOrder::littleEndianInt (bytes + 4) : 0;
    const int n = juce::jmin (sizeInBytes - 8, stored);
    const char* text = n > 0 ? bytes + 8 : nullptr;
    if (n <= 0 || ! isReadableStateText (text, n) || ! passesGuardScan (text, n))
    {
        keepUnreadableState (data, sizeInBytes, {});
        return;
    }

    const auto xml = parseStateText (text, n);
    const auto tree = xml != nullptr ? juce::ValueTree::fromXml (*xml) : juce::ValueTree();
    if (! tree.hasType ("MarlinState") && ! tree.hasType ("KestrelState"))
    {
        keepUnreadableState (data, sizeInBytes, {});
        return;
    }

    PatchOrigin from;
    from.resource = tree.getProperty ("resource").toString();
    from.bank = tree.getProperty ("bank").toString();
    const auto file = tree.getProperty ("file").toString();
    if (file.startsWithChar ('/'))
        from.file = file;
    else if (file.startsWithChar ('~'))
        from.file = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getFullPathName() + file.substring (1);

    view.readFrom (tree);

    if (loadPatchText (tree.getProperty ("patch").toString(), from, false))
    {
        session.setEdited (tree.getProperty ("edited", false));
    }
    else
    {
        keepUnreadableState (data, sizeInBytes, tree.getProperty ("made_with").toString());
    }

    const auto params = tree.getChildWithName (parameters.state.getType());
    if (params.isValid())
    {
        parameters.replaceState (params);
        // A host reading the state back right away, from its own thread, gets these values.
        refreshStateSnapshot();
    }
}

void MarlinProcessor::keepUnreadableState (const void* data, int sizeInBytes, const juce::String& madeWith)
{
    blob.keep (data, sizeInBytes);
    const juce::String reason = isNewerThanOurs (madeWith)
                                    ? "This sound was made with MARLIN " + madeWith + ": update MARLIN to play it."
                                    : juce::String ("This sound of the project could not be read.");
    const auto notice = reason + " The project keeps it as it is until you load another sound: what you change here is not saved in the project.";
    const auto previous = blob.replaceKeptNotice (notice);
    if (previous.isNotEmpty())
        session.removeNotice (previous);
    session.addNotice (notice);
    refreshStateSnapshot();
    sendChangeMessage();
}
} // namespace kt
