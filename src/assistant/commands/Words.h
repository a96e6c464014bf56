#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

// One tokenizer for every text the assistant compares (requests, vocabulary phrases,
// identifiers), so that "Cutoff 800Hz", "the 2nd filter" and "-3,5 dB" always give the same
// words however they were typed. Case mapping and letter tests never depend on the process
// locale (hosts often run in "C").

namespace kt::commands
{
// Folds the accented lower-case letters of French, German and Spanish to plain letters; "œ" and
// "æ" become "oe" and "ae". Every other character is copied unchanged (capitals included).
juce::String foldAccents (const juce::String& text);

// Lower-cases, folds accents and cuts the text into words:
// - runs of letters, runs of digits ("osc2" gives "osc", "2"; "800hz" gives "800", "hz");
// - numbers keep a leading sign, one decimal point or comma ("-3,5", "1,000") or one fraction
//   bar ("1/4"); ".5" becomes "0.5" and "-.5" becomes "-0.5";
// - ordinal suffixes stay on their number ("2nd", "21st", "11th"; not "12nd");
// - "%" adds the word "percent"; every other character separates words.
// Invalid UTF-8 and control characters separate words too; nothing here throws.
juce::StringArray tokenize (const juce::String& text);

// The same words as code points (what the typo corrector measures distances on).
std::vector<std::u32string> tokenizeCodePoints (const juce::String& text);

// The words without the vocabulary's "small_words" (exact comparison, every occurrence).
juce::StringArray removeSmallWords (const juce::StringArray& words);
juce::StringArray tokenizeWithoutSmallWords (const juce::String& text);
// The text tokenized without small words, joined by single spaces.
juce::String normalizedWords (const juce::String& text);

// After any leading signs: digits, "." and "," only, starting and ending with a digit.
bool isNumberWord (const juce::String& word);
// Digits and "/" only, with at least one "/", starting and ending with a digit.
bool isFractionWord (const juce::String& word);
// A fraction typed for a note length, named as the tempo divisions name it: "3/16" is "1/8 D",
// "1/12" is "1/8 T"; any other fraction stays as typed.
juce::String noteLengthOfFraction (const juce::String& word);

// The value of a number word: "1,000" is 1000 (a comma followed by exactly three characters in
// a word without "." separates thousands), "0,5" is 0.5 (a decimal comma). Reading stops at the
// first character that cannot continue the number; a text with no number, or one whose value
// does not fit a double, gives 0.
double numberValue (const juce::String& word);

// Comparative forms to try for an adjective: "dark" gives "darker", "darkker"; "noisy" gives
// "noisyer", "noisier", "noisyyer"; "wide" gives "wideer", "wider", "wideeer".
juce::StringArray comparativeForms (const juce::String& adjective);

// A word made from code points (no validation needed: they come from the tokenizer).
juce::String fromCodePoints (const std::u32string& codePoints);
} // namespace kt::commands
