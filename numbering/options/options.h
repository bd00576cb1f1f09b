// The option parser: the one reader of option texts, with the consequences
// of setting an option, the option listings and the usage screen. The
// values themselves are in numbering/shared/option_values.h.
#pragma once

#include "numbering/shared/option_values.h"

namespace options {

using shared::Option;

/// The consequences of a change of `option` on other options and the console.
void ApplyOptionEffects(Option option);

/// Forgets the text being parsed and the listings printed (process start; tests).
void ResetParser();

/// Parses a whole option text; a null or empty text does nothing.
void ParseOptions(const char* text);

/// Prints the usage screen and ends the run with status 1; returns at once
/// when a listing was printed and no option warning.
void ShowUsage();

/// Prints the usage screen, whatever was printed before it.
void PrintUsage();

/// Notes whether an argument of the command line holds a "/" after its first
/// character, as a path written with slashes does, and which arguments hold
/// a name cut by another modifier character or a blank; called just before
/// the command line is parsed. The arguments must last for the run.
void NoteArguments(int argc, char** argv);

/// The hint of a source that cannot be opened: ShowPathHint's, or else, when
/// an argument holds a modifier character after its start (my-game) or a
/// blank between words, one line on how the command line read it.
void ShowSourceNameHint();

}  // namespace options
