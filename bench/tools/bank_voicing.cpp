// Measures how every factory sound is voiced at the rates hosts run, with the measures of the bank's
// voicing tests (tests/support/VoicingMeasures.h):
//   preview   loudness of the preview phrase at 44.1, 48 and 96 kHz (LUFS) and their spread (LU)
//   chord     loudness of a held major triad at 48 kHz (LUFS)
//   tp        true peak of the preview and of the chord at 48 kHz (dBTP)
//   mono      mono loss of the preview and of the chord at 48 kHz (dB)
//   macros    for each macro, a held note with the macro at 0 and at 1: the spectrogram distance
//             over the whole note and over its first 0.3 s (dB), and at 0 and 1 the sounding
//             length (s), how far the first 0.5 s sits under the end of the hold (dB) and the
//             pitch (Hz), and the speed of its periodic motion on a note held 4 s (Hz, 0 for none)
//
//   marlin_bank_voicing [--wav DIR] [sound ...]   (default: every factory sound; a sound is a name in
//                                                 the bank or the path of a patch file without ".json")
// --wav writes the 48 kHz preview, chord and held note of each sound as 32-bit float WAV files, to
// look at with `sox x.wav -n spectrogram -o x.png`.

#include "engine/OfflineRender.h"
#include "engine/RenderLevel.h"
#include "patch/Patch.h"
#include "support/VoicingMeasures.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
juce::File bankFolder() { return juce::File (MARLIN_BANK_DIR); }

void writeWav (const juce::File& file, const kt::OfflineRender& render)
{
    const auto frames = (uint32_t) render.audio.getNumSamples();
    const uint32_t dataBytes = frames * 2 * 4;
    std::ofstream out (file.getFullPathName().toStdString(), std::ios::binary);
    const auto u32 = [&] (uint32_t v) { out.write (reinterpret_cast<const char*> (&v), 4); };
    const auto u16 = [&] (uint16_t v) { out.write (reinterpret_cast<const char*> (&v), 2); };
    out.write ("RIFF", 4);
    u32 (36 + dataBytes);
    out.write ("WAVEfmt ", 8);
    u32 (16);
    u16 (3); // IEEE float
    u16 (2);
    u32 ((uint32_t) render.sampleRate);
    u32 ((uint32_t) render.sampleRate * 8);
    u16 (8);
    u16 (32);
    out.write ("data", 4);
    u32 (dataBytes);
    for (uint32_t i = 0; i < frames; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float v = render.audio.getSample (ch, (int) i);
            out.write (reinterpret_cast<const char*> (&v), 4);
        }
}

std::string measureSound (const std::string& name, const juce::File& wavFolder)
{
    using namespace kt;
    const auto parse = parsePatch (bankFolder().getChildFile (name + ".json").loadFileAsString());
    if (! parse.errors.isEmpty())
        return name + ": does not read\n";
    double preview[3] {};
    const double rates[3] = { 44100.0, 48000.0, 96000.0 };
    OfflineRender preview48;
    for (int k = 0; k < 3; ++k)
    {
        auto render = renderPreviewPhrase (parse, parse.preview, rates[k]);
        preview[k] = measureLoudness (render);
        if (k == 1)
            preview48 = std::move (render);
    }
    const auto chord = renderOffline (parse, test::heldChord (parse), parse.preview.bpm, 48000.0);
    const double spread = *std::max_element (preview, preview + 3) - *std::min_element (preview, preview + 3);
    auto line = juce::String::formatted ("%-18s preview %6.2f %6.2f %6.2f (%4.2f LU)  chord %6.2f  tp %5.1f %5.1f  mono %5.2f %5.2f\n",
                                         name.c_str(), preview[0], preview[1], preview[2], spread, measureLoudness (chord),
                                         test::truePeakDbtp (preview48), test::truePeakDbtp (chord), test::monoLossDb (preview48),
                                         test::monoLossDb (chord));
    const auto notes = test::heldNote (parse);
    const std::vector<PreviewNote> longNote { { 0.0, 4.0 * parse.preview.bpm / 60.0, parse.preview.root, 0.8f } };
    for (size_t m = 0; m < parse.macros.size(); ++m)
    {
        auto low = parse, high = parse;
        low.macros[m].value = 0.0f;
        high.macros[m].value = 1.0f;
        const auto a = renderOffline (low, notes, parse.preview.bpm, 48000.0);
        const auto b = renderOffline (high, notes, parse.preview.bpm, 48000.0);
        const auto sa = test::spectrogramOf (a), sb = test::spectrogramOf (b);
        const auto longA = renderOffline (low, longNote, parse.preview.bpm, 48000.0);
        const auto longB = renderOffline (high, longNote, parse.preview.bpm, 48000.0);
        const double hz = 440.0 * std::pow (2.0, (parse.preview.root - 69) / 12.0);
        line += juce::String::formatted (
            "    macro %-14s %5.2f dB  onset %5.2f dB  length %5.2f -> %5.2f s  swell %5.1f -> %5.1f dB  pitch %7.2f -> %7.2f Hz  motion %5.2f -> %5.2f Hz\n",
            parse.macros[m].name.toRawUTF8(), test::spectrogramDistance (sa, sb),
            test::spectrogramDistance (test::firstSeconds (sa, 0.3), test::firstSeconds (sb, 0.3)), test::soundingSeconds (a, 4.9),
            test::soundingSeconds (b, 4.9), test::levelDb (a, 1.5, 2.0) - test::levelDb (a, 0.0, 0.5), test::levelDb (b, 1.5, 2.0) - test::levelDb (b, 0.0, 0.5), test::measuredPitch (a, hz),
            test::measuredPitch (b, hz), test::modulationRateHz (longA, hz, 0.5, 4.0), test::modulationRateHz (longB, hz, 0.5, 4.0));
    }
    if (wavFolder != juce::File())
    {
        // A sound given by its path is written under its file name.
        const auto stem = juce::String (name).fromLastOccurrenceOf ("/", false, false);
        writeWav (wavFolder.getChildFile (stem + "_preview.wav"), preview48);
        writeWav (wavFolder.getChildFile (stem + "_chord.wav"), chord);
        writeWav (wavFolder.getChildFile (stem + "_note.wav"), renderOffline (parse, notes, parse.preview.bpm, 48000.0));
    }
    return line.toStdString();
}
} // namespace

int main (int argc, char** argv)
{
    std::vector<std::string> sounds;
    juce::File wavFolder;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg (argv[i]);
        if (arg == "--wav" && i + 1 < argc)
        {
            wavFolder = juce::File::getCurrentWorkingDirectory().getChildFile (argv[++i]);
            wavFolder.createDirectory();
        }
        else
            sounds.push_back (juce::String (arg).upToLastOccurrenceOf (".json", false, false).toStdString());
    }
    if (sounds.empty())
    {
        for (const auto& f : bankFolder().findChildFiles (juce::File::findFiles, false, "*.json"))
            if (f.getFileName() != "aliases.json" && f.getFileName() != "directions.json")
                sounds.push_back (f.getFileNameWithoutExtension().toStdString());
        std::sort (sounds.begin(), sounds.end());
    }

    // Engines share nothing, so the sounds are measured side by side and printed in order.
    std::vector<std::string> lines (sounds.size());
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < std::min (6u, std::max (1u, std::thread::hardware_concurrency())); ++t)
        threads.emplace_back ([&]
                              {
                                  for (size_t k = next++; k < sounds.size(); k = next++)
                                      lines[k] = measureSound (sounds[k], wavFolder);
                              });
    for (auto& t : threads)
        t.join();
    for (const auto& line : lines)
        std::fputs (line.c_str(), stdout);
    return 0;
}
