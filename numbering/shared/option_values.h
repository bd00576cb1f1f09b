// The fourteen options' current values, with their saved and remembered
// copies, and the two text comparisons whose letter-case rule the option
// CaseSensitive decides. Every subsystem reads the values; the option
// parser changes them through the procedures below.
#pragma once

#include <array>
#include <cstdint>

#include "numbering/shared/limits.h"
#include "numbering/shared/text.h"

namespace shared {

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
extern const std::array<const char*, kOptionCount> HelpTexts;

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

/// Sets a Switch option's value.
void SetSwitch(Option option, std::int16_t value);

/// Sets a Text option's value, cut to 7 characters.
void SetText(Option option, const char* text);

/// The current value becomes the remembered one (the modifier ":").
void RememberOption(Option option);

/// The remembered value becomes the current one (the modifier "=").
void RecallOption(Option option);

/// The values in force become the saved copy.
void SaveOptions();

/// The saved copy becomes the values in force.
void RestoreOptions();

/// ComparePrefix from the second character on, the first being alike.
int ComparePrefixRest(const char* a, const char* b, int n);

/// As CompareWhole over at most n characters (a shorter string compares up
/// to its end, the NUL included). Most keyword tests of a line are decided by
/// the first character, here without a call.
inline int ComparePrefix(const char* a, const char* b, int n) {
  if (n <= 0) return 0;
  if (a[0] != b[0] && (IsOn(CaseSensitive) || UpperCase(a[0]) != UpperCase(b[0]))) return 1;
  if (a[0] == '\0') return 0;
  return ComparePrefixRest(a, b, n);
}

}  // namespace shared
