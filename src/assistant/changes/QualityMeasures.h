#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

// Measures on renders that say whether a named quality ("brighter", "wider", "longer") moved a
// sound the asked way. The quality executor checks its strategies' results with them on short
// renders (QualityCheck); the quality measurement program in bench/ and the regression tests of
// the shipped recipes judge with the full renders described here.
//
// By default every sound is played twice through a fresh engine at 32 kHz, with the patch's
// preview root and tempo: a three-note chord (root, third, fifth) held 3 s and left to ring 2 s, and the root
// alone held 0.5 s and left to ring 3.5 s (velocity 0.8 and 0.9); for the touch alone, the root
// again played soft (velocity 0.3, see `QualityRenders::soft`). The measures, each in a unit where equal steps sound
// like equal changes (dB, or the logarithm of a time or rate):
//   highs     the chord's energy above 2 kHz over its energy below (dB)
//   lows      the chord's energy below 250 Hz over its energy above (dB)
//   tilt      energy below 500 Hz over energy above 2 kHz (dB): warmth
//   dirt      what the drive stages add: the share of the chord's spectrum that rises over the
//             same chord rendered with them taken out (dB; see `gritOf`), the lowest there is
//             for a sound without a drive stage
//   weight    the chord's energy below 300 Hz over its energy above (dB)
//   peak      the level in a third of an octave around each low- or band-pass filter's cutoff
//             (where the macros' stored values hold it) over the level an octave or two below it
//             (dB); in a patch without such a filter, the strongest third-octave bump over the
//             bands an octave either side
//   width     side energy over mid energy of the chord (dB)
//   loudness  integrated loudness of the held chord (LUFS)
//   attack    rise of the dry chord's sample peaks (the sends left out; held 8 ms) from 40 dB to
//             10 dB under their maximum (log ms)
//   punch     loudest 5 ms of the chord's first 60 ms over its mean level 150-400 ms after the
//             onset (dB): how much the front of the note stands out
//   edge      punch plus highs (dB): a hard, bright front
//   length    time from the single note's onset until it first falls 30 dB under its peak (log s)
//   wet       energy of the single note from 0.25 s after its release on, over its energy while
//             held (dB): the room and the echoes left behind
//   movement  spectral flux of the held chord from 0.5 to 3 s: the mean difference between the
//             normalised magnitude spectra of 64 ms frames 32 ms apart (log). Vibrato, chorus,
//             a wobbling filter or level all raise it, by more depth or a faster rate alike
//   rate      the same flux on a chord held 10 s (a render of its own, made only when asked for:
//             see `withRate`), with what a slow movement adds over one and two seconds: at a
//             given depth it follows the speed of the movement (see `movementSpeedOf`). Two
//             renders are compared by `speedChange`, which reads how much faster or slower the
//             movement runs from how far apart the spectra are lag by lag (see `movementLagsOf`)
//   energy    highs plus loudness
//   mud       the chord's energy from 200 to 500 Hz over its energy below and above (dB): the low
//             mids, where a mix clouds up while the lows under them stay
//   nasal     the chord's energy from 700 Hz to 1.8 kHz over its energy below and above (dB): the
//             honking band of a nasal tone
//   partials  the chord's energy above 3.2 times its root's frequency over its energy below (dB):
//             the upper partials over the notes' fundamentals and octaves, where a bell's ring is
//   touch     how much the played velocity changes the sound: the single note's level while held
//             over the same note's played soft, plus half the difference of their highs (dB; 0
//             for a sound that plays every velocity alike)

namespace kt::changes
{
enum class QualityMetric
{
    highs, lows, tilt, dirt, weight, peak, width, loudness, attack, punch, edge, length, wet, movement, rate, energy, mud,
    nasal, partials, touch
};

const char* qualityMetricName (QualityMetric metric);

// Every measure of one patch document (a void document or one that does not read gives
// all-zero measures and `valid` false).
struct QualityMeasures
{
    bool valid = false;
    bool hasRate = false; // the rate takes a render of its own
    bool hasTouch = false; // so does the touch (its soft note)
    double values[20] {};
    std::vector<double> movementLags; // of the rate's render (see `movementLagsOf`); empty without it
    double operator[] (QualityMetric m) const { return values[(int) m]; }
};

// `reference`, when given, is the document whose filter cutoffs the resonance is measured at;
// `withRate` measures the rate on its long render (without it, the rate is the movement).
QualityMeasures measureQualities (const juce::var& document, const juce::var& reference = {}, bool withRate = false);

// The renders a measure is made on; the defaults are the full ones described above. A render
// left out leaves its measures at zero.
struct QualityRenders
{
    double rate = 32000.0;
    bool chord = true;
    double chordHold = 3.0, chordTotal = 5.0;
    bool single = true;
    double singleHold = 0.5, singleTotal = 4.0;
    bool withRate = false; // the long render of the rate (without it, the rate is the movement)
    bool grit = true;      // the chord again without its drive stages (without it, dirt stays 0)
    bool dryAttack = true; // the chord again without its sends, for the attack (without it, with them)
    bool soft = false;     // the single note again played soft, for the touch (without it, the touch stays 0)
};

// Grit: the share of the energy of `sound` that its drive stages added, against `clean`, the
// same signal without them (dB; each spectrum taken as shares of its whole, so the stages' output
// levels do not count). A filter's resonance or a drum's click is in both and cancels; what the
// clipping added, harmonics of one note or the sums and differences of a chord's, does not.
double gritOf (const std::vector<float>& sound, const std::vector<float>& clean, double sampleRate);

// The speed of the movement in `held` (the chord's mid signal from 0.5 s on; a log): its flux,
// plus half of how much further apart its spectra are at lags of 1 s and of 2 s (the lesser)
// than at 64 to 256 ms. A noise's own flux, new in every frame, hides a slow sweep from the flux
// but is as large at every lag and cancels from the second part, where the sweep shows, the
// more the faster it is. Swings of about a second's period can still read the wrong way.
double movementSpeedOf (const std::vector<float>& held, double sampleRate);

// How far apart the held chord's spectra are, lag by lag (one entry every 8 ms, from no lag up to
// 4 s): the mean squared distance between the frames' spectral shapes (the square roots of each
// 64 ms frame's shares of its energy in sixth-octave bands) and levels (a twentieth per dB) that
// many frames apart. A movement adds a curve that climbs over a time set by its speed (a swing
// comes back once a cycle, a random step is gone after one step) and is as high whatever the
// speed; a noise or a sample's grain adds the same height at every lag past a frame.
std::vector<double> movementLagsOf (const std::vector<float>& held, double sampleRate);

// How much faster (above zero) or slower the movement runs in `after` than in `before`, as the
// logarithm of the ratio of speeds, from the curves of `movementLagsOf`: the factor of time that
// best lays the curve before onto the curve after (a rise and an offset fitted at each factor,
// from 96 ms on, past the frames' own overlap, for factors up to 2.2 either way). Where that
// factor is within 5 % of none or the fit does not hold (the curves do not tell, as for a sweep
// slower than the render or a movement under a louder one), the difference of the speeds of
// `movementSpeedOf` instead.
double speedChangeOf (const std::vector<double>& lagsBefore, double speedBefore, const std::vector<double>& lagsAfter,
                      double speedAfter);

// The same on two measures made with their rate (`withRate`); without both, the difference of
// their rates.
double speedChange (const QualityMeasures& before, const QualityMeasures& after);

// The document with its drive stages taken out: drive modules and effects fully dry, filters'
// input drive at 0, and the routes that would move those back removed.
juce::var withoutDrive (const juce::var& document);

QualityMeasures measureQualities (const juce::var& document, const juce::var& reference, const QualityRenders& renders);

// The measure that judges a quality and the way it must move (+1 up, -1 down); `known` false
// for a name with no measure.
struct QualityJudge
{
    bool known = false;
    QualityMetric metric = QualityMetric::highs;
    int sign = 1;
};

QualityJudge judgeFor (const juce::String& qualityName);

// The smallest change that counts as a move of the measure (smaller is "unmoved").
double metricTolerance (QualityMetric metric);

// How a change moved the measure of its quality.
enum class QualityVerdict
{
    unjudged, // nothing could be measured
    right,    // the asked way, by more than the measure's tolerance
    unmoved,  // within the tolerance
    wrong     // the other way
};

QualityVerdict verdictOf (const QualityJudge& judge, double before, double after);

// The run-time check of a quality's strategies against its measure, for one request: the patch
// as the request found it is measured once, and each result is judged against it. Message
// thread (or any thread but the audio thread).
class QualityCheck
{
public:
    virtual ~QualityCheck() = default;
    virtual QualityVerdict judge (const juce::var& after) = 0;
};

// The check on short renders at 32 kHz, only those the quality's measure reads (the chord held
// 1.5 s, or 2.5 s for the movement; the single note over 3 s for the length and the room, held
// only, hard and soft, for the touch), the patch before rendered beside the first result. None for a quality without a measure, or
// whose measure no short render tells: the rate of a slow movement shows only over many cycles.
std::unique_ptr<QualityCheck> renderedQualityCheck (const juce::var& before, const juce::String& qualityName);

// What the check of a quality renders for one document, foreseen from what the document holds
// before anything is played (the engine's foreseen cost of its voices and effects, for the notes
// and seconds of the check's renders): seconds of one core. It bounds how many results one
// request measures by the same figure on every machine and at any load, where a clock would let
// a busy computer give another answer. 0 for a quality the check does not judge or a document
// that does not read. Any thread.
double foreseenCheckSeconds (const juce::var& document, const juce::String& qualityName);
} // namespace kt::changes
