// The fourteen options: their table, saved and remembered copies, side
// effects, the text comparisons, and the one parser of option texts.
#pragma once

#include <cstddef>
#include <cstdint>

namespace options {

/// Option numbers; the index into OptionTable. ORDER OPTIONS
enum Option : std::int16_t {
  BigVersion,
  CaseSensitive,
  Document,
  Generate,
  Inform,
  KeywordDelimiter,
  LabelDelimiters,
  MessageDelimiters,
  Run,
  StaticMacros,
  Test,
  Warnings,
  Video,
  Xtension,
  kOptionCount
};

enum class OptionKind : std::int16_t { Switch, Text };

constexpr int kOptionTextSize = 8;  // a Text option's value: 7 characters and a NUL

struct OptionEntry {
  char key;                   // selects the option; the first letter of name
  const char* name;           // shown in the usage screen and in listings
  const char* parameterName;  // Text options only, else null
  OptionKind kind;
  std::int16_t value;               // Switch options: 0 off, nonzero on
  std::int16_t savedValue;          // value as copied by SaveOptions
  std::int16_t memoValue;           // value as remembered by ":"
  char text[kOptionTextSize];       // Text options: the value
  char savedText[kOptionTextSize];  // text as copied by SaveOptions
  char memoText[kOptionTextSize];   // text as remembered by ":"
};

/// The current values, indexed by option number.
extern OptionEntry OptionTable[kOptionCount];

/// Help texts of the usage screen, same order as OptionTable.
extern const char* const HelpTexts[kOptionCount];

/// Puts every option back to its built-in default (process start; tests).
void ResetOptions();

inline bool IsOn(Option option) {
  return OptionTable[option].value != 0;
}
inline const char* TextOf(Option option) {
  return OptionTable[option].text;
}
inline char KeywordChar() {
  return OptionTable[KeywordDelimiter].text[0];
}
inline char LabelOpen() {
  return OptionTable[LabelDelimiters].text[0];
}
inline char LabelClose() {
  return OptionTable[LabelDelimiters].text[1];
}
inline char MessageOpen() {
  return OptionTable[MessageDelimiters].text[0];
}
inline char MessageClose() {
  return OptionTable[MessageDelimiters].text[1];
}
/// 0 for the small version, 1 for the big one.
inline int Version() {
  return IsOn(BigVersion) ? 1 : 0;
}

void SaveOptions();
void RestoreOptions();

/// The consequences of a change of `option` on other options and the console.
void ApplyOptionEffects(Option option);

/// The letters a to z as A to Z; every other byte unchanged.
inline char UpperCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Upper-cases a text in place, a to z only.
inline void UpperCaseText(char* text) {
  for (; *text; ++text) *text = UpperCase(*text);
}

/// Copies at most size - 1 characters of `from` and always ends the copy.
void CopyCut(char* to, const char* from, std::size_t size);

/// 0 when the strings are equal; a to z match A to Z unless CaseSensitive.
int CompareWhole(const char* a, const char* b);

/// As CompareWhole over at most n characters (a shorter string compares up
/// to its end, the NUL included).
int ComparePrefix(const char* a, const char* b, int n);

// ---- Parser ----------------------------------------------------------------

constexpr int kOptionCopySize = 128;  // the work copy and word buffers: 127 characters

extern bool OptionListed;  // an option listing has been printed
extern bool OptionWarned;  // an option warning has been printed
extern bool FirstListing;  // the next listing is the first of the run

/// Parses a whole option text; a null or empty text does nothing.
void ParseOptions(const char* text);

/// The next word of the text (a new text when `text` is given, else the
/// current one) into `buffer`; false at the end.
bool NextOptionToken(const char* text, char* buffer);

/// Carries out one option word whose key letter stands at keyPosition.
void ApplyOption(Option option, int keyPosition, const char* word);

/// Prints the listing line of one option.
void ListOption(Option option);

/// Prints the usage screen and ends the run with status 1; returns at once
/// when a listing was printed and no option warning.
void ShowUsage();

}  // namespace options
