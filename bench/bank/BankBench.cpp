#include "plugin/BankSearch.h"
#include "plugin/FactoryBank.h"
#include "plugin/MarlinProcessor.h"
#include "plugin/ProtectedResource.h"
#include "plugin/ResourceGroups.h"

#include <benchmark/benchmark.h>

// What the factory bank costs a process and each instance: making the sealed bank (from its
// catalogue, and with every sound read), the program list and the search index built from it,
// and a whole new instance. The "deciphers"
// counter is the sealed-bank resources deciphered per iteration. Run with HOME pointing at an
// empty folder (main does that) so that no user patch folder is scanned.
namespace
{
using namespace kt;

std::vector<FactoryBank::SealedResource> sealedTable()
{
    std::vector<FactoryBank::SealedResource> list;
    for (int i = 0; i < BankData::namedResourceListSize; ++i)
    {
        FactoryBank::SealedResource r;
        r.fileName = juce::String::fromUTF8 (BankData::originalFilenames[i]);
        r.data = BankData::getNamedResource (BankData::namedResourceList[i], r.size);
        if (r.data != nullptr)
            list.push_back (r);
    }
    return list;
}

void countDeciphers (benchmark::State& state, int before)
{
    state.counters["deciphers"] = double (FactoryBank::sealedDecipherCount() - before) / double (state.iterations());
}

// Making the sealed bank, as the process does once: the catalogue is all it deciphers; with
// `every`, each sound's text is read too, as the program list once needed.
void readSealedBank (benchmark::State& state, bool every)
{
    const auto table = sealedTable();
    int deciphers = 0;
    for (auto _ : state)
    {
        FactoryBank bank (table, [&deciphers] (const FactoryBank::SealedResource& r)
        {
            ++deciphers;
            return openProtectedResource (r.data, r.size);
        });
        if (every)
            for (const auto& sound : bank.sounds())
                benchmark::DoNotOptimize (bank.listing (sound).listed);
        benchmark::DoNotOptimize (bank.sounds().data());
    }
    state.counters["deciphers"] = double (deciphers) / double (state.iterations());
}

void Bank_ReadSealedBank (benchmark::State& state)
{
    readSealedBank (state, false);
}
BENCHMARK (Bank_ReadSealedBank)->Unit (benchmark::kMillisecond);

void Bank_ReadEverySound (benchmark::State& state)
{
    readSealedBank (state, true);
}
BENCHMARK (Bank_ReadEverySound)->Unit (benchmark::kMillisecond);

void Bank_ProgramList (benchmark::State& state)
{
    const auto bank = FactoryBank::sealed();
    const int before = FactoryBank::sealedDecipherCount();
    for (auto _ : state)
    {
        PatchLibrary library;
        buildPatchLibrary (library, *bank);
        benchmark::DoNotOptimize (library.entries.data());
    }
    countDeciphers (state, before);
}
BENCHMARK (Bank_ProgramList)->Unit (benchmark::kMillisecond);

void Bank_SearchIndex (benchmark::State& state)
{
    const auto bank = FactoryBank::sealed();
    const int before = FactoryBank::sealedDecipherCount();
    for (auto _ : state)
    {
        auto service = makeBankSearch (*bank);
        benchmark::DoNotOptimize (service->index.sounds.data());
    }
    countDeciphers (state, before);
}
BENCHMARK (Bank_SearchIndex)->Unit (benchmark::kMillisecond);

// An instance made while no other is alive: it builds the shared search again.
void Bank_FirstInstance (benchmark::State& state)
{
    const int before = FactoryBank::sealedDecipherCount();
    for (auto _ : state)
    {
        MarlinProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
    countDeciphers (state, before);
}
BENCHMARK (Bank_FirstInstance)->Unit (benchmark::kMillisecond);

// An instance made beside another, which holds the shared search.
void Bank_FurtherInstance (benchmark::State& state)
{
    MarlinProcessor first;
    const int before = FactoryBank::sealedDecipherCount();
    for (auto _ : state)
    {
        MarlinProcessor processor;
        benchmark::DoNotOptimize (&processor);
    }
    countDeciphers (state, before);
}
BENCHMARK (Bank_FurtherInstance)->Unit (benchmark::kMillisecond);
} // namespace

int main (int argc, char** argv)
{
    const auto home = juce::File::createTempFile ("bank-bench-home");
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        benchmark::Initialize (&argc, argv);
        benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
    }
    home.deleteRecursively();
    return 0;
}
