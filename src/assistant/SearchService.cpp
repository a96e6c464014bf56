/*
 * Builds the sound index and then, on a background thread, adds the embedding vectors that
 * searching by meaning needs. The constructors sort the sounds and fill the word index at once,
 * while start() moves the state to loading and launches run(). From there load() picks a folder,
 * reads the tokenizer, opens the runtime library, creates a session and has embedIndex() fill in
 * the vectors, holding index.mutex throughout. Errors travel back as text, with an empty string
 * for success, and run() turns that into the final state. index.ready is set last, so it is true
 * only once the vectors are in place.
 */
#include "assistant/SearchService.h"
#include "assistant/EmbeddingCache.h"
#include "assistant/TextEmbedding.h"

#include <dlfcn.h>
#include <sys/stat.h>

namespace kt
{
ModelRuntime::~ModelRuntime()
{
    // The release functions live inside the library, so the handles go first and the library is
    // closed last. With no api there can be no handles, and only the close remains.
    if (api != nullptr)
    {
        ort::Api table (api);
        if (memoryInfo != nullptr)
            table.ReleaseMemoryInfo (memoryInfo);
        if (sessionOptions != nullptr)
            table.ReleaseSessionOptions (sessionOptions);
        if (env != nullptr)
            table.ReleaseEnv (env);
    }
    // Closing gives up this handle only. After load() has marked the library RTLD_NODELETE, its
    // code stays mapped.
    library.close();
}

void SearchModel::releaseSession()
{
    // The session must go while its runtime is still open, so call this before replacing or
    // destroying runtime. Setting the pointer to null makes a second call harmless.
    if (session != nullptr && runtime != nullptr && runtime->api != nullptr)
        ort::Api (runtime->api).ReleaseSession (session);
    session = nullptr;
}

SearchModel::~SearchModel()
{
    // The destructor body runs before the members are destroyed, so runtime is still alive here.
    releaseSession();
}

namespace
{
// A failed stat counts as not locked. For a root-owned path, mode 0755 passes, while 0775 fails on
// its group write bit.
bool ownedByRootAndLocked (const juce::File& f)
{
    struct stat st {};
    if (::stat (f.getFullPathName().toRawUTF8(), &st) != 0)
        return false;
    return st.st_uid == 0 && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

int64_t fileTimeMs (const juce::File& f)
{
    if (! f.existsAsFile())
        return 0;
    // Integer division drops the part below a second: 12345 becomes 12000.
    return (f.getLastModificationTime().toMilliseconds() / 1000) * 1000;
}
} // namespace

juce::File userSearchFolder()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory).getChildFile ("MARLIN").getChildFile ("Search");
}

// A machine folder with a model but no library still wins, and load() then reports the model as
// not installed there. The user folder is returned without checking that it exists.
juce::File searchModelFolderIn (const juce::File& machineFolder, const juce::File& userFolder)
{
    // A library in a folder that another user could write would be loaded into the host:
    // the machine-wide folder is only used when root owns it and nobody else can change it.
    if (machineFolder.getChildFile ("model.onnx").existsAsFile() && ownedByRootAndLocked (machineFolder)
        && (! machineFolder.getChildFile ("libonnxruntime.so").exists()
            || ownedByRootAndLocked (machineFolder.getChildFile ("libonnxruntime.so"))))
        return machineFolder;
    return userFolder;
}

juce::File searchModelFolder()
{
    const auto machine = juce::File::getSpecialLocation (juce::File::commonApplicationDataDirectory)
                             .getChildFile ("MARLIN")
                             .getChildFile ("Search");
    return searchModelFolderIn (machine, userSearchFolder());
}

SearchService::SearchService (const std::vector<BankSound>& bankSounds, const juce::String& directionsText,
                              const juce::String& aliasesText, const juce::var& parts)
    : juce::Thread ("MARLIN search")
{
    auto sorted = bankSounds;
    std::sort (sorted.begin(), sorted.end(), [] (const BankSound& a, const BankSound& b)
    {
        const int c = std::strcmp (a.resource.toRawUTF8(), b.resource.toRawUTF8());
        if (c != 0)
            return c < 0;
        // std::sort does not keep the order of equal items, so equal resource names are ordered by
        // text. The stable sort in initialise() then preserves that order, whatever order the
        // sounds arrived in.
        return std::strcmp (a.text.toRawUTF8(), b.text.toRawUTF8()) < 0;
    });
    std::vector<ListedSound> sounds;
    sounds.reserve (sorted.size());
    for (const auto& sound : sorted)
        sounds.push_back (readListedSound (sound.resource, sound.text));
    initialise (std::move (sounds), directionsText, aliasesText, parts);
}

SearchService::SearchService (const std::vector<ListedSound>& sounds, const juce::String& directionsText,
                              const juce::String& aliasesText, const juce::var& parts)
    : juce::Thread ("MARLIN search")
{
    initialise (sounds, directionsText, aliasesText, parts);
}

void SearchService::initialise (std::vector<ListedSound> sounds, const juce::String& directionsText,
                                const juce::String& aliasesText, const juce::var& parts)
{
    // The index lists the sounds in the order of their resource names, whatever order they came in.
    std::stable_sort (sounds.begin(), sounds.end(), [] (const ListedSound& a, const ListedSound& b)
    {
        return std::strcmp (a.resource.toRawUTF8(), b.resource.toRawUTF8()) < 0;
    });
    indexListedSounds (index, sounds, directionsText, aliasesText);

    index.partPhrases.clear();
    // A part gives one phrase for its label and one for each meaning, all under the same name, so
    // a label with two meanings makes three entries. Their vectors stay empty until embedIndex()
    // runs. If parts is not an array, no part phrases are added.
    if (auto* list = parts.getArray())
    {
        for (const auto& part : *list)
        {
            const auto name = part.getProperty ("name", {}).toString();
            index.partPhrases.push_back ({ name, part.getProperty ("label", {}).toString(), true, {} });
            if (auto* meanings = part.getProperty ("meaning", {}).getArray())
                for (const auto& m : *meanings)
                    index.partPhrases.push_back ({ name, m.toString(), true, {} });
        }
    }
}

SearchService::~SearchService()
{
    signalThreadShouldExit();
    // A timeout of -1 waits as long as needed, because the thread uses index and the other
    // members. load() looks at the exit flag only between steps, so a session being created is
    // finished first.
    stopThread (-1);
}

// The atomic exchange lets one caller win when several call at once. A service that is loading or
// ready is left alone and the result is false.
bool SearchService::start()
{
    int expected = notStarted;
    if (state.compare_exchange_strong (expected, loading))
    {
        startThread (juce::Thread::Priority::low);
        return true;
    }
    // A failed exchange overwrites expected with the current state, so it has to be set again
    // before the second attempt.
    expected = failed;
    if (state.compare_exchange_strong (expected, loading))
    {
        // run() sets the failed state just before it returns, so the old thread may still be
        // ending. It has to be gone before startThread() can launch a new one.
        stopThread (-1);
        startThread (juce::Thread::Priority::low);
        return true;
    }
    return false;
}

juce::String SearchService::getStatus() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

void SearchService::run()
{
    const auto error = load();
    {
        // The text is stored before the state changes, so whoever sees failed also finds its
        // reason. A separate lock lets getStatus() answer while load() holds index.mutex.
        const juce::ScopedLock sl (statusLock);
        status = error;
    }
    state.exchange (error.isEmpty() ? readyState : failed);
}

juce::String SearchService::load()
{
    const auto folder = searchModelFolder();
    const juce::ScopedLock indexLock (index.mutex);
    if (threadShouldExit())
        return "Stopped.";

    const auto libraryFile = folder.getChildFile ("libonnxruntime.so");
    const auto modelFile = folder.getChildFile ("model.onnx");
    const auto tokenizerFile = folder.getChildFile ("tokenizer.json");
    if (! libraryFile.existsAsFile() || ! modelFile.existsAsFile() || ! tokenizerFile.existsAsFile())
        return "Search model not installed (" + folder.getFullPathName() + ").";

    auto& model = index.model;
    if (auto error = loadTokenizer (tokenizerFile, model, [this] { return threadShouldExit(); }); error.isNotEmpty())
        return error;

    if (threadShouldExit())
        return "Stopped.";

    // After a failed attempt a session may be left over. Assigning the new runtime destroys the
    // old one and closes its library, so the session must be released before that.
    model.releaseSession();
    model.runtime = std::make_unique<ModelRuntime>();
    auto& runtime = *model.runtime;
    if (! runtime.library.open (libraryFile.getFullPathName()))
        return "Could not load " + libraryFile.getFullPathName() + ".";

    const auto notCompatible = libraryFile.getFullPathName() + " is not a compatible ONNX Runtime (API "
                               + juce::String (static_cast<int> (ort::apiVersion)) + ").";
    auto getBase = reinterpret_cast<ort::GetApiBaseFn> (runtime.library.getFunction ("OrtGetApiBase"));
    if (getBase == nullptr)
        return notCompatible;
    const auto* base = getBase();
    if (base == nullptr || base->GetApi == nullptr)
        return notCompatible;
    runtime.api = base->GetApi (ort::apiVersion);
    if (runtime.api == nullptr)
        return notCompatible;
    // A runtime that has been used stays loaded for the life of the process: its thread pools
    // and per-thread state are torn down at exit, which must not find the code unmapped.
    if (void* pinned = dlopen (libraryFile.getFullPathName().toRawUTF8(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE))
        dlclose (pinned);

    ort::Api api (runtime.api);
    if (auto e = onnxError (runtime, api.CreateEnv (ort::loggingError, "marlin", &runtime.env)); e.isNotEmpty())
        return e;
    // Telemetry, thread count and optimisation level are optional, so their errors are dropped.
    // The calls still go through onnxError() because it releases the returned status.
    onnxError (runtime, api.DisableTelemetryEvents (runtime.env));

    if (threadShouldExit())
        return "Stopped.";
    if (auto e = onnxError (runtime, api.CreateSessionOptions (&runtime.sessionOptions)); e.isNotEmpty())
        return e;
    onnxError (runtime, api.SetIntraOpNumThreads (runtime.sessionOptions, 2));
    onnxError (runtime, api.SetSessionGraphOptimizationLevel (runtime.sessionOptions, ort::enableAll));

    if (auto e = onnxError (runtime, api.CreateSession (runtime.env, modelFile.getFullPathName().toRawUTF8(),
                                                       runtime.sessionOptions, &model.session));
        e.isNotEmpty())
        return e;

    // Reset for a repeated load. Some models want a third input, token_type_ids, and
    // runSearchModel() passes it only when the session lists that name.
    model.usesTokenTypeIds = false;
    OrtAllocator* allocator = nullptr;
    if (onnxError (runtime, api.GetAllocatorWithDefaultOptions (&allocator)).isEmpty() && allocator != nullptr)
    {
        size_t inputCount = 0;
        if (onnxError (runtime, api.SessionGetInputCount (model.session, &inputCount)).isEmpty())
        {
            for (size_t i = 0; i < inputCount; ++i)
            {
                char* name = nullptr;
                if (onnxError (runtime, api.SessionGetInputName (model.session, i, allocator, &name)).isNotEmpty() || name == nullptr)
                    continue;
                if (std::strcmp (name, "token_type_ids") == 0)
                    model.usesTokenTypeIds = true;
                onnxError (runtime, api.AllocatorFree (allocator, name));
            }
        }
        char* outputName = nullptr;
        if (onnxError (runtime, api.SessionGetOutputName (model.session, 0, allocator, &outputName)).isEmpty() && outputName != nullptr)
        {
            // The runtime allocated this name, so it is copied before being handed back to the
            // same allocator.
            runtime.outputName = juce::String::fromUTF8 (outputName);
            onnxError (runtime, api.AllocatorFree (allocator, outputName));
        }
    }

    // runSearchModel() needs this memory description for its input tensors, so it must exist
    // before embedIndex().
    if (auto e = onnxError (runtime, api.CreateCpuMemoryInfo (ort::arenaAllocator, ort::memTypeDefault, &runtime.memoryInfo));
        e.isNotEmpty())
        return e;

    if (threadShouldExit())
        return "Stopped.";
    if (auto e = embedIndex (folder); e.isNotEmpty())
        return e;
    index.ready.store (true);
    return {};
}

juce::String SearchService::embedIndex (const juce::File& folder)
{
    const auto modelFile = folder.getChildFile ("model.onnx");
    const auto cacheFile = embeddingCacheFile (folder, userSearchFolder());
    EmbeddingCache cache;
    cache.read (cacheFile, modelFile.existsAsFile() ? modelFile.getSize() : 0, fileTimeMs (modelFile),
                [this] { return threadShouldExit(); });
    if (threadShouldExit())
        return "Stopped.";

    // Looks in the cache first and runs the model only for texts it lacks. A vector is stored only
    // when the model reported no error.
    auto vectorFor = [this, &cache] (const juce::String& text, juce::String& error) -> std::vector<float>
    {
        if (const auto* stored = cache.find (text))
            return *stored;
        auto v = runSearchModel (index.model, text, error);
        if (error.isEmpty())
            cache.store (text, v);
        return v;
    };

    // Vectors are added in step with index.sounds, so position i in both lists means the same
    // sound. An early return leaves this list shorter, with index.ready still false.
    index.soundEmbeddings.clear();
    for (const auto& sound : index.sounds)
    {
        juce::String error;
        index.soundEmbeddings.push_back (vectorFor (sound.document, error));
        if (error.isNotEmpty())
            return error;
        if (threadShouldExit())
            return "Stopped.";
    }
    for (auto* phrases : { &index.directionPhrases, &index.partPhrases })
    {
        for (auto& p : *phrases)
        {
            juce::String error;
            p.embedding = vectorFor (p.phrase, error);
            if (error.isNotEmpty())
                return error;
            if (threadShouldExit())
                return "Stopped.";
        }
    }
    // Reached only after all texts have their vectors. A run that fails or is stopped returns
    // earlier and writes nothing.
    if (cache.needsWriting())
        cache.write (cacheFile);
    return {};
}

// Only a weak pointer is kept, so the service lives as long as some caller holds it, and the next
// call after that makes a new one. The lock is held during make() so that two callers cannot both
// build one. make() must not call this function, since a SpinLock is not re-entrant.
std::shared_ptr<SearchService> sharedSearchService (const std::function<std::shared_ptr<SearchService>()>& make)
{
    static juce::SpinLock lock;
    static std::weak_ptr<SearchService> weak;
    const juce::SpinLock::ScopedLockType sl (lock);
    if (auto existing = weak.lock())
        return existing;
    auto made = make();
    weak = made;
    return made;
}
} // namespace kt
