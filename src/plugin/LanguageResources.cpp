/*
 * Serves vocabulary texts from a group of sealed resources: each request finds the file name,
 * deciphers the resource, passes the text to the caller's function and wipes it.
 */
#include "plugin/LanguageResources.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"
#include "plugin/crypto/ChaCha20.h"

namespace kt
{
namespace
{
// Copies of a juce::String share one buffer, so this overwrites the characters under any copy
// still held; a user of the text must keep parsed data, not the string.
void wipeText (juce::String& text)
{
    if (text.isEmpty())
        return;
    cryptoWipe (const_cast<char*> (text.toRawUTF8()), text.getNumBytesAsUTF8());
    text = {};
}
} // namespace

commands::LanguageSource sealedLanguageSource (SealedResourceGroup group)
{
    return [group] (const juce::String& resourceName, const commands::LanguageTextUser& use) {
        juce::String text;
        for (int i = 0; i < group.count && group.data != nullptr; ++i)
            if (resourceName == juce::String::fromUTF8 (group.fileNames[i]))
            {
                int size = 0;
                const char* data = group.data (group.identifiers[i], size);
                text = openProtectedResource (data, size);
                break;
            }
        // Called even when no name matched, with an empty text.
        use (text);
        wipeText (text);
    };
}

void installSealedLanguageSource()
{
    commands::installLanguageSource (sealedLanguageSource ({ CommandsData::namedResourceList, CommandsData::originalFilenames,
                                                             CommandsData::namedResourceListSize,
                                                             CommandsData::getNamedResource }));
}
} // namespace kt
