// Runs typed requests through the assistant's real request pipeline on a fresh processor per case
// (the program's own bank and vocabulary) and writes what happened at every step, for measuring
// how well and how fast the assistant answers.
//
//   marlin_assistant_eval [cases.jsonl|-] [--out results.jsonl]
//   marlin_assistant_eval --defaults    (each module kind's parameter defaults, one JSON object)
//
// Input: one JSON object a line, {"sound": "<factory stem>", "steps": ["request", ...]}; any other
// members are copied to the output line under "case". Output: one JSON object a line, in input
// order, {"case": {...}, "sound": ..., "loaded": <patch text>, "error": <text, only when the case
// could not run>, "steps": [{"request", "reply", "outcome", "handled", "record", "patch", "ms"}]}.
// "record" is the change card's command record when the step made a new one, otherwise null.

#include "assistant/pipeline/Cascade.h"
#include "engine/OfflineRender.h"
#include "engine/PreviewMeasure.h"
#include "patch/Patch.h"
#include "plugin/MarlinProcessor.h"
#include "patch/ModuleDesc.h"
#include "plugin/ProcessorCascadeHost.h"

#include <juce_events/juce_events.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <unistd.h>

namespace
{
using namespace kt;

juce::var stringList (const juce::StringArray& items)
{
    juce::Array<juce::var> list;
    for (const auto& item : items)
        list.add (item);
    return list;
}

juce::var recordObject (const CommandRecord& record)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("title", record.title);
    object->setProperty ("explanation", record.text);
    object->setProperty ("notes", stringList (record.notes));
    object->setProperty ("changed", stringList (record.changedPaths));
    object->setProperty ("quality", record.quality);
    object->setProperty ("name", record.name);
    return juce::var (object);
}

// The resource index of a factory sound by its file stem, or -1.
int programOf (const MarlinProcessor& processor, const juce::String& stem)
{
    const auto fileName = stem.endsWithIgnoreCase (".json") ? stem : stem + ".json";
    for (size_t i = 0; i < processor.patchLibrary().entries.size(); ++i)
        if (processor.patchLibrary().entries[i].isBank && processor.patchLibrary().entries[i].resource == fileName)
            return (int) i;
    return -1;
}

juce::var runCase (const juce::var& input)
{
    auto* result = new juce::DynamicObject();
    juce::var resultVar (result);
    auto* copied = new juce::DynamicObject();
    if (auto* in = input.getDynamicObject())
        for (const auto& property : in->getProperties())
            if (property.name.toString() != "steps" && property.name.toString() != "sound")
                copied->setProperty (property.name, property.value);
    result->setProperty ("case", juce::var (copied));

    const auto sound = input.getProperty ("sound", {}).toString();
    result->setProperty ("sound", sound);

    // Each case starts as a fresh program would: no level measures kept from the case before.
    clearPreviewMeasureCache();
    auto processor = std::make_unique<MarlinProcessor>();
    processor->prepareToPlay (48000.0, 512);
    const int program = programOf (*processor, sound);
    if (program < 0)
    {
        result->setProperty ("error", "No factory sound \"" + sound + "\".");
        return resultVar;
    }
    processor->loadProgram (program);
    result->setProperty ("loaded", toJsonText (processor->currentPatch().document));

    ProcessorCascadeHost host (*processor);
    Cascade cascade (&host, processor->searchService() != nullptr ? &processor->searchService()->index : nullptr);

    juce::Array<juce::var> steps;
    if (const auto* requests = input.getProperty ("steps", {}).getArray())
        for (const auto& request : *requests)
        {
            const auto start = std::chrono::steady_clock::now();
            const auto answer = cascade.handleRequest (request.toString());
            const auto elapsed = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start);

            auto* step = new juce::DynamicObject();
            step->setProperty ("request", request.toString());
            step->setProperty ("reply", answer.reply);
            step->setProperty ("outcome", (int) answer.outcome);
            step->setProperty ("handled", answer.handled);
            step->setProperty ("record", answer.record ? recordObject (*answer.record) : juce::var());
            step->setProperty ("patch", toJsonText (processor->currentPatch().document));
            step->setProperty ("ms", std::round (elapsed.count() * 1000.0) / 1000.0);
            steps.add (juce::var (step));
        }
    result->setProperty ("steps", steps);
    processor->releaseResources();
    return resultVar;
}

// {"<kind>": {"<param>": default, ...}, ...}: what a parameter a patch leaves out stands at, so that
// a scorer can tell which way a setting written for the first time moved.
juce::var catalogueDefaults()
{
    auto* kinds = new juce::DynamicObject();
    for (const auto& kind : moduleDescs())
    {
        auto* params = new juce::DynamicObject();
        for (const auto& p : kind.params)
        {
            if (p.choices.isEmpty())
                params->setProperty (p.id, p.defaultValue);
            else
                params->setProperty (p.id, p.choices[juce::jlimit (0, p.choices.size() - 1, (int) p.defaultValue)]);
        }
        kinds->setProperty (kind.type, juce::var (params));
    }
    return juce::var (kinds);
}

// One JSON line: the project's patch writer indents, so the result is written compactly here.
juce::String oneLine (const juce::var& value)
{
    return juce::JSON::toString (value, true, 6);
}
} // namespace

int main (int argc, char** argv)
{
    juce::String inputPath = "-", outputPath;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg (argv[i]);
        if (arg == "--defaults")
        {
            std::cout << juce::JSON::toString (catalogueDefaults(), true, 6) << "\n";
            return 0;
        }
        if (arg == "--out" && i + 1 < argc)
            outputPath = argv[++i];
        else if (arg == "--help" || arg == "-h")
        {
            std::cout << "usage: marlin_assistant_eval [cases.jsonl|-] [--out results.jsonl]\n";
            return 0;
        }
        else
            inputPath = arg;
    }

    juce::StringArray lines;
    if (inputPath == "-")
    {
        std::string line;
        while (std::getline (std::cin, line))
            lines.add (juce::String::fromUTF8 (line.c_str()));
    }
    else
    {
        const juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (inputPath));
        if (! file.existsAsFile())
        {
            std::cerr << "No such file: " << inputPath << "\n";
            return 2;
        }
        file.readLines (lines);
    }

    // Settings, caches and logs go to a home of their own so that a run leaves the user's untouched.
    const auto home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("marlin-eval-" + juce::String ((int) ::getpid()));
    home.createDirectory();
    ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);

    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI messageThread;
        std::unique_ptr<juce::FileOutputStream> fileOut;
        if (outputPath.isNotEmpty())
        {
            const juce::File outFile (juce::File::getCurrentWorkingDirectory().getChildFile (outputPath));
            outFile.deleteFile();
            fileOut = std::make_unique<juce::FileOutputStream> (outFile);
            if (! fileOut->openedOk())
            {
                std::cerr << "Cannot write " << outputPath << "\n";
                return 2;
            }
        }
        for (const auto& line : lines)
        {
            if (line.trim().isEmpty())
                continue;
            const auto input = juce::JSON::parse (line);
            juce::var result;
            if (! input.isObject())
            {
                auto* error = new juce::DynamicObject();
                error->setProperty ("error", "Not a JSON object: " + line.substring (0, 80));
                result = juce::var (error);
                status = 1;
            }
            else
                result = runCase (input);
            const auto text = oneLine (result) + "\n";
            if (fileOut != nullptr)
            {
                fileOut->writeText (text, false, false, nullptr);
                fileOut->flush();
            }
            else
            {
                std::fputs (text.toRawUTF8(), stdout);
                std::fflush (stdout);
            }
            juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        }
    }
    home.deleteRecursively();
    // What the level checks cost over the run, beside the results (standard output stays as it was).
    std::cerr << "offline engine loads: " << offlineEngineLoads() << "\n";
    return status;
}
