// Start-up, options and console output with standard output redirected: what
// korvel prints before it reads a source, byte for byte, and how it stops.
//
// Expected texts mark every change of colour role with {Role}. Under the DOS
// method the marks stand for nothing; under ANSI each is the role's escape
// sequence, so a row checks both where the program switches roles and that
// it never repeats a switch to the role already in force.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::Env;
using e2e::FileMap;
using e2e::Files;

// Which sequence of a role Styled writes for a mark. kNone writes nothing, which suits output
// under the DOS method; the other two pick a column of kRoleSequences. A case states the palette
// it expects the program to choose from its options, TERM and NO_COLOR.
enum class Palette { kNone, kColour, kMono };

// The two escape sequences of one colour role. Styled appends them as C strings, so both must be
// set for every role, even where the two are equal, as they are for Param.
struct RoleSequences {
  // Each sequence starts with 0, which resets the terminal's attributes, so nothing of the role
  // before it, such as bold, carries over into the next one.
  const char* colour;
  // Several roles share one monochrome sequence: Plain, Heading and Progress are all normal white,
  // while Key, Warning, Error and Fatal are all bold white. A switch between two such roles still
  // writes its sequence, so an expected text needs the mark even where the screen would look the
  // same.
  const char* mono;
};

// Keyed by the exact text between the braces of a mark, capital letters included. A role must be
// entered here before an expected text can name it; an unknown one fails the test in Styled.
const std::map<std::string, RoleSequences> kRoleSequences = {
    {"Plain", {"\x1b[0;36;40m", "\x1b[0;37;40m"}},
    {"Key", {"\x1b[0;36;40;1m", "\x1b[0;37;40;1m"}},
    {"Param", {"\x1b[0;34;40;1m", "\x1b[0;34;40;1m"}},
    {"Heading", {"\x1b[0;36;40;1m", "\x1b[0;37;40m"}},
    {"Progress", {"\x1b[0;32;40;1m", "\x1b[0;37;40m"}},
    {"Warning", {"\x1b[0;33;40;1m", "\x1b[0;37;40;1m"}},
    {"Error", {"\x1b[0;31;40;1m", "\x1b[0;37;40;1m"}},
    {"Fatal", {"\x1b[0;35;40;1m", "\x1b[0;37;40;1m"}},
};

// The bytes an expected text stands for under a palette.
std::string Styled(const std::string& text, Palette palette) {
  // Built from left to right by copying the text between marks and putting a sequence, or nothing,
  // in place of each mark. For example "{Key}B{Plain}ig" becomes "Big" under kNone, and under
  // kColour the Key sequence, "B", the Plain sequence and "ig".
  std::string bytes;
  // Everything before this position has been dealt with. It moves past a whole mark at a time, so
  // the loop ends at once on an empty text and right after a mark that closes the text.
  std::size_t at = 0;
  while (at < text.size()) {
    // Every opening brace is taken as the start of a mark, so an expected text cannot hold a
    // literal one. A closing brace outside a mark is copied like other text.
    const std::size_t open = text.find('{', at);
    // No mark is left, so the rest of the text is literal and goes in as it stands.
    if (open == std::string::npos) {
      bytes += text.substr(at);
      break;
    }
    // The literal text goes in before the sequence, since a mark takes effect from its own place
    // onwards. In "ab{Key}c" the brace is at 2, so "ab" is copied here, the closing brace is found
    // at 6 and the next pass starts at 7 with "c".
    bytes += text.substr(at, open - at);
    const std::size_t close = text.find('}', open);
    // The length is computed before close is known to be valid. Without a closing brace it becomes
    // a huge number, which substr cuts down to the end of the text, so the lookup itself does no
    // harm.
    const auto role = kRoleSequences.find(text.substr(open + 1, close - open - 1));
    // Both tests are needed. An unclosed "{Key" at the end of a text still yields the known role
    // "Key", so the lookup alone would accept it; close + 1 would then wrap round to 0 and the
    // loop would start over without end.
    if (close == std::string::npos || role == kRoleSequences.end()) {
      // ADD_FAILURE marks the test as failed but does not leave the function, which FAIL could not
      // do here because it returns no value. The unchanged text is then returned, so the marks
      // stay readable in the comparison that follows.
      ADD_FAILURE() << "bad role mark in expected text at " << open;
      return text;
    }
    // Under kNone neither line adds anything, yet the role has already been looked up. A misspelt
    // mark therefore fails in the DOS cases too, not just in the few that run under ANSI.
    if (palette == Palette::kColour) bytes += role->second.colour;
    if (palette == Palette::kMono) bytes += role->second.mono;
    // Goes on behind the closing brace, so the mark itself never reaches the expected bytes.
    at = close + 1;
  }
  // Reached when the text is used up or its last literal part has been copied; a bad mark has
  // returned earlier.
  return bytes;
}

// The banner with its switch to Heading. Cases that turn ANSI on from the command line use the
// bare e2e::kBanner instead: the banner is printed before those options are read, so no sequence
// may stand in front of it.
const std::string kBanner = "{Heading}" + e2e::kBanner;

// The help texts begin in the 25th column; their marked parts are in Key.
const std::string kUsage =
    "{Plain}\nUsage:  {Key}KORVEL {Param}filename{Plain} [{Param}option{Plain} ...]\n"
    "\nOptions:\n"
    "  +{Key}B{Plain}igVersion           Create output files for the 'big' version of QND.\n"
    "  +{Key}C{Plain}aseSensitive        Consider case when processing source file(s).\n"
    "  +{Key}D{Plain}ocument             Keep labels in the output files as comments.\n"
    "  +{Key}G{Plain}enerate             Run VALTOR (or VALTORB) after numbering.\n"
    "  +{Key}I{Plain}nform               Show number of each item available after scanning.\n"
    "  /{Key}K{Plain}eywordDelimiter{Key} C   {Plain}Make {Key}C{Plain} the new directive "
    "keyword delimiter.\n"
    "  /{Key}L{Plain}abelDelimiters{Key} OC   {Plain}Make {Key}O{Plain} and {Key}C{Plain} the "
    "new label delimiters.\n"
    "  /{Key}M{Plain}essageDelimiters{Key} OC {Plain}Make {Key}O{Plain} and {Key}C{Plain} the "
    "new message delimiters.\n"
    "  +{Key}R{Plain}un                  Run VALTOR & MIRRA (or VALTORB & MIRRAB) after "
    "numbering.\n"
    "  +{Key}S{Plain}taticMacros         Make macros static.\n"
    "  +{Key}T{Plain}est                 Test source file(s), but don't create output files.\n"
    "  -{Key}W{Plain}arnings             Disable warning messages.\n"
    "  /{Key}V{Plain}ideo{Key} method         {Plain}Video access: {Key}D{Plain}OS, "
    "{Key}A{Plain}NSI, {Key}B{Plain}IOS, {Key}F{Plain}ast; {Key}C{Plain}olor, "
    "{Key}M{Plain}ono.\n"
    "  /{Key}X{Plain}tension{Key} .EXT        {Plain}Make {Key}.EXT{Plain} the assumed filename "
    "extension.\n";

// The fourteen listings of "/*" after the first one's line break, options
// at their defaults but Video, which is given.
std::string AllListings(const std::string& video) {
  // Neither the first line break nor the role is included, because callers place them: "\n{Param}"
  // normally, or nothing when another listing has come first. The literals in front of video are
  // joined into one by the compiler, and adding the string to it gives a std::string.
  return "Option BigVersion is off.\n"
         "Option CaseSensitive is off.\n"
         "Option Document is off.\n"
         "Option Generate is off.\n"
         "Option Inform is off.\n"
         "Option KeywordDelimiter is set to #.\n"
         "Option LabelDelimiters is set to [].\n"
         "Option MessageDelimiters is set to \"\".\n"
         "Option Run is off.\n"
         "Option StaticMacros is off.\n"
         "Option Test is off.\n"
         "Option Warnings is on.\n"
         "Option Video is set to " +
         video +
         ".\n"
         "Option Xtension is set to .QND.\n";
}

// The role changes before the line break here, whereas a listing breaks the line first and then
// changes to Param. Under ANSI that order shows in the bytes. The path is the name as the program
// tries it: "game" is expected as GAME.QND, and a run without a name that has shown a listing
// tries plain ".QND".
std::string CantOpen(const std::string& path) {
  return "{Error}\nCan't open " + path + ".\n";
}

// The word is given in capitals and with its modifiers, as in "--HELP" or "+-". This is a warning,
// so the run goes on, and a case must also spell out what follows: the usage screen, or the source
// that cannot be opened.
std::string Unrecognised(const std::string& word) {
  return "{Warning}\nWarning: Unrecognized option: " + word + "\n";
}

// The text is the parameter, not the letters written behind the key. With the arguments "/VE" and
// "X" the E belongs to the option's name, X is taken as the method and named here, and no source
// name is left, so the usage screen follows.
std::string BadVideo(const std::string& text) {
  return "{Warning}\nWarning: Unrecognized video method: " + text + "\n";
}

// Takes the modifier as typed and the option's full name, whatever was written of it: "-K" is
// reported as "-KeywordDelimiter". Of several modifiers only the last is named, so "GAME--version"
// gives "-Video". Unlike a warning, this ends the run, with status 99.
std::string NeedsParameter(const std::string& modifier_and_name) {
  return "{Error}\nOption " + modifier_and_name + " requires one or more parameters.\n";
}

// The line added when the run stops on its command line or its source and an
// argument holds "/" after its first character, as a path with slashes does.
// cmd.exe keeps quotes in the word: the Windows program advises none.
const std::string kPathHint =
    e2e::kWindowsPrograms
        ? "Hint: on the command line \"/\" starts an option. Write a path with backslashes, as "
          "GAMES\\CAVE (no quotes needed in cmd.exe or PowerShell), or run KORVEL in the "
          "source's folder.\n"
        : "Hint: on the command line \"/\" starts an option. Write a path with backslashes, "
          "quoted ('GAMES\\CAVE'), or run KORVEL in the source's folder.\n";

// The line added when the source cannot be opened and a name argument goes on
// with another modifier character, read as NAME and then REST.
std::string ModifierHint(char modifier, const std::string& argument, const std::string& name,
                         const std::string& rest) {
  // The literal is made a std::string first, because adding a char to a plain literal would move
  // the pointer instead of appending. The argument is shown as typed, name and rest as read, in
  // capitals: '+', "old+new", "OLD" and "+NEW" give "old+new is read as OLD and then +NEW".
  return std::string("Hint: on the command line \"") + modifier +
         "\" starts an option: " + argument + " is read as " + name + " and then " + rest +
         ". Give the file a name of letters, digits and _.\n";
}

// ... or holds a blank between two words.
std::string BlankHint(const std::string& argument, const std::string& first,
                      const std::string& rest) {
  // Quotes enclose the argument so that a blank at its end can be seen. For "my big game " the
  // hint says MY and then BIG GAME, without the last blank, although the file that could not be
  // opened is GAME.QND: each word replaces the name before it, so the last one counts.
  return "Hint: on the command line a blank separates words: \"" + argument + "\" is read as " +
         first + " and then " + rest + ". Give the file a name without blanks.\n";
}

// Two line breaks follow the switch to Error, where the other messages have one. The name is
// refused before any attempt to open it, so no CantOpen text comes after this.
const std::string kWildcard = "{Error}\n\nWildcard characters (? and *) not supported.\n";

// For cases that set no KORVEL variable but name a video method on the command line. ANSI output
// is expected in colour only with a TERM other than "dumb" and with NO_COLOR absent or empty,
// unless COLOR is asked for, so without this the ANSI cases would expect mono.
const Env kColourTerminal = {{"TERM", "xterm"}};

// One run of the program and what it must leave behind. The table names its fields, and C++ wants
// such initialisers in the order of declaration, so moving a field here means reordering the rows
// as well. Fields left out keep the defaults given here.
struct StartupCase {
  // Also becomes part of the GoogleTest name, so it must be unique in the table and consist of
  // letters, digits and underscores.
  std::string name{};
  // The input files of the run. Most cases give none, so a source name there ends in CantOpen and
  // the test sees the start-up output alone.
  Files files{};
  // One element is one argument, but not always one word to the program: "my big game " is split
  // at its blanks, and "GAME/G;G" holds a name and two options.
  std::vector<std::string> args{};
  // The KORVEL variable holds options too, and they are handled before the banner: their messages
  // come first, and the command line can override them. A parameter needs a blank before it, since
  // the letters in "/VANSI" count as part of the option's name and leave Video without one.
  Env env{};
  // Written with role marks, which Styled turns into bytes using the palette below. An empty
  // string would be a real expectation, namely no output at all, and so differs from leaving the
  // field out.
  std::optional<std::string> out{};  // unchecked when absent
  std::optional<int> status{};       // absent: any orderly end
  // Holds for the whole text, so a run that changes method midway leaves out the marks where no
  // sequence is due. After ";W" has set Param under DOS, a ";B" listing under ANSI is still in
  // Param and stands unmarked, while the Error message after it has its mark.
  Palette palette = Palette::kNone;
  // When given, it must list the inputs as well as what the run adds: the case with an empty
  // game.qnd names that file and the new, empty GAME.DAT.
  std::optional<FileMap> files_after{};  // absent: the files given, unchanged
};

// Makes the oversized inputs. Repeat(" ;W", 200) is 600 characters of separate options, and
// Repeat("D/", 120) + "GAME" is one path of 244. A count of zero or less gives an empty string.
std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) all += text;
  return all;
}

// Many arguments instead of one long one: 80 copies of a 29-character option come to 2320
// characters before any separators. The count must not be negative, as the cast would turn it into
// an enormous size.
std::vector<std::string> ManyWords(int count, const std::string& word) {
  return std::vector<std::string>(static_cast<std::size_t>(count), word);
}

// Expected output is put together in the order the program writes it: messages from the
// environment, the banner, messages from the command line, then the usage screen or the attempt to
// open the source. The table has to stay below the strings it uses, since constants in one file
// are initialised from top to bottom. The oversized cases at the end give neither output nor
// status, so they check for an orderly end, an empty standard error and unchanged files.
const std::vector<StartupCase> kCases = {
    // ---- Usage screen and stops --------------------------------------------------
    {.name = "no_arguments_shows_usage", .out = kBanner + kUsage, .status = 1},
    {.name = "empty_environment_variable",
     .env = {{"KORVEL", ""}},
     .out = kBanner + kUsage,
     .status = 1},
    {.name = "question_mark_option_shows_usage",
     .args = {"/?"},
     .out = kBanner + kUsage,
     .status = 1},
    {.name = "question_mark_from_environment_before_banner",
     .env = {{"KORVEL", "+?"}},
     .out = kUsage,
     .status = 1},
    // A word that does not begin with a modifier is a source name, even "*".
    {.name = "star_alone_is_a_wildcard_name",
     .args = {"*"},
     .out = kBanner + kWildcard,
     .status = 1},
    {.name = "question_mark_alone_is_a_wildcard_name",
     .args = {"?"},
     .out = kBanner + kWildcard,
     .status = 1},
    {.name = "star_option_lists_all",
     .args = {"/*"},
     .out = kBanner + "\n{Param}" + AllListings("DOS"),
     .status = 99},
    {.name = "star_option_lists_all_and_stops_there",
     .args = {"/*", "X", "/Z"},
     .out = kBanner + "\n{Param}" + AllListings("DOS"),
     .status = 99},
    {.name = "star_option_from_environment_before_banner",
     .env = {{"KORVEL", ";*"}},
     .out = "\n{Param}" + AllListings("DOS"),
     .status = 99},
    {.name = "star_option_shows_values_set_before_it",
     .args = {"+B", "-W", "/K", "!", "/*"},
     .out = kBanner + "\n{Param}Option BigVersion is on.\n"
                      "Option CaseSensitive is off.\n"
                      "Option Document is off.\n"
                      "Option Generate is off.\n"
                      "Option Inform is off.\n"
                      "Option KeywordDelimiter is set to !.\n"
                      "Option LabelDelimiters is set to [].\n"
                      "Option MessageDelimiters is set to \"\".\n"
                      "Option Run is off.\n"
                      "Option StaticMacros is off.\n"
                      "Option Test is off.\n"
                      "Option Warnings is off.\n"
                      "Option Video is set to DOS.\n"
                      "Option Xtension is set to .QND.\n",
     .status = 99},
    {.name = "only_first_listing_has_line_break",
     .args = {";W", "/*"},
     .out = kBanner + "\n{Param}Option Warnings is on.\n" + AllListings("DOS"),
     .status = 99},
    {.name = "listing_alone_opens_extension_only",
     .args = {";W", "+;B"},
     .out =
         kBanner + "\n{Param}Option Warnings is on.\nOption BigVersion is on.\n" + CantOpen(".QND"),
     .status = 1},
    {.name = "video_without_parameter",
     .args = {"/V"},
     .out = kBanner + NeedsParameter("/Video"),
     .status = 99},
    {.name = "parameter_error_names_the_modifier",
     .args = {"X", "-K"},
     .out = kBanner + NeedsParameter("-KeywordDelimiter"),
     .status = 99},
    // The letters after the key belong to the option's name.
    {.name = "video_letters_run_into_the_name",
     .args = {"/VANSI"},
     .out = kBanner + NeedsParameter("/Video"),
     .status = 99},
    {.name = "video_without_parameter_in_environment",
     .env = {{"KORVEL", "/VANSI"}},
     .out = NeedsParameter("/Video"),
     .status = 99},
    {.name = "unrecognised_option_warned",
     .args = {"X", "/Z"},
     .out = kBanner + Unrecognised("/Z") + CantOpen("X.QND"),
     .status = 1},
    {.name = "modifiers_alone_warned",
     .args = {"X", "+"},
     .out = kBanner + Unrecognised("+") + CantOpen("X.QND"),
     .status = 1},
    {.name = "modifiers_alone_then_usage",
     .args = {"+-"},
     .out = kBanner + Unrecognised("+-") + kUsage,
     .status = 1},
    // After a listing "?" shows nothing; its warning then lets the usage
    // screen through at the missing source name.
    {.name = "question_mark_after_listing",
     .args = {";W", "/?"},
     .out = kBanner + "\n{Param}Option Warnings is on.\n" + Unrecognised("/?") + kUsage,
     .status = 1},
    {.name = "question_mark_after_listing_with_name",
     .args = {";W", "/?", "X"},
     .out = kBanner + "\n{Param}Option Warnings is on.\n" + Unrecognised("/?") + CantOpen("X.QND"),
     .status = 1},

    // ---- Environment and command line ---------------------------------------------
    {.name = "environment_options_before_banner",
     .env = {{"KORVEL", ";W"}},
     .out = "\n{Param}Option Warnings is on.\n" + kBanner + CantOpen(".QND"),
     .status = 1},
    {.name = "environment_warning_before_banner",
     .env = {{"KORVEL", "/Z"}},
     .out = Unrecognised("/Z") + kBanner + kUsage,
     .status = 1},
    {.name = "environment_options_apply",
     .args = {";B;W"},
     .env = {{"KORVEL", "+B -W"}},
     .out = kBanner + "\n{Param}Option BigVersion is on.\nOption Warnings is off.\n" +
            CantOpen(".QND"),
     .status = 1},
    {.name = "command_line_wins_over_environment",
     .args = {"-B", "+W", ";B;W"},
     .env = {{"KORVEL", "+B -W"}},
     .out = kBanner + "\n{Param}Option BigVersion is off.\nOption Warnings is on.\n" +
            CantOpen(".QND"),
     .status = 1},
    {.name = "environment_holds_source_name",
     .env = {{"KORVEL", "GAME"}},
     .out = kBanner + CantOpen("GAME.QND"),
     .status = 1},
    {.name = "command_line_name_replaces_environment_name",
     .args = {"OTHER"},
     .env = {{"KORVEL", "GAME"}},
     .out = kBanner + CantOpen("OTHER.QND"),
     .status = 1},
    {.name = "last_name_wins",
     .args = {"ONE", "TWO"},
     .out = kBanner + CantOpen("TWO.QND"),
     .status = 1},
    {.name = "environment_source_is_processed",
     .files = {{"game.qnd", ""}},
     .env = {{"KORVEL", "game"}},
     .status = 0,
     .files_after = FileMap{{"game.qnd", ""}, {"GAME.DAT", ""}}},
    {.name = "name_and_options_in_one_word",
     .args = {"GAME/G;G"},
     .out = kBanner + "\n{Param}Option Generate is on.\n" + CantOpen("GAME.QND") + "{Plain}" +
            kPathHint,
     .status = 1},
    {.name = "name_and_options_as_separate_words",
     .args = {"GAME", "/G", ";G"},
     .out = kBanner + "\n{Param}Option Generate is on.\n" + CantOpen("GAME.QND"),
     .status = 1},
    {.name = "minus_in_name_is_an_option",
     .args = {"+G", "MY-GAME", ";G"},
     .out = kBanner + "\n{Param}Option Generate is off.\n" + CantOpen("MY.QND") + "{Plain}" +
            ModifierHint('-', "MY-GAME", "MY", "-GAME"),
     .status = 1},
    {.name = "colon_in_name_is_an_option",
     .args = {"C:\\GAMES\\CAVE"},
     .out = kBanner + Unrecognised(":\\GAMES\\CAVE") + CantOpen("C.QND") + "{Plain}" +
            ModifierHint(':', "C:\\GAMES\\CAVE", "C", ":\\GAMES\\CAVE"),
     .status = 1},
    {.name = "everything_upper_cased",
     .args = {"game", "/bigversion", ";b"},
     .out = kBanner + "\n{Param}Option BigVersion is on.\n" + CantOpen("GAME.QND"),
     .status = 1},
    {.name = "several_keys_in_one_argument",
     .args = {"+B-W", ";B;W"},
     .out = kBanner + "\n{Param}Option BigVersion is on.\nOption Warnings is off.\n" +
            CantOpen(".QND"),
     .status = 1},

    // ---- Remember, recall, parameters ---------------------------------------------
    {.name = "remember_and_recall_switch",
     .args = {":W", "-W", "=W", ";W"},
     .out = kBanner + "\n{Param}Option Warnings is on.\n" + CantOpen(".QND"),
     .status = 1},
    {.name = "recall_switch_before_remember_gives_default",
     .args = {"-W", "=W", ";W"},
     .out = kBanner + "\n{Param}Option Warnings is on.\n" + CantOpen(".QND"),
     .status = 1},
    {.name = "remember_and_recall_text",
     .args = {"/X", ".SRC", ":X", "/X", ".ABC", "=X", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .SRC.\n" + CantOpen(".SRC"),
     .status = 1},
    {.name = "recall_text_before_remember_gives_default",
     .args = {"/X", ".SRC", "=X", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .QND.\n" + CantOpen(".QND"),
     .status = 1},
    {.name = "xtension_parameter_in_the_word",
     .args = {"/X.SRC", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .SRC.\n" + CantOpen(".SRC"),
     .status = 1},
    {.name = "xtension_parameter_in_next_word",
     .args = {"/X", ".SRC", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .SRC.\n" + CantOpen(".SRC"),
     .status = 1},
    {.name = "xtension_written_with_its_name",
     .args = {"/Xtension", ".SRC", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .SRC.\n" + CantOpen(".SRC"),
     .status = 1},
    {.name = "xtension_in_small_letters",
     .args = {"/xtension", ".src", ";x"},
     .out = kBanner + "\n{Param}Option Xtension is set to .SRC.\n" + CantOpen(".SRC"),
     .status = 1},
    {.name = "xtension_given_to_source_name",
     .args = {"GAME", "/X.SRC"},
     .out = kBanner + CantOpen("GAME.SRC"),
     .status = 1},
    {.name = "text_parameter_keeps_seven_characters",
     .args = {"X.Y", "/X", ".ABCDEFGHIJ", ";X"},
     .out = kBanner + "\n{Param}Option Xtension is set to .ABCDEF.\n" + CantOpen("X.Y"),
     .status = 1},
    {.name = "one_label_delimiter_is_doubled",
     .args = {"X", "/L(", ";L"},
     .out = kBanner + "\n{Param}Option LabelDelimiters is set to ((.\n" + CantOpen("X.QND"),
     .status = 1},
    {.name = "two_label_delimiters",
     .args = {"X", "/L<>", ";L"},
     .out = kBanner + "\n{Param}Option LabelDelimiters is set to <>.\n" + CantOpen("X.QND"),
     .status = 1},
    {.name = "one_message_delimiter_is_doubled",
     .args = {"X", "/M'", ";M"},
     .out = kBanner + "\n{Param}Option MessageDelimiters is set to ''.\n" + CantOpen("X.QND"),
     .status = 1},
    {.name = "parameter_word_may_be_a_modifier",
     .args = {"X", "/K", "/", ";K"},
     .out = kBanner + "\n{Param}Option KeywordDelimiter is set to /.\n" + CantOpen("X.QND"),
     .status = 1},
    {.name = "parameter_word_may_be_an_option",
     .args = {"X", "/L", ";L", ";L"},
     .out = kBanner + "\n{Param}Option LabelDelimiters is set to ;L.\n" + CantOpen("X.QND"),
     .status = 1},

    // ---- Video methods with output redirected ---------------------------------------
    {.name = "unrecognised_video_method",
     .args = {"X", "/V", "E"},
     .out = kBanner + BadVideo("E") + CantOpen("X.QND"),
     .status = 1},
    {.name = "unrecognised_video_method_kept_as_text",
     .args = {"/V", "7", ";V"},
     .out = kBanner + BadVideo("7") + "\n{Param}Option Video is set to 7.\n" + kUsage,
     .status = 1},
    {.name = "video_letters_take_next_word",
     .args = {"/VE", "X"},
     .out = kBanner + BadVideo("X") + kUsage,
     .status = 1},
    {.name = "bios_ignored_when_redirected",
     .args = {"/V", "BIOS", ";V", "X"},
     .out = kBanner + "\n{Param}Option Video is set to BIOS.\n" + CantOpen("X.QND"),
     .status = 1},
    {.name = "fast_ignored_when_redirected",
     .args = {"/V", "FAST", "X"},
     .out = kBanner + CantOpen("X.QND"),
     .status = 1},
    {.name = "color_ignored_when_redirected",
     .args = {"/V", "COLOR", "X"},
     .env = kColourTerminal,
     .out = kBanner + CantOpen("X.QND"),
     .status = 1},
    {.name = "mono_ignored_when_redirected",
     .args = {"/V", "MONO", "X"},
     .out = kBanner + CantOpen("X.QND"),
     .status = 1},

    // ---- ANSI method ------------------------------------------------------------------
    {.name = "ansi_usage_colour",
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kColour},
    {.name = "ansi_usage_mono_with_no_color",
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}, {"NO_COLOR", "1"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kMono},
    {.name = "ansi_usage_mono_without_term",
     .env = {{"KORVEL", "/V ANSI"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kMono},
    {.name = "ansi_usage_mono_on_dumb_term",
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "dumb"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kMono},
    {.name = "ansi_empty_no_color_is_colour",
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}, {"NO_COLOR", ""}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kColour},
    {.name = "ansi_in_small_letters",
     .env = {{"KORVEL", "/v ansi"}, {"TERM", "xterm"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kColour},
    {.name = "ansi_listings",
     .args = {"/*"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + "\n{Param}" + AllListings("ANSI"),
     .status = 99,
     .palette = Palette::kColour},
    {.name = "ansi_warning_and_error_colour",
     .args = {"X", "/Z"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + Unrecognised("/Z") + CantOpen("X.QND"),
     .status = 1,
     .palette = Palette::kColour},
    // Warning and Error look alike in monochrome but are two roles.
    {.name = "ansi_warning_and_error_mono",
     .args = {"X", "/Z"},
     .env = {{"KORVEL", "/V ANSI"}},
     .out = kBanner + Unrecognised("/Z") + CantOpen("X.QND"),
     .status = 1,
     .palette = Palette::kMono},
    {.name = "ansi_parameter_error",
     .args = {"/K"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + NeedsParameter("/KeywordDelimiter"),
     .status = 99,
     .palette = Palette::kColour},
    {.name = "ansi_video_warning",
     .args = {"X", "/V", "Z"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + BadVideo("Z") + CantOpen("X.QND"),
     .status = 1,
     .palette = Palette::kColour},
    {.name = "ansi_environment_warning_before_banner",
     .env = {{"KORVEL", "/V ANSI /Z"}, {"TERM", "xterm"}},
     .out = Unrecognised("/Z") + kBanner + kUsage,
     .status = 1,
     .palette = Palette::kColour},
    // The banner comes before the command line's options.
    {.name = "ansi_from_command_line_after_banner",
     .args = {"/V", "ANSI", "X"},
     .env = kColourTerminal,
     .out = e2e::kBanner + CantOpen("X.QND"),
     .status = 1,
     .palette = Palette::kColour},
    // The role in force is kept across a change of method: switching to it
    // again writes nothing.
    {.name = "ansi_keeps_role_of_earlier_method",
     .args = {";W", "/V", "ANSI", ";B"},
     .env = kColourTerminal,
     .out =
         e2e::kBanner + "\nOption Warnings is on.\nOption BigVersion is off.\n" + CantOpen(".QND"),
     .status = 1,
     .palette = Palette::kColour},
    {.name = "dos_after_ansi_writes_no_sequences",
     .args = {"/V", "DOS", "X"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + "\nCan't open X.QND.\n",
     .status = 1,
     .palette = Palette::kColour},
    {.name = "color_after_ansi_forces_colour",
     .env = {{"KORVEL", "/V ANSI /V COLOR"}, {"TERM", "xterm"}, {"NO_COLOR", "1"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kColour},
    {.name = "mono_after_ansi_forces_mono",
     .env = {{"KORVEL", "/V ANSI /V MONO"}, {"TERM", "xterm"}},
     .out = kBanner + kUsage,
     .status = 1,
     .palette = Palette::kMono},
    {.name = "bios_after_ansi_keeps_ansi_when_redirected",
     .args = {"X"},
     .env = {{"KORVEL", "/V ANSI /V BIOS"}, {"TERM", "xterm"}},
     .out = kBanner + CantOpen("X.QND"),
     .status = 1,
     .palette = Palette::kColour},

    // ---- A path written with slashes: how to write it ----------------------------------
    {.name = "slash_path_lacks_parameter",
     .args = {"examples/LANTERN"},
     .out = kBanner + NeedsParameter("/LabelDelimiters") + "{Plain}" + kPathHint,
     .status = 99},
    {.name = "slash_path_leaves_no_name",
     .args = {"./game"},
     .out = kBanner + kUsage + kPathHint,
     .status = 1},
    {.name = "slash_path_unrecognized",
     .args = {"/home/me/game"},
     .out = kBanner + Unrecognised("/HOME") + kUsage + kPathHint,
     .status = 1},
    {.name = "slash_path_cannot_be_opened",
     .args = {"games/cave.qnd"},
     .env = {{"KORVEL", "/V ANSI"}, {"TERM", "xterm"}},
     .out = kBanner + CantOpen("GAMES.QND") + "{Plain}" + kPathHint,
     .status = 1,
     .palette = Palette::kColour},
    {.name = "slash_in_a_later_argument",
     .args = {"CAVE", "+I", "lib/cave"},  // the source LIB and the option /CAVE
     .out = kBanner + CantOpen("LIB.QND") + "{Plain}" + kPathHint,
     .status = 1},
    // Slashes that only begin option words, and the environment, give no hint.
    {.name = "leading_slashes_give_no_hint",
     .args = {"CAVE", "/I", "/W"},
     .out = kBanner + CantOpen("CAVE.QND"),
     .status = 1},
    {.name = "environment_stop_gives_no_hint",
     .args = {"games/cave"},
     .env = {{"KORVEL", "/K"}},
     .out = "{Error}\nOption /KeywordDelimiter requires one or more parameters.\n",
     .status = 99},
    {.name = "run_that_goes_on_gives_no_hint",
     .files = {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\n"}},
     .args = {"GAME/T-W"},
     .out = kBanner +
            "{Heading}\nScanning for labels...\n{Progress}GAME.QND: 1 label defined:\n"
            "    1 room\n{Heading}\nTesting label references...\n{Progress}1 label verified\n",
     .status = 0},

    // ---- A name cut by another modifier or by a blank: said only when the
    // source cannot be opened; option words and names that open say nothing.
    {.name = "plus_in_name_is_an_option",
     .args = {"old+new"},
     .out = kBanner + Unrecognised("+NEW") + CantOpen("OLD.QND") + "{Plain}" +
            ModifierHint('+', "old+new", "OLD", "+NEW"),
     .status = 1},
    {.name = "blank_in_name_makes_two_words",
     .args = {"my big game "},
     .out =
         kBanner + CantOpen("GAME.QND") + "{Plain}" + BlankHint("my big game ", "MY", "BIG GAME"),
     .status = 1},
    {.name = "slash_hint_comes_first",
     .args = {"my-game", "lib/cave"},
     .out = kBanner + CantOpen("LIB.QND") + "{Plain}" + kPathHint,
     .status = 1},
    {.name = "option_words_give_no_hint",
     .args = {"CAVE", "-W+D", "+I", " +T"},
     .out = kBanner + CantOpen("CAVE.QND"),
     .status = 1},
    {.name = "minus_in_name_that_opens_gives_no_hint",
     .files = {{"GAME.QND", "ROOM [Hall]\nEND_ROOM\n"}},
     .args = {"game-w", "/T"},
     .out = kBanner +
            "{Heading}\nScanning for labels...\n{Progress}GAME.QND: 1 label defined:\n"
            "    1 room\n{Heading}\nTesting label references...\n{Progress}1 label verified\n",
     .status = 0},
    {.name = "minus_in_name_at_an_option_stop_gives_no_hint",
     .args = {"my-game", "/K"},
     .out = kBanner + NeedsParameter("/KeywordDelimiter"),
     .status = 99},

    // ---- --help and --version, as the only argument --------------------------------
    {.name = "help", .args = {"--help"}, .out = kBanner + kUsage, .status = 0},
    {.name = "help_in_the_colours_of_the_variable",
     .args = {"--help"},
     .env = {{"KORVEL", "/V ANSI /V MONO"}, {"TERM", "xterm"}},
     .out = kBanner + kUsage,
     .status = 0,
     .palette = Palette::kMono},
    {.name = "version",
     .args = {"--version"},
     .out = "{Plain}korvel (Quendar) " QUENDAR_VERSION " (KORVEL Version 1.08)\n",
     .status = 0},
    {.name = "help_with_another_argument_is_an_option_word",
     .args = {"--help", "GAME"},
     .out = kBanner + Unrecognised("--HELP") + CantOpen("GAME.QND"),
     .status = 1},
    {.name = "version_in_a_source_name_position",
     .args = {"GAME--version"},
     .out = kBanner + NeedsParameter("-Video"),
     .status = 99},

    // ---- Oversized input never breaks the program ------------------------------------
    {.name = "long_environment_text", .env = {{"KORVEL", Repeat(" ;W", 200)}}},
    {.name = "long_environment_word", .env = {{"KORVEL", "/X" + Repeat(".", 600)}}},
    {.name = "long_command_line", .args = ManyWords(80, "/X.ABCDEFGHIJKLMNOPQRSTUVWXYZ")},
    {.name = "long_modifier_word", .args = {Repeat("+", 400)}},
    {.name = "long_parameter_word", .args = {"/K", Repeat("!", 400)}},
    {.name = "long_source_name", .args = {Repeat("A", 300)}},
    {.name = "long_source_path", .args = {Repeat("D/", 120) + "GAME"}},
    {.name = "long_source_name_from_environment", .env = {{"KORVEL", Repeat("N", 300)}}},
};

// Turns the inputs of a case into the files expected afterwards when the case does not list them
// itself. Without inputs the result is empty, so such a case also checks that the run created no
// file.
FileMap RegularInputs(const Files& files) {
  FileMap regular;
  for (const auto& [name, entry] : files) {
    // Only the name and data of plain files are carried over, as a FileMap has no place for an
    // entry's kind. Entries of another kind are left out of the expectation.
    if (entry.kind == e2e::Entry::Kind::kFile) regular[name] = entry.data;
  }
  return regular;
}

// Has no state or set-up of its own; it ties the tests to StartupCase so that GetParam returns a
// row of the table.
class Startup : public ::testing::TestWithParam<StartupCase> {};

// Runs the program once and holds that one outcome against the row. The checks are EXPECT rather
// than ASSERT, so a wrong status does not hide a difference in the output or files, which often
// explains it.
TEST_P(Startup, Run) {
  const StartupCase& c = GetParam();
  // Adds the case name to each failure reported until the test ends. The one about a bad role mark
  // in Styled needs this, since that function does not know which case it serves.
  SCOPED_TRACE("case " + c.name);
  // The braces fill the argument by position, so files, arguments and environment must stay in
  // this order.
  const e2e::Outcome outcome = e2e::RunCase({c.files, c.args, c.env});

  // Asks whether a status was given, not whether it is nonzero: an expected 0 enters this branch
  // and is compared like the others.
  if (c.status) {
    // A case without expected output still shows it: under Wine a program
    // that could not be started is status 1 too, with Wine's reason there.
    EXPECT_TRUE(e2e::ExitedWith(outcome.status, *c.status))
        << c.name << ", standard output: " << e2e::Escape(outcome.out);
  } else {
    // With no status given, any code will do as long as the program ended by itself in an orderly
    // way, which is what the oversized inputs are about.
    EXPECT_TRUE(e2e::ExitedSanely(outcome.status)) << c.name;
  }
  // The oversized cases leave the output out, so nothing is compared for them here; the checks of
  // standard error and files below still apply.
  if (c.out) {
    EXPECT_TRUE(
        e2e::SameBytes(c.name + ": standard output", Styled(*c.out, c.palette), outcome.out));
  }
  // Applies to every case, those that stop with an error included: messages belong on standard
  // output, and a single byte here is a failure.
  EXPECT_TRUE(e2e::SameBytes(c.name + ": standard error", "", outcome.err));
  // Falls back on the inputs when the case lists no files. The runs that scan GAME.QND to the end
  // can rely on this because they turn on Test with "/T", which keeps the program from creating
  // output files.
  EXPECT_TRUE(e2e::SameFiles(c.files_after.value_or(RegularInputs(c.files)), outcome.files))
      << c.name;
}

// Makes one test of each row, with names such as Korvel/Startup.Run/last_name_wins, so a single
// case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Korvel, Startup, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<StartupCase>& info) {
                           // Without this function GoogleTest would number the rows, and a row
                           // added in the middle would rename all those after it.
                           return info.param.name;
                         });

}  // namespace
