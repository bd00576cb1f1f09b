#include <cstring>

#include "host/command_line.h"
#include "host/host.h"
#include "numbering/console/console.h"
#include "numbering/console/diagnostics.h"
#include "numbering/options/options.h"
#include "numbering/shared/phase.h"
#include "numbering/shared/position.h"

namespace options {

using namespace shared;
using console::ColourRole;
using console::ConsolePrint;
using console::LineBreak;
using console::SetRole;

namespace {

/// Carries out one option word whose key letter stands at keyPosition.
void ApplyOption(Option option, int keyPosition, const char* word);

/// Prints the listing line of one option.
void ListOption(Option option);

/// When NoteArguments found such an argument, one line on how to write a
/// path there. Shown by the stops of the command line (a missing parameter,
/// the usage screen) and of a source that cannot be opened.
void ShowPathHint();

bool OptionListed = false;     // an option listing has been printed
bool FirstListing = true;      // the next listing is the first of the run
bool SlashInArgument = false;  // a command-line argument holds "/" after its first character
// The first command-line argument that begins as a name and goes on with a
// modifier character (my-game), and the first that holds a blank between two
// words ("my game"); null when there is none.
const char* ModifierInName = nullptr;
const char* BlankInName = nullptr;

constexpr const char* ModifierChars = "/+-:=;";

char WorkCopy[kOptionCopySize];  // the option text being parsed, upper-cased
int ReadPosition = 0;
const char* Pending = nullptr;  // the rest of the option text, not yet in the work copy

bool IsModifier(char c) {
  return c != '\0' && std::strchr(ModifierChars, c) != nullptr;
}

bool IsWhite(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Sets a Text option from its parameter: the first 7 characters, a single
// delimiter doubled into a pair.
void SetParameter(Option option, const char* parameter) {
  char text[kOptionTextSize];
  CopyCut(text, parameter, sizeof text);
  if ((option == LabelDelimiters || option == MessageDelimiters) && text[1] == '\0') {
    text[1] = text[0];
    text[2] = '\0';
  }
  SetText(option, text);
}

// A text longer than the work copy is taken in pieces cut at white space,
// so that no word is split; a single word longer than the copy keeps its
// first 127 characters.
void FillWorkCopy(const char* text) {
  constexpr std::size_t kCopyLength = kOptionCopySize - 1;
  std::size_t length = strnlen(text, kCopyLength);
  const char* next = text + length;
  if (*next != '\0' && !IsWhite(*next)) {
    std::size_t cut = length;
    while (cut > 0 && !IsWhite(text[cut - 1])) --cut;
    if (cut > 0) {
      length = cut;
      next = text + cut;
    } else {
      while (*next != '\0' && !IsWhite(*next)) ++next;
    }
  }
  std::memcpy(WorkCopy, text, length);
  WorkCopy[length] = '\0';
  UpperCaseText(WorkCopy);
  ReadPosition = 0;
  Pending = next;
}

// Test cannot be changed from the source, and neither may a source end it
// by asking for the compiler or the runner: that would write files and
// start programs in a run that was to change nothing.
bool TestWouldEnd(Option option, std::int16_t value, const char* word) {
  if ((option != Generate && option != Run) || value == 0) return false;
  if (CurrentPhase == Phase::Startup || !IsOn(Test)) return false;
  console::ReportDiagnostic(console::OptionIgnored, nullptr, word);
  return true;
}

}  // namespace

void ResetParser() {
  WorkCopy[0] = '\0';
  ReadPosition = 0;
  Pending = nullptr;
  OptionListed = false;
  FirstListing = true;
  SlashInArgument = false;
  ModifierInName = BlankInName = nullptr;
}

namespace {

bool NextOptionToken(const char* text, char* buffer) {
  if (text != nullptr) FillWorkCopy(text);
  for (;;) {
    while (IsWhite(WorkCopy[ReadPosition])) ++ReadPosition;
    if (WorkCopy[ReadPosition] != '\0') break;
    if (Pending == nullptr || *Pending == '\0') return false;
    FillWorkCopy(Pending);
  }
  int start = ReadPosition;
  while (IsModifier(WorkCopy[ReadPosition])) ++ReadPosition;
  while (WorkCopy[ReadPosition] != '\0' && !IsModifier(WorkCopy[ReadPosition]) &&
         !IsWhite(WorkCopy[ReadPosition])) {
    ++ReadPosition;
  }
  std::size_t length = static_cast<std::size_t>(ReadPosition - start);
  std::memcpy(buffer, WorkCopy + start, length);
  buffer[length] = '\0';
  return true;
}

}  // namespace

void ParseOptions(const char* text) {
  if (text == nullptr || *text == '\0') return;
  char word[kOptionCopySize];
  for (bool more = NextOptionToken(text, word); more; more = NextOptionToken(nullptr, word)) {
    if (!IsModifier(word[0])) {
      SetSourceNameWord(word);
      continue;
    }
    int keyPosition = 0;
    while (IsModifier(word[keyPosition])) ++keyPosition;
    char key = word[keyPosition];
    if (CurrentPhase == Phase::Startup && key == '?') ShowUsage();
    if (CurrentPhase == Phase::Startup && key == '*') {
      for (int option = 0; option < kOptionCount; ++option) ListOption(Option(option));
      host::Exit(kStatusAbort);
    }
    int found = -1;
    for (int option = 0; option < kOptionCount && key != '\0'; ++option) {
      if (OptionTable[option].key == key) {
        found = option;
        break;
      }
    }
    if (found >= 0) {
      ApplyOption(Option(found), keyPosition, word);
    } else if (CurrentPhase != Phase::Writing) {
      console::OptionWarning("Unrecognized option: %s%s", word);
    }
  }
}

namespace {

void ApplyOption(Option option, int keyPosition, const char* word) {
  if (option == BigVersion || option == Video) {
    if (CurrentPhase == Phase::Scanning) {
      console::ReportDiagnostic(console::OptionIgnored, nullptr, word);
      return;
    }
    if (CurrentPhase == Phase::Writing) return;
  }
  if (option == Test && CurrentPhase != Phase::Startup) {
    console::ReportDiagnostic(console::OptionIgnored, nullptr, word);
    return;
  }

  const OptionEntry& entry = OptionTable[option];
  char parameterWord[kOptionCopySize];
  const char* parameter = nullptr;  // found at the first "+", "-" or "/", used again later
  for (int i = 0; i < keyPosition; ++i) {
    char modifier = word[i];
    switch (modifier) {
      case '+':
      case '-':
      case '/':
        if (entry.kind == OptionKind::Switch) {
          std::int16_t value = modifier == '+' ? 1 : modifier == '-' ? 0 : entry.value == 0;
          if (TestWouldEnd(option, value, word)) break;
          SetSwitch(option, value);
        } else {
          if (parameter == nullptr) {
            int position = keyPosition;
            while (IsLetter(word[position])) ++position;
            if (word[position] != '\0') {
              parameter = word + position;
            } else if (NextOptionToken(nullptr, parameterWord)) {
              parameter = parameterWord;
            } else {
              console::StopEarly(console::EarlyStop::MissingParameter,
                                 CurrentPhase == Phase::Startup ? ShowPathHint : nullptr, modifier,
                                 entry.name);
            }
          }
          SetParameter(option, parameter);
        }
        ApplyOptionEffects(option);
        break;
      case ':':
        RememberOption(option);
        break;
      case '=':
        if (entry.kind == OptionKind::Switch && TestWouldEnd(option, entry.memoValue, word)) break;
        RecallOption(option);
        ApplyOptionEffects(option);
        break;
      case ';':
        ListOption(option);
        break;
    }
  }
}

void ListOption(Option option) {
  if (FirstListing) {
    ConsolePrint("%s", LineBreak);
    FirstListing = false;
  }
  const OptionEntry& entry = OptionTable[option];
  SetRole(ColourRole::Parameter);
  ConsolePrint("Option %s", entry.name);
  if (entry.kind == OptionKind::Text) {
    ConsolePrint(" is set to %s", entry.text);
  } else {
    ConsolePrint(" is %s", entry.value != 0 ? "on" : "off");
  }
  ConsolePrint(".%s", LineBreak);
  OptionListed = true;
}

}  // namespace

void ShowUsage() {
  if (OptionListed && !console::OptionWarned) return;
  PrintUsage();
  ShowPathHint();
  host::Exit(kStatusUsage);
}

void PrintUsage() {
  SetRole(ColourRole::Plain);
  ConsolePrint("%sUsage:  ", LineBreak);
  SetRole(ColourRole::Key);
  ConsolePrint("KORVEL ");
  SetRole(ColourRole::Parameter);
  ConsolePrint("filename");
  SetRole(ColourRole::Plain);
  ConsolePrint(" [");
  SetRole(ColourRole::Parameter);
  ConsolePrint("option");
  SetRole(ColourRole::Plain);
  ConsolePrint(" ...]%s", LineBreak);
  ConsolePrint("%sOptions:%s", LineBreak, LineBreak);
  for (int option = 0; option < kOptionCount; ++option) {
    const OptionEntry& entry = OptionTable[option];
    SetRole(ColourRole::Plain);
    ConsolePrint("  ");
    char hint = entry.kind == OptionKind::Text ? '/' : (option == Warnings ? '-' : '+');
    console::ConsolePut(hint);
    SetRole(ColourRole::Key);
    console::ConsolePut(entry.key);
    SetRole(ColourRole::Plain);
    int width = ConsolePrint("%s", entry.name + 1);
    if (entry.parameterName != nullptr) {
      SetRole(ColourRole::Key);
      width += ConsolePrint(" %s", entry.parameterName);
    }
    ConsolePrint("%*c", 20 - width, ' ');
    console::PrintMarked(HelpTexts[option]);
    ConsolePrint("%s", LineBreak);
  }
}

void NoteArguments(int argc, char** argv) {
  SlashInArgument = false;
  ModifierInName = BlankInName = nullptr;
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (argument[0] != '\0' && std::strchr(argument + 1, '/') != nullptr) SlashInArgument = true;
    while (IsWhite(*argument)) ++argument;
    if (*argument == '\0' || IsModifier(*argument)) continue;
    std::size_t nameLength = std::strcspn(argument, ModifierChars);
    if (ModifierInName == nullptr && argument[nameLength] != '\0' && argument[nameLength] != '/') {
      ModifierInName = argument;
    }
    std::size_t wordLength = std::strcspn(argument, " \t\n\v\f\r");
    const char* after = argument + wordLength;
    while (IsWhite(*after)) ++after;
    if (BlankInName == nullptr && *after != '\0') BlankInName = argument;
  }
}

namespace {

void ShowPathHint() {
  if (!SlashInArgument) return;
  SetRole(ColourRole::Plain);
  ConsolePrint(
      "Hint: on the command line \"/\" starts an option. Write a path with backslashes, "
      "%s, or run KORVEL in the source's folder.%s",
      host::kBackslashPathExample, LineBreak);
}

}  // namespace

void ShowSourceNameHint() {
  if (SlashInArgument) {
    ShowPathHint();
    return;
  }
  char upper[kOptionCopySize];
  if (ModifierInName != nullptr) {
    CopyCut(upper, ModifierInName, sizeof upper);
    UpperCaseText(upper);
    int nameLength = static_cast<int>(std::strcspn(upper, ModifierChars));
    SetRole(ColourRole::Plain);
    ConsolePrint(
        "Hint: on the command line \"%c\" starts an option: %s is read as %.*s and then %s. "
        "Give the file a name of letters, digits and _.%s",
        upper[nameLength], ModifierInName, nameLength, upper, upper + nameLength, LineBreak);
  } else if (BlankInName != nullptr) {
    CopyCut(upper, BlankInName, sizeof upper);
    UpperCaseText(upper);
    int wordLength = static_cast<int>(std::strcspn(upper, " \t\n\v\f\r"));
    const char* rest = upper + wordLength;
    while (IsWhite(*rest)) ++rest;
    int restLength = static_cast<int>(std::strlen(rest));
    while (restLength > 0 && IsWhite(rest[restLength - 1])) --restLength;
    SetRole(ColourRole::Plain);
    ConsolePrint(
        "Hint: on the command line a blank separates words: \"%s\" is read as %.*s and then "
        "%.*s. Give the file a name without blanks.%s",
        BlankInName, wordLength, upper, restLength, rest, LineBreak);
  }
}

}  // namespace options
