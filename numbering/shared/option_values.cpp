/*
 * Fills the live option table from a constant table of defaults and moves values between its three
 * copies: current, remembered and saved. The defaults are checked while compiling and loaded
 * during static initialisation. The remembered copy is handled one option at a time, the saved
 * copy for the whole table at once; these transfers go by the entry's kind and copy either the
 * number or the text. The prefix comparison reads CaseSensitive from the same table, so its result
 * changes with that option.
 */
#include "numbering/shared/option_values.h"

#include <array>
#include <cstring>
#include <string>

namespace shared {

namespace {

struct OptionRow {
  Option number;  // the row's own number, checked against its place
  char key;
  const char* name;
  const char* parameterName;
  OptionKind kind;
  std::int16_t value;    // default of a Switch option
  const char* text;      // default of a Text option
  const char* helpText;  // byte 2 starts, byte 14 ends a part in role Key
};

using enum OptionKind;

// clang-format off
constexpr OptionRow kOptionRows[kOptionCount] = {
//  number             key  name                 parameter  kind    value  text    help text
    {BigVersion,        'B', "BigVersion",        nullptr,  Switch, 0,     "",     "Create output files for the 'big' version of QND."},
    {CaseSensitive,     'C', "CaseSensitive",     nullptr,  Switch, 0,     "",     "Consider case when processing source file(s)."},
    {Document,          'D', "Document",          nullptr,  Switch, 0,     "",     "Keep labels in the output files as comments."},
    {Generate,          'G', "Generate",          nullptr,  Switch, 0,     "",     "Run VALTOR (or VALTORB) after numbering."},
    {Inform,            'I', "Inform",            nullptr,  Switch, 0,     "",     "Show number of each item available after scanning."},
    {KeywordDelimiter,  'K', "KeywordDelimiter",  "C",      Text,   0,     "#",    "Make \x02" "C\x0e the new directive keyword delimiter."},
    {LabelDelimiters,   'L', "LabelDelimiters",   "OC",     Text,   0,     "[]",   "Make \x02O\x0e and \x02" "C\x0e the new label delimiters."},
    {MessageDelimiters, 'M', "MessageDelimiters", "OC",     Text,   0,     "\"\"", "Make \x02O\x0e and \x02" "C\x0e the new message delimiters."},
    {Run,               'R', "Run",               nullptr,  Switch, 0,     "",     "Run VALTOR & MIRRA (or VALTORB & MIRRAB) after numbering."},
    {StaticMacros,      'S', "StaticMacros",      nullptr,  Switch, 0,     "",     "Make macros static."},
    {Test,              'T', "Test",              nullptr,  Switch, 0,     "",     "Test source file(s), but don't create output files."},
    {Warnings,          'W', "Warnings",          nullptr,  Switch, 1,     "",     "Disable warning messages."},
    {Video,             'V', "Video",             "method", Text,   0,     "DOS",  "Video access: \x02" "D\x0eOS, \x02" "A\x0eNSI, \x02" "B\x0eIOS, \x02" "F\x0e" "ast; \x02" "C\x0eolor, \x02M\x0eono."},
    {Xtension,          'X', "Xtension",          ".EXT",   Text,   0,     ".QND", "Make \x02.EXT\x0e the assumed filename extension."},
};
// clang-format on

constexpr bool RowsAreSound() {
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptionRows[i];
    // The row's place is used as the option number, so a row out of step with the enum has to stop
    // the build.
    if (row.number != i || row.key != row.name[0]) return false;
    if ((row.kind == Text) != (row.parameterName != nullptr)) return false;
    // A default needs room for its NUL: 7 characters pass, 8 would be cut by CopyCut in
    // ResetOptions.
    if (std::char_traits<char>::length(row.text) >= kOptionTextSize) return false;
  }
  return true;
}
static_assert(RowsAreSound(), "option rows: numbers, keys, parameters and default lengths");

}  // namespace

OptionEntry OptionTable[kOptionCount];

// The extern declaration in the header gives this constant external linkage; without it, constexpr
// would keep the array private to this file.
constexpr std::array<const char*, kOptionCount> HelpTexts = [] {
  std::array<const char*, kOptionCount> texts{};
  for (int i = 0; i < kOptionCount; ++i) texts[i] = kOptionRows[i].helpText;
  return texts;
}();

void ResetOptions() {
  for (int i = 0; i < kOptionCount; ++i) {
    const OptionRow& row = kOptionRows[i];
    OptionEntry& entry = OptionTable[i];
    // Clears the saved copy too, which nothing below refills: SaveOptions has to run before
    // RestoreOptions, or switches come back as 0 and texts empty.
    entry = OptionEntry{};
    entry.key = row.key;
    entry.name = row.name;
    entry.parameterName = row.parameterName;
    entry.kind = row.kind;
    // With the remembered value preset, a RecallOption before any RememberOption yields the
    // default, for example 1 for Warnings.
    entry.value = entry.memoValue = row.value;
    CopyCut(entry.text, row.text, kOptionTextSize);
    CopyCut(entry.memoText, row.text, kOptionTextSize);
  }
}

// The table holds its defaults from the start of the process.
[[maybe_unused]] static const bool kDefaultsSet = (ResetOptions(), true);

// The kind is not checked: a number stored in a Text entry would be passed over by the four
// transfers below.
void SetSwitch(Option option, std::int16_t value) {
  OptionTable[option].value = value;
}

void SetText(Option option, const char* text) {
  CopyCut(OptionTable[option].text, text, kOptionTextSize);
}

void RememberOption(Option option) {
  OptionEntry& entry = OptionTable[option];
  if (entry.kind == Text) {
    std::memcpy(entry.memoText, entry.text, kOptionTextSize);
  } else {
    entry.memoValue = entry.value;
  }
}

void RecallOption(Option option) {
  OptionEntry& entry = OptionTable[option];
  if (entry.kind == Text) {
    std::memcpy(entry.text, entry.memoText, kOptionTextSize);
  } else {
    entry.value = entry.memoValue;
  }
}

// There is one saved copy, so a second call overwrites the first; saves do not nest. The
// remembered copies stay untouched.
void SaveOptions() {
  for (OptionEntry& entry : OptionTable) {
    if (entry.kind == Text) {
      std::memcpy(entry.savedText, entry.text, kOptionTextSize);
    } else {
      entry.savedValue = entry.value;
    }
  }
}

void RestoreOptions() {
  for (OptionEntry& entry : OptionTable) {
    if (entry.kind == Text) {
      std::memcpy(entry.text, entry.savedText, kOptionTextSize);
    } else {
      entry.value = entry.savedValue;
    }
  }
}

// Returns 0 for alike and 1 for different, with no ordering. With n = 1 the loop does not run and
// the result is 0.
int ComparePrefixRest(const char* a, const char* b, int n) {
  bool exact = IsOn(CaseSensitive);
  for (int i = 1; i < n; ++i) {
    char x = exact ? a[i] : UpperCase(a[i]);
    char y = exact ? b[i] : UpperCase(b[i]);
    if (x != y) return 1;
    // Both texts end here, so reading on would pass their NULs. If only one ends, the line above
    // has already returned: "DEF" against "DEFINE" with n = 6 differs at i = 3.
    if (x == '\0') return 0;
  }
  return 0;
}

}  // namespace shared
