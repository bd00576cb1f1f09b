// Source input and labels through the built program: how a source name and
// include names become files, how lines are read (line ends, Ctrl-Z, long
// lines, binary bytes), the directives, the keyboard cancel on a terminal,
// and how the scanning pass fills the label store and sums it up.
//
// Standard output is a pipe in the table runs, so the console text is plain,
// with line feeds and no progress lines. Each row states the console text
// after the banner up to the heading of the output pass, and where it matters
// the text from that heading on and the files the run leaves behind.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness.h"

namespace {

using e2e::Dos;
using e2e::Files;
using e2e::kBanner;
using e2e::PtySession;
using namespace std::chrono_literals;

const std::string kScanning = "\nScanning for labels...\n";
// The heading of the output pass; the label summary before it ends without a
// line break.
const std::string kWriting = "\n\nWriting output files...\n";

// `count` lines made by `line` from their numbers 1 to `count`.
std::string Lines(int count, const std::function<std::string(int)>& line) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += line(i) + "\n";
  return text;
}

// A diagnostic line: severity, file name in 12 columns, line number in 4, the
// message with the colon in its 21st column, and the offending text, cut to
// 26 characters and "..." from 30 characters on.
std::string Diagnostic(const std::string& severity, const std::string& file, int line,
                       const std::string& message, std::string text) {
  if (text.size() >= 30) text = text.substr(0, 26) + "...";
  char head[64];
  std::snprintf(head, sizeof head, "%-9s%-12s @%4d ", (severity + ":").c_str(), file.c_str(), line);
  return head + message + std::string(20 - message.size(), ' ') + ": " + text + "\n";
}

std::string Error(const std::string& file, int line, const std::string& message,
                  const std::string& text) {
  return Diagnostic("Error", file, line, message, text);
}

std::string Fatal(const std::string& file, int line, const std::string& message,
                  const std::string& text) {
  return Diagnostic("Fatal", file, line, message, text);
}

// The line after an include that is not found: where it was looked for,
// beside the main source (in `folder`, empty for the current one) or in the
// folder the include named.
std::string LookedBeside(const std::string& file, const std::string& folder = "") {
  return "Hint: looked for " + file + " beside the main source, in " +
         (folder.empty() ? "the current folder" : folder) + ".\n";
}

std::string LookedIn(const std::string& file, const std::string& folder) {
  return "Hint: looked for " + file + " in " + folder + ".\n";
}

// The line after a refusal of a name longer than 8.3 whose file is there as
// written (`path`).
std::string CutNameHint(const std::string& path) {
  return "Hint: " + path +
         " is there, but a name is cut to 8 characters and an extension to 3, as under DOS (the "
         "game compiler could not open it either): rename the file.\n";
}

struct Row {
  std::string name{};
  Files files{};
  std::vector<std::string> args{"cave"};
  // The console text after the banner, up to the heading of the output pass
  // (all of it when the run stops earlier).
  std::string scan{};
  int status = 0;
  // The console text from the heading of the output pass on; "" when the run
  // must stop before it; unchecked when absent.
  std::optional<std::string> writing{};
  // The files the run adds beside the given ones (which stay as they were);
  // unchecked when absent.
  std::optional<e2e::FileMap> outputs{};
  e2e::Env env{};
};

std::string RowName(const ::testing::TestParamInfo<Row>& info) {
  return info.param.name;
}

void PrintTo(const Row& row, std::ostream* os) {
  *os << row.name;
}

void RunRow(const Row& row) {
  const e2e::Outcome got =
      e2e::RunCase({.files = row.files, .args = row.args, .env = row.env}, 20s);
  EXPECT_TRUE(e2e::ExitedWith(got.status, row.status));
  EXPECT_EQ(got.err, "");
  // Redirected output never holds a progress line.
  EXPECT_EQ(got.out.find('\r'), std::string::npos) << e2e::Escape(got.out);
  ASSERT_TRUE(got.out.starts_with(kBanner)) << e2e::Escape(got.out);
  const std::string rest = got.out.substr(kBanner.size());
  const std::size_t writing = rest.find(kWriting);
  EXPECT_TRUE(e2e::SameBytes("console up to the output pass", row.scan, rest.substr(0, writing)));
  if (row.writing) {
    EXPECT_TRUE(e2e::SameBytes("console from the output pass", *row.writing,
                               writing == std::string::npos ? "" : rest.substr(writing)));
  }
  if (row.outputs) {
    e2e::FileMap expected = *row.outputs;
    for (const auto& [name, entry] : row.files) {
      if (entry.kind == e2e::Entry::Kind::kFile) expected[name] = entry.data;
    }
    EXPECT_TRUE(e2e::SameFiles(expected, got.files));
  }
}

// ---- Source name and include names ----------------------------------------------------

const std::vector<Row> kOpenRows = {
    {.name = "lower_case_name_opens_upper_case_default",
     .files = {{"cave.qnd", "FLAG [a]\nSET [a]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "mixed_case_on_disk",
     .files = {{"Cave.Qnd", "FLAG [a]\nSET [a]\n"}},
     .args = {"CaVe"},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // A slash would start an option word, so the directory is given with a
    // backslash; outputs and includes without a directory go beside the source.
    {.name = "directory_with_backslash",
     .files = {{"games/cave.qnd", "FLAG [a]\n#INCLUDE objects\nSET [a] [b]\n"},
               {"games/objects.qnd", "FLAG [b]\n"},
               {"objects.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .args = {"GAMES\\CAVE"},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags",
     .writing = kWriting + "4 labels converted\n",
     .outputs = {{{"games/CAVE.DAT", Dos("SET 1 2\n")}}}},
    {.name = "include_with_directory_is_relative_to_working_directory",
     .files = {{"games/cave.qnd", "#INCLUDE LIB\\objects.inc\n#INCLUDE lib/more\n"},
               {"lib/objects.inc", "FLAG [a] [a]\n"},
               {"lib/more.qnd", "FLAG [b]\n"},
               {"games/lib/objects.inc", "ROOM [wrong]\nEND_ROOM\n"},
               {"games/lib/more.qnd", "ROOM [wrong2]\nEND_ROOM\n"}},
     .args = {"GAMES\\CAVE"},
     .scan = kScanning + Error("OBJECTS.INC", 1, "(Label redefined)", "FLAG [a] [a]") +
             "CAVE.QND: 2 labels defined:\n    2 flags",
     .status = 2},
    {.name = "include_in_include_is_looked_for_beside_the_main_source",
     .files = {{"games/cave.qnd", "#INCLUDE LIB\\one\n"},
               {"lib/one.qnd", "#INCLUDE two\n"},
               {"games/two.qnd", "FLAG [right]\n"},
               {"lib/two.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .args = {"GAMES\\CAVE"},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "final_dot_opens_file_without_extension",
     .files = {{"CAVE", "FLAG [a]\nSET [a]\n"}, {"cave.qnd", "FLAG [b] [c]\n"}},
     .args = {"CAVE."},
     .scan = kScanning + "CAVE.: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "xtension_on_command_line_for_source_and_includes",
     .files = {{"cave.src", "FLAG [a]\n#INCLUDE objects\n"},
               {"objects.src", "FLAG [b]\n"},
               {"cave.qnd", "ROOM [wrong]\nEND_ROOM\n"},
               {"objects.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .args = {"cave", "/X.SRC"},
     .scan = kScanning + "CAVE.SRC: 2 labels defined:\n    2 flags"},
    {.name = "xtension_longer_than_dot_and_three_is_cut",
     .files = {{"cave.sou", "FLAG [a]\n"}},
     .args = {"cave", "/X.SOURCE"},
     .scan = kScanning + "CAVE.SOU: 1 label defined:\n    1 flag"},
    // The directive changes the extension of the includes after it, in both
    // passes: the output pass must meet the same files again.
    {.name = "xtension_in_options_directive_applies_to_later_includes",
     .files = {{"cave.qnd", "#INCLUDE one\n#OPTIONS /X.INC\n#INCLUDE two\nSET [a] [b]\n"},
               {"one.qnd", "FLAG [a]\n"},
               {"one.inc", "ROOM [wrong]\nEND_ROOM\n"},
               {"two.inc", "FLAG [b]\n"},
               {"two.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags",
     .writing = kWriting + "4 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1 2\n")}}}},
    // The DOS split keeps 8 characters of the name and a dot and 3 of the
    // extension.
    {.name = "name_longer_than_eight_characters_is_cut",
     .files = {{"caverns1.qnd", "FLAG [z]\nSET [z]\n"}},
     .args = {"caverns1x"},
     .scan = kScanning + "CAVERNS1.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVERNS1.DAT", Dos("SET 1\n")}}}},
    {.name = "extension_longer_than_three_characters_is_cut",
     .files = {{"caverns1.qnd", "FLAG [z]\nSET [z]\n"}},
     .args = {"caverns1.qndx"},
     .scan = kScanning + "CAVERNS1.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVERNS1.DAT", Dos("SET 1\n")}}}},
    // Where the name as written is a file of its own, no file of the cut name
    // is read in its place, whether there is one or not; where only the cut
    // name is there, it is read as above.
    {.name = "long_name_on_disk_is_refused",
     .files = {{"the_lighthouse_keeper.qnd", "FLAG [a]\n"}},
     .args = {"the_lighthouse_keeper"},
     .scan = "\nCan't open THE_LIGH.QND.\n" + CutNameHint("THE_LIGHTHOUSE_KEEPER.QND"),
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "long_name_on_disk_never_reads_the_cut_file",
     .files = {{"caverns1x.qnd", "FLAG [a]\n"}, {"caverns1.qnd", "FLAG [wrong]\n"}},
     .args = {"caverns1x"},
     .scan = "\nCan't open CAVERNS1.QND.\n" + CutNameHint("CAVERNS1X.QND"),
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "long_extension_on_disk_is_refused",
     .files = {{"caverns1.qndx", "FLAG [a]\n"}, {"caverns1.qnd", "FLAG [wrong]\n"}},
     .args = {"caverns1.qndx"},
     .scan = "\nCan't open CAVERNS1.QND.\n" + CutNameHint("CAVERNS1.QNDX"),
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "long_xtension_on_disk_is_refused",
     .files = {{"cave.source", "FLAG [a]\n"}},
     .args = {"cave", "/X.SOURCE"},
     .scan = "\nCan't open CAVE.SOU.\n" + CutNameHint("CAVE.SOURCE"),
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    // The cut name and the name as written are one file: nothing else is read.
    {.name = "long_name_linked_to_the_cut_name_is_read",
     .files = {{"caverns1x.qnd", "FLAG [z]\nSET [z]\n"},
               {"caverns1.qnd", e2e::Symlink("caverns1x.qnd")}},
     .args = {"caverns1x"},
     .scan = kScanning + "CAVERNS1.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVERNS1.DAT", Dos("SET 1\n")}}}},
    {.name = "empty_source",
     .files = {{"cave.qnd", ""}},
     .scan = kScanning + "CAVE.QND: 0 labels defined:",
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", ""}}}},
    {.name = "long_xtension_in_options_directive_is_cut",
     .files = {{"cave.qnd", "#OPTIONS /X.INCLUDE\n#INCLUDE two\n"}, {"two.inc", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "wildcard_star_in_name",
     .files = {{"cave.qnd", "FLAG [a]\n"}},
     .args = {"*.QND"},
     .scan = "\n\nWildcard characters (? and *) not supported.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "wildcard_question_mark_in_name",
     .files = {{"cave.qnd", "FLAG [a]\n"}},
     .args = {"CAVE?"},
     .scan = "\n\nWildcard characters (? and *) not supported.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "wildcard_in_extension",
     .files = {{"cave.qnd", "FLAG [a]\n"}},
     .args = {"CAVE.Q*"},
     .scan = "\n\nWildcard characters (? and *) not supported.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "wildcard_in_directory_is_a_missing_file",
     .files = {{"g1/cave.qnd", "FLAG [a]\n"}},
     .args = {"G*\\CAVE"},
     .scan = "\nCan't open G*\\CAVE.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    // Even a folder whose name holds the wildcard is never opened.
    {.name = "wildcard_in_directory_never_opens_a_folder_of_that_name",
     .files = {{"G*/cave.qnd", "FLAG [a]\n"}, {"g?/cave.qnd", "FLAG [a]\n"}},
     .args = {"G*\\CAVE"},
     .scan = "\nCan't open G*\\CAVE.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "missing_source",
     .files = {{"cave.qnd", "FLAG [a]\n"}},
     .args = {"nothere"},
     .scan = "\nCan't open NOTHERE.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
};

class SourceOpen : public ::testing::TestWithParam<Row> {};
TEST_P(SourceOpen, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceOpen, ::testing::ValuesIn(kOpenRows), RowName);

// ---- Include nesting and include diagnostics ------------------------------------------

// A main source and `depth` include files, each including the next; each file
// declares one flag first.
Files IncludeChain(int depth) {
  Files files;
  files["cave.qnd"] = "FLAG [f0]\n#INCLUDE i1\n";
  for (int i = 1; i <= depth; ++i) {
    const std::string number = std::to_string(i);
    std::string text = std::string("FLAG [f").append(number).append("]\n");
    if (i < depth) text.append("#INCLUDE i").append(std::to_string(i + 1)).append("\n");
    files[std::string("i").append(number).append(".qnd")] = text;
  }
  return files;
}

// A directory of 30 levels "d/d/.../" (60 characters) and a file name of
// `name_length` letters: the DOS split keeps 8 of them.
std::string DeepName(int name_length) {
  std::string path;
  for (int i = 0; i < 30; ++i) path += "d/";
  return path + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, name_length) + ".QND";
}

std::string DeepFile() {
  std::string path;
  for (int i = 0; i < 30; ++i) path += "d/";
  return path + "abcdefgh.qnd";
}

const std::vector<Row> kIncludeRows = {
    {.name = "eight_nested_includes",
     .files = IncludeChain(8),
     .scan = kScanning + "CAVE.QND: 9 labels defined:\n    9 flags"},
    {.name = "ninth_nested_include",
     .files = IncludeChain(9),
     .scan = kScanning + Fatal("I8.QND", 2, "(Too many #INCLUDEs)", "#INCLUDE i9"),
     .status = 22,
     .writing = ""},
    {.name = "file_including_itself",
     .files = {{"cave.qnd", "#INCLUDE cave\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(Too many #INCLUDEs)", "#INCLUDE cave"),
     .status = 22,
     .writing = ""},
    // A block include at the end of a file runs to the end of all input and
    // names the file again: each round counts as one more suspended file.
    {.name = "block_include_at_the_end_of_all_input_comes_round",
     .files = {{"cave.qnd", "#INCLUDE one\n"}, {"one.qnd", "#INCLUDE\none"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(Too many #INCLUDEs)", "one"),
     .status = 22,
     .writing = ""},
    {.name = "block_include_at_the_end_of_all_input_read_once",
     .files = {{"cave.qnd", "FLAG [a]\n#INCLUDE\none"}, {"one.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags"},
    {.name = "include_not_found",
     .files = {{"cave.qnd", "FLAG [a]\n#INCLUDE nothere\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 2, "(#INCLUDE not found)", "#INCLUDE nothere") +
             LookedBeside("NOTHERE.QND"),
     .status = 23,
     .writing = "",
     .outputs = {{}}},
    {.name = "include_with_a_wildcard_is_not_found_even_where_a_file_has_that_name",
     .files = {{"cave.qnd", "FLAG [a]\n#INCLUDE p*rt\n"}, {"P*RT.QND", "FLAG [b]\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 2, "(#INCLUDE not found)", "#INCLUDE p*rt") +
             LookedBeside("P*RT.QND"),
     .status = 23,
     .writing = "",
     .outputs = {{}}},
    {.name = "include_not_found_inside_include",
     .files = {{"cave.qnd", "#INCLUDE one\n"}, {"one.qnd", "\n\n  #INCLUDE gone\n"}},
     .scan = kScanning + Fatal("ONE.QND", 3, "(#INCLUDE not found)", "#INCLUDE gone") +
             LookedBeside("GONE.QND"),
     .status = 23,
     .writing = ""},
    {.name = "no_include_file_block",
     .files = {{"cave.qnd", "#INCLUDE\n#END_INCLUDE\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 2, "(No #INCLUDE file)", "#END_INCLUDE"),
     .status = 21,
     .writing = ""},
    {.name = "no_include_file_inline_blanks",
     .files = {{"cave.qnd", "#INCLUDE  \n"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(No #INCLUDE file)", "#INCLUDE  "),
     .status = 21,
     .writing = ""},
    {.name = "include_block_names_the_file",
     .files = {{"cave.qnd", "#INCLUDE\nobjects\n#END_INCLUDE\nSET [b]\n"},
               {"objects.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "include_block_of_two_lines_is_one_name",
     .files = {{"cave.qnd", "#INCLUDE\na\nb\n#END_INCLUDE\n"}, {"a.qnd", ""}, {"b.qnd", ""}},
     .scan = kScanning + Fatal("CAVE.QND", 4, "(#INCLUDE not found)", "#END_INCLUDE") +
             LookedBeside("A\nB.QND"),
     .status = 23,
     .writing = ""},
    {.name = "include_ignores_rest_of_line",
     .files = {{"cave.qnd", "#INCLUDE objects.qnd rest of line\n"}, {"objects.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "character_after_the_word_is_dropped",
     .files = {{"cave.qnd", "#INCLUDEobjects\n"},
               {"bjects.qnd", "FLAG [b]\n"},
               {"objects.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "longer_directive_word",
     .files = {{"cave.qnd", "#INCLUDES objects\n"}, {"objects.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "lower_case_directive",
     .files = {{"cave.qnd", "  #include objects\n"}, {"objects.qnd", "FLAG [b]\nSET [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "lower_case_directive_is_ordinary_when_case_sensitive",
     .files = {{"cave.qnd", "#include objects\n"}, {"objects.qnd", "FLAG [b]\n"}},
     .args = {"cave", "+C"},
     .scan = kScanning + "CAVE.QND: 0 labels defined:",
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", Dos("#include objects\n")}}}},
    // A directive's block that an include leaves open goes on in the
    // including file; its diagnostics and the lines after it count there.
    {.name = "define_block_ends_in_the_including_file",
     .files = {{"cave.qnd", "#DEFINE [A] 1\n#INCLUDE one\ny\n#END_DEFINE\nFLAG [b] [b]\n"},
               {"one.qnd", "#DEFINE [A]\nx\n"}},
     .scan = kScanning + Error("CAVE.QND", 4, "(Label redefined)", "#END_DEFINE") +
             Error("CAVE.QND", 5, "(Label redefined)", "FLAG [b] [b]") +
             "CAVE.QND: 2 labels defined:\n    1 flag\n    1 macro",
     .status = 2},
    {.name = "include_block_ends_in_the_including_file",
     .files = {{"cave.qnd", "#INCLUDE one\ntwo\n#END_\nFLAG [b] [b]\n"},
               {"one.qnd", "#INCLUDE\n"},
               {"two.qnd", "FLAG [z]\n"}},
     .scan = kScanning + Error("CAVE.QND", 4, "(Label redefined)", "FLAG [b] [b]") +
             "CAVE.QND: 2 labels defined:\n    2 flags",
     .status = 2},
    // A drive cannot be honoured: the include is not found.
    {.name = "include_long_name_is_refused",
     .files = {{"games/cave.qnd", "#INCLUDE chapter_1\n"}, {"games/chapter_1.qnd", "FLAG [a]\n"}},
     .args = {"GAMES\\CAVE"},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(#INCLUDE not found)", "#INCLUDE chapter_1") +
             CutNameHint("GAMES\\CHAPTER_1.QND"),
     .status = 23,
     .writing = ""},
    {.name = "include_long_name_never_includes_the_cut_file",
     .files = {{"cave.qnd", "#INCLUDE chapter_1\n"},
               {"chapter_1.qnd", "FLAG [a]\n"},
               {"CHAPTER_.QND", "FLAG [wrong]\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(#INCLUDE not found)", "#INCLUDE chapter_1") +
             CutNameHint("CHAPTER_1.QND"),
     .status = 23,
     .writing = ""},
    {.name = "include_cut_name_alone_is_read",
     .files = {{"cave.qnd", "#INCLUDE chapter10\n"}, {"chapter1.qnd", "FLAG [a]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "include_with_a_drive",
     .files = {{"cave.qnd", "#INCLUDE C:one\n"}, {"one.qnd", "FLAG [b]\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(#INCLUDE not found)", "#INCLUDE C:one") +
             LookedIn("ONE.QND", "C:"),
     .status = 23,
     .writing = ""},
    {.name = "include_with_final_dot_has_no_extension",
     .files = {{"cave.qnd", "#INCLUDE one.\n"},
               {"one", "FLAG [b]\n"},
               {"one.qnd", "ROOM [wrong]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "tab_after_the_directive_word",
     .files = {{"cave.qnd", "\t#INCLUDE\tobjects\n"}, {"objects.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    // One character after the word leaves no text: the directive opens a
    // block. A shortened word is no directive.
    {.name = "one_character_after_the_word_opens_a_block",
     .files = {{"cave.qnd", "#INCLUDEx\nobjects\n#END_\n#INCLUD objects\n"},
               {"objects.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("#INCLUD objects\n")}}}},
    // A block begun in an include may end in the file that included it.
    {.name = "block_goes_on_after_the_include_ends",
     .files = {{"cave.qnd", "#INCLUDE one\nline2\n#END_DEFINE\n[M]\n"},
               {"one.qnd", "FLAG [a]\n#DEFINE [M]\nline1\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    1 flag\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("line1\nline2\n")}}}},
    // After an include ends, diagnostics name the including file again and
    // count on from the directive's line (or the last line of its block), in
    // both passes.
    {.name = "diagnostics_after_include_name_the_including_file",
     .files = {{"cave.qnd",
                "FLAG [x]\n#INCLUDE one\nFLAG [x]\n#INCLUDE\ntwo\n#END_INCLUDE\nFLAG [x]\n"
                "GET [nope]\n"},
               {"one.qnd", "\nFLAG [x]\n"},
               {"two.qnd", "FLAG [x]\n"}},
     .scan = kScanning + Error("ONE.QND", 2, "(Label redefined)", "FLAG [x]") +
             Error("CAVE.QND", 3, "(Label redefined)", "FLAG [x]") +
             Error("TWO.QND", 1, "(Label redefined)", "FLAG [x]") +
             Error("CAVE.QND", 7, "(Label redefined)", "FLAG [x]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 8, "(Label not defined)", "[nope]") +
                "5 labels converted\n5 labels not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("GET [nope]\n")}}}},
    // An include name of 80 characters or more is refused, even when the file
    // that the DOS split would make of it exists; 79 are taken.
    {.name = "include_name_of_79_characters",
     .files = {{"cave.qnd", "#INCLUDE " + DeepName(15) + "\n"},
               {DeepFile(), "FLAG [deep] [deep]\n"}},
     .scan = kScanning + Error("ABCDEFGH.QND", 1, "(Label redefined)", "FLAG [deep] [deep]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "include_name_of_80_characters",
     .files = {{"cave.qnd", "#INCLUDE " + DeepName(16) + "\n"}, {DeepFile(), "FLAG [deep]\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 1, "(#INCLUDE not found)", "#INCLUDE " + DeepName(16)),
     .status = 23,
     .writing = ""},
};

class SourceInclude : public ::testing::TestWithParam<Row> {};
TEST_P(SourceInclude, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceInclude, ::testing::ValuesIn(kIncludeRows), RowName);

// ---- The line reader -------------------------------------------------------------------

// The same game in LF, CR LF and mixed line ends, and without a final line end.
const std::string kGameLf =
    "ROOM [Hall]\n  text\nEND_ROOM\n#DEFINE [X] 5\nCOMMAND GET [Lamp]\nAT [Hall] [X]\n"
    "END_COMMAND\nNOUN [Lamp]\nEND_NOUN\n";
const std::string kGameScan =
    kScanning + "CAVE.QND: 3 labels defined:\n    1 room\n    1 noun\n    1 macro";
const std::string kGameWriting = kWriting + "5 labels converted\n";
const e2e::FileMap kGameOutputs = {
    {"CAVE.DAT", Dos("ROOM 2\n  text\nEND_ROOM\n\nNOUN 200\nEND_NOUN\n\n")},
    {"CAVE.CMD", Dos("COMMAND GET 200\nAT 2 5\nEND_COMMAND\n\n")}};

std::string Game(const std::string& line_end_for_odd, const std::string& line_end_for_even) {
  std::string text;
  int number = 0;
  for (std::size_t at = 0; at < kGameLf.size();) {
    const std::size_t end = kGameLf.find('\n', at);
    text += kGameLf.substr(at, end - at) + (++number % 2 ? line_end_for_odd : line_end_for_even);
    at = end + 1;
  }
  return text;
}

const std::string k1023(1023, 'x');

const std::vector<Row> kReaderRows = {
    {.name = "lf_line_ends",
     .files = {{"cave.qnd", Game("\n", "\n")}},
     .scan = kGameScan,
     .writing = kGameWriting,
     .outputs = kGameOutputs},
    {.name = "cr_lf_line_ends",
     .files = {{"cave.qnd", Game("\r\n", "\r\n")}},
     .scan = kGameScan,
     .writing = kGameWriting,
     .outputs = kGameOutputs},
    {.name = "mixed_line_ends",
     .files = {{"cave.qnd", Game("\r\n", "\n")}},
     .scan = kGameScan,
     .writing = kGameWriting,
     .outputs = kGameOutputs},
    {.name = "no_line_end_after_the_last_line",
     .files = {{"cave.qnd", Game("\r\n", "\n").substr(0, Game("\r\n", "\n").size() - 1)}},
     .scan = kGameScan,
     .writing = kGameWriting,
     .outputs = kGameOutputs},
    {.name = "carriage_return_inside_a_line_is_dropped",
     .files = {{"cave.qnd", "FLAG [Li\rt]\r\r\nSET [Lit]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "ctrl_z_ends_the_file",
     .files = {{"cave.qnd",
                "FLAG [a]\nSET [a]\n\x1a"
                "FLAG [b]\nGET [nope]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "ctrl_z_inside_a_line",
     .files = {{"cave.qnd", "FLAG [a] [b\x1a] [c]\nFLAG [d]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 1, "(No closing delim)", "[b") +
                "1 label converted\n1 label not converted\n"
                "\nWarning: label(s) defined but not referenced:\n  FLAG     [a]\n"},
    {.name = "ctrl_z_ends_only_the_include",
     .files = {{"cave.qnd", "#INCLUDE one\nFLAG [c]\n"},
               {"one.qnd",
                "FLAG [a]\n\x1a"
                "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags"},
    // 2000 characters before the line end are two lines of 1023 and 977: the
    // second one is a declaration of its own, and the next line is number 3.
    {.name = "line_of_2000_characters_is_two_lines",
     .files = {{"cave.qnd", k1023 + "FLAG [b]" + std::string(969, 'y') + "\nFLAG [b]\n"}},
     .scan = kScanning + Error("CAVE.QND", 3, "(Label redefined)", "FLAG [b]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + "2 labels converted\n1 label not converted\n",
     .outputs = {{{"CAVE.DAT", Dos(k1023 + "\n")}}}},
    {.name = "line_of_1022_characters_is_one_line",
     .files = {{"cave.qnd", std::string(1022, 'x') + "\r\nFLAG [b]\nFLAG [b]\n"}},
     .scan = kScanning + Error("CAVE.QND", 3, "(Label redefined)", "FLAG [b]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    // 1023 characters fill the buffer; the line end that follows is read as
    // an empty line of its own.
    {.name = "line_of_1023_characters_leaves_an_empty_line",
     .files = {{"cave.qnd", k1023 + "\r\nFLAG [b]\nFLAG [b]\n"}},
     .scan = kScanning + Error("CAVE.QND", 4, "(Label redefined)", "FLAG [b]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .outputs = {{{"CAVE.DAT", Dos(k1023 + "\n")}}}},
    {.name = "line_number_of_five_digits",
     .files = {{"cave.qnd", std::string(9999, '\n') + "FLAG [a] [a]\n"}},
     .scan = kScanning + Error("CAVE.QND", 10000, "(Label redefined)", "FLAG [a] [a]") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
};

class SourceReader : public ::testing::TestWithParam<Row> {};
TEST_P(SourceReader, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceReader, ::testing::ValuesIn(kReaderRows), RowName);

// Bytes that are no text at all, NUL bytes among them, and fragments of
// directives and labels cut off in odd places: the run ends in order, with
// nothing on standard error (a sanitizer build reports there).
std::string Garbage(std::uint32_t seed, std::size_t size, bool with_ctrl_z, bool with_words) {
  static const char* const kWords[] = {"#DEFINE [", "#INCLUDE ", "#OPTIONS ", "#COMMENT",
                                       "#END_",     "FLAG [",    "ROOM [",    "]",
                                       "[",         "\n",        "\r\n",      "PrintMessage \"",
                                       "END_ROOM",  " ",         "\t",        "/L"};
  std::string bytes;
  std::uint32_t state = seed;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  };
  while (bytes.size() < size) {
    const std::uint32_t r = next();
    if (with_words && r % 3 == 0) {
      bytes += kWords[next() % (sizeof kWords / sizeof kWords[0])];
      continue;
    }
    char c = static_cast<char>(next() & 0xff);
    if (c == '\x1a' && !with_ctrl_z) c = '\0';
    bytes += c;
  }
  return bytes;
}

TEST(SourceReaderBinary, OddBytesEndInOrder) {
  struct Sample {
    const char* what;
    std::string bytes;
  };
  const std::vector<Sample> samples = {
      {"random bytes", Garbage(1, 20000, true, false)},
      {"random bytes without Ctrl-Z", Garbage(2, 20000, false, false)},
      {"fragments and bytes", Garbage(3, 20000, false, true)},
      {"more fragments and bytes", Garbage(4, 20000, false, true)},
      {"NUL bytes", std::string(3000, '\0') + "\nFLAG [a\0b]\n" +
                        std::string("FLAG [c]\0[d]\n", 13) + "#DEFINE [x\0y] 1\n" +
                        std::string("#INCLUDE \0a\n", 12)},
      {"bytes above 127",
       "FLAG [\xe4\xf6\xfc] [\xff]\nSET [\xc4\xd6\xdc] [\xff]\n#DEFINE [\x80] \xfe\n"},
  };
  for (const auto& sample : samples) {
    SCOPED_TRACE(sample.what);
    const e2e::Outcome got = e2e::RunCase(
        {.files = {{"cave.qnd", sample.bytes}, {"a.qnd", "FLAG [inc]\n"}}, .args = {"cave"}}, 20s);
    EXPECT_TRUE(e2e::ExitedSanely(got.status));
    EXPECT_EQ(got.err, "");
    EXPECT_TRUE(got.out.starts_with(kBanner)) << e2e::Escape(got.out.substr(0, 300));
  }
}

// ---- Directives ----------------------------------------------------------------------------

const std::string k511a(511, 'a');

const std::vector<Row> kDirectiveRows = {
    {.name = "comment_inline",
     .files = {{"cave.qnd", "#COMMENT FLAG [x]\nFLAG [a]\n  #comment #INCLUDE nothere\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", ""}}}},
    // Nothing inside a comment block is read as source, and it has no length
    // limit.
    {.name = "comment_block",
     .files = {{"cave.qnd", "#COMMENT\n#INCLUDE nothere\nFLAG [x]\n" + std::string(1500, 'c') +
                                "\n" + std::string(900, 'd') + "\n#END_COMMENT\nFLAG [a]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", ""}}}},
    {.name = "comment_block_without_end_swallows_the_rest",
     .files = {{"cave.qnd", "FLAG [a]\n#COMMENT\nFLAG [b]\n#INCLUDE gone\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "any_end_line_ends_any_block",
     .files = {{"cave.qnd",
                "#DEFINE [M]\nhello\n#END_COMMENT\n#COMMENT\nFLAG [x]\n#END_\n"
                "#OPTIONS\n/L<>\n#END_DEFINE\nFLAG <a>\n[M] <a>\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    1 flag\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("[M] 1\n")}}}},
    {.name = "end_define_outside_a_block_is_an_ordinary_line",
     .files = {{"cave.qnd", "#END_DEFINE\n#FOO bar\n"}},
     .scan = kScanning + "CAVE.QND: 0 labels defined:",
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", Dos("#END_DEFINE\n#FOO bar\n")}}}},
    {.name = "options_inline",
     .files = {{"cave.qnd", "FLAG <x>\n#OPTIONS /L<>\nFLAG <Dark>\nSET <Dark>\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "options_block",
     .files = {{"cave.qnd", "#OPTIONS\n/L<>\n+C\n#END_OPTIONS\nFLAG <Dark>\nSET <Dark> <dark>\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 6, "(Label not defined)", "<dark>") +
                "2 labels converted\n1 label not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1 <dark>\n")}}}},
    // Inside a block no directive is recognised; its end line is compared
    // like a keyword, in any case unless CaseSensitive is on.
    {.name = "directive_inside_a_block_is_text",
     .files = {{"cave.qnd", "#DEFINE [M]\n#INCLUDE gone\n#end_define\n[M]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("#INCLUDE gone\n")}}}},
    {.name = "lower_case_end_line_when_case_sensitive",
     .files = {{"cave.qnd", "#DEFINE [M]\n#end_define\n#INCLUDE gone\n#END_DEFINE\n[M]\n"}},
     .args = {"cave", "+C"},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("#end_define\n#INCLUDE gone\n")}}}},
    {.name = "lower_case_end_line_ends_the_block",
     .files = {{"cave.qnd", "#DEFINE [M]\n#end_define\n#INCLUDE gone\n#END_DEFINE\n[M]\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 3, "(#INCLUDE not found)", "#INCLUDE gone") +
             LookedBeside("GONE.QND"),
     .status = 23,
     .writing = ""},
    // Reported once, by the scanning pass; not counted as a label.
    {.name = "options_without_text",
     .files = {{"cave.qnd", "#OPTIONS\n#END_OPTIONS\n"}},
     .scan = kScanning + Error("CAVE.QND", 2, "(No #OPTIONS text)", "#END_OPTIONS") +
             "CAVE.QND: 0 labels defined:",
     .status = 2,
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", ""}}}},
    {.name = "options_without_text_at_the_end_of_input",
     .files = {{"cave.qnd", "FLAG [a]\nSET [a]\n#OPTIONS\n"}},
     .scan = kScanning + Error("CAVE.QND", 3, "(No #OPTIONS text)", "#OPTIONS") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + "2 labels converted\n"},
    {.name = "changed_keyword_delimiter",
     .files = {{"cave.qnd", "#OPTIONS /K!\n!INCLUDE one\n#INCLUDE two\n"},
               {"one.qnd", "FLAG [a]\n"},
               {"two.qnd", "FLAG [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("#INCLUDE two\n")}}}},
    // With another delimiter "#END_" ends no block.
    {.name = "changed_keyword_delimiter_ends_blocks",
     .files = {{"cave.qnd", "#OPTIONS /K!\n!DEFINE [M]\nfoo\n#END_DEFINE\nbar\n!END_\n[M]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("foo\n#END_DEFINE\nbar\n")}}}},
    {.name = "changed_keyword_delimiter_in_diagnostics",
     .files = {{"cave.qnd", "#OPTIONS /K!\n!INCLUDE gone\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 2, "(!INCLUDE not found)", "!INCLUDE gone") +
             LookedBeside("GONE.QND"),
     .status = 23,
     .writing = ""},
    {.name = "define_inline",
     .files = {{"cave.qnd",
                "#DEFINE [Hello] Hello, traveller.\n#DEFINE [Two]  x\n#DEFINE [Five] 5\n"
                "#DEFINED [Six] 6\n#DEFINE [Blank]  \nSAY [Hello]|[Two]|[Five]|[Six]|[Blank]|\n"}},
     .scan = kScanning + "CAVE.QND: 5 labels defined:\n    5 macros",
     .writing = kWriting + "5 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SAY Hello, traveller.| x|5|6| |\n")}}}},
    // A block keeps the leading blanks of its lines.
    {.name = "define_block",
     .files = {{"cave.qnd", "#DEFINE [Shout]\n  LINE ONE\nLINE TWO\n#END_DEFINE\n[Shout]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("  LINE ONE\nLINE TWO\n")}}}},
    {.name = "define_with_one_character_after_the_label_opens_a_block",
     .files = {{"cave.qnd",
                "#DEFINE [X]5\nbody\n#END_DEFINE\n#DEFINE [Y] \nbody2\n#END_\n[X]|[Y]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 macros",
     .outputs = {{{"CAVE.DAT", Dos("body|body2\n")}}}},
    {.name = "second_define_of_a_label",
     .files = {{"cave.qnd", "#DEFINE [Hello] one\n#DEFINE [HELLO] two\n[hello]\n"}},
     .scan = kScanning + Error("CAVE.QND", 2, "(Label redefined)", "#DEFINE [HELLO] two") +
             "CAVE.QND: 1 label defined:\n    1 macro",
     .status = 2,
     .writing = kWriting + "1 label converted\n1 label not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("one\n")}}}},
    // A block's diagnostics name the line that ended it.
    {.name = "second_define_of_a_label_as_a_block",
     .files = {{"cave.qnd", "#DEFINE [A] x\n#DEFINE [a]\nfoo\n#END_DEFINE\n[A]\n"}},
     .scan = kScanning + Error("CAVE.QND", 4, "(Label redefined)", "#END_DEFINE") +
             "CAVE.QND: 1 label defined:\n    1 macro",
     .status = 2,
     .outputs = {{{"CAVE.DAT", Dos("x\n")}}}},
    {.name = "define_with_other_label_delimiters",
     .files = {{"cave.qnd", "#OPTIONS /L<>\n#DEFINE <M> x [y]\n<M>\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro",
     .outputs = {{{"CAVE.DAT", Dos("x [y]\n")}}}},
    // Reported by the scanning pass only; the lines after it are ordinary.
    {.name = "define_without_label",
     .files = {{"cave.qnd", "#DEFINE X 5\nFLAG [a]\n#END_DEFINE\nSET [a]\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(No #DEFINE label)", "#DEFINE X 5") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("#END_DEFINE\nSET 1\n")}}}},
    // Reported by both passes; the lines up to the next end line are read as
    // a block and dropped.
    {.name = "define_with_empty_label",
     .files = {{"cave.qnd", "#DEFINE [] 5\nFLAG [x]\n#END_DEFINE\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(Null label)", "#DEFINE [] 5") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 1, "(Null label)", "#DEFINE [] 5") +
                "2 labels converted\n2 labels not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "define_alone_has_no_label",
     .files = {{"cave.qnd", "#DEFINE\nfoo\n#END_DEFINE\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(No #DEFINE label)", "#DEFINE") +
             "CAVE.QND: 0 labels defined:",
     .status = 2,
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", Dos("foo\n#END_DEFINE\n")}}}},
    // No closing delimiter: reported in both passes, nothing stored, and the
    // line is taken whole, so the lines after it are ordinary lines.
    {.name = "define_without_closing_delimiter",
     .files = {{"cave.qnd", "#DEFINE [X 5\nFLAG [f]\n#END_DEFINE\nSET [f]\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(No closing delim)", "#DEFINE [X 5") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 1, "(No closing delim)", "#DEFINE [X 5") +
                "2 labels converted\n2 labels not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("#END_DEFINE\nSET 1\n")}}}},
    {.name = "define_block_text_of_1022_characters",
     .files = {{"cave.qnd",
                "#DEFINE [Big]\n" + k511a + "\n" + std::string(510, 'b') + "\n#END_DEFINE\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro"},
    {.name = "define_block_text_of_1023_characters",
     .files = {{"cave.qnd",
                "#DEFINE [Big]\n" + k511a + "\n" + std::string(511, 'b') + "\n#END_DEFINE\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 3, "(#DEFINE too long)", std::string(511, 'b')),
     .status = 10,
     .writing = ""},
    {.name = "define_block_of_one_line_of_1021_characters",
     .files = {{"cave.qnd", "#DEFINE [Big]\n" + std::string(1021, 'a') + "\n#END_DEFINE\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro"},
    {.name = "define_block_of_one_line_of_1022_characters",
     .files = {{"cave.qnd", "#define [Big]\n" + std::string(1022, 'a') + "\n#END_DEFINE\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 2, "(#define too long)", std::string(1022, 'a')),
     .status = 10,
     .writing = ""},
    {.name = "options_block_too_long",
     .files = {{"cave.qnd",
                "#OPTIONS\n" + k511a + "\n  " + std::string(509, 'o') + "\n#END_OPTIONS\n"}},
     .scan = kScanning + Fatal("CAVE.QND", 3, "(#OPTIONS too long)", std::string(509, 'o')),
     .status = 10,
     .writing = ""},
    // Option texts past 127 characters are taken in pieces cut at white
    // space: the word that crosses the 127th character stays whole.
    {.name = "options_text_longer_than_127_characters",
     .files = {{"cave.qnd", "#OPTIONS " + std::string(124, 'A') + " /L<>\nFLAG <Dark>\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "options_block_longer_than_127_characters",
     .files = {{"cave.qnd",
                "#OPTIONS\n" + std::string(124, 'A') + "\n/L<>\n#END_OPTIONS\nFLAG <Dark>\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag"},
    {.name = "options_word_longer_than_127_characters",
     .files = {{"cave.qnd", "#OPTIONS /L<>" + std::string(200, 'X') +
                                " /K!\nFLAG <Dark>\n"
                                "!INCLUDE one\n"},
               {"one.qnd", "FLAG <b>\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags"},
};

class SourceDirective : public ::testing::TestWithParam<Row> {};
TEST_P(SourceDirective, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceDirective, ::testing::ValuesIn(kDirectiveRows), RowName);

// ---- Options in the source ----------------------------------------------------------------

std::string Warning(const std::string& file, int line, const std::string& message,
                    const std::string& text) {
  return Diagnostic("Warning", file, line, message, text);
}

// An OPTIONS directive is carried out in both passes, each time from the
// options saved before the scanning pass, under the rules of its phase.
const std::vector<Row> kSourceOptionRows = {
    // The label store is sized before the source is read: BigVersion stays
    // as it was in both passes, and only the scanning pass says so.
    {.name = "big_version_is_ignored_in_both_passes",
     .files = {{"cave.qnd", "#OPTIONS +B\nNOUN [Lamp]\nEND_NOUN\nGET [Lamp]\n"}},
     .scan = kScanning + Warning("CAVE.QND", 1, "(Option ignored)", "+B") +
             "CAVE.QND: 1 label defined:\n    1 noun",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("NOUN 200\nEND_NOUN\n\nGET 200\n")}}}},
    {.name = "video_is_ignored_in_both_passes",
     .files = {{"cave.qnd", "#OPTIONS /V ANSI\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + Warning("CAVE.QND", 1, "(Option ignored)", "/V") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "test_is_refused_in_both_passes",
     .files = {{"cave.qnd", "#OPTIONS +T\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + Warning("CAVE.QND", 1, "(Option ignored)", "+T") +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing =
         kWriting + Warning("CAVE.QND", 1, "(Option ignored)", "+T") + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // "?" and "*" only mean the usage screen and the full listing on the
    // command line; in the source they are keys that no option has.
    {.name = "question_mark_is_an_unrecognized_option",
     .files = {{"cave.qnd", "FLAG [a]\n#OPTIONS /?\nSET [a]\n"}},
     .scan = kScanning + "Warning: CAVE.QND     @   2 Unrecognized option: /?\n" +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    {.name = "star_is_an_unrecognized_option",
     .files = {{"cave.qnd", "FLAG [a]\n#OPTIONS +*\nSET [a]\n"}},
     .scan = kScanning + "Warning: CAVE.QND     @   2 Unrecognized option: +*\n" +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // The output pass meets the same words again and stays silent.
    {.name = "unrecognized_option_is_warned_about_once",
     .files = {{"cave.qnd", "#OPTIONS /Z +W\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + "Warning: CAVE.QND     @   1 Unrecognized option: /Z\n" +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // Both spellings are stored while case counts; once it no longer does,
    // a reference finds the first of them in table order, and the second is
    // left with its declaration as its only reference.
    {.name = "case_insensitive_lookup_takes_the_first_match",
     .files = {{"cave.qnd", "#OPTIONS +C\nFLAG [lamp] [LAMP]\n#OPTIONS -C\nSET [Lamp]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags",
     .writing = kWriting + "3 labels converted\n\nWarning: label(s) defined but not referenced:\n"
                           "  FLAG     [LAMP]\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // The same when the first in table order was declared last.
    {.name = "case_insensitive_lookup_takes_the_first_kind",
     .files = {{"cave.qnd",
                "#OPTIONS +C\nFLAG [lamp]\nROOM [LAMP]\nEND_ROOM\n#OPTIONS -C\nSET [Lamp]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    1 room\n    1 flag",
     .writing = kWriting + "3 labels converted\n\nWarning: label(s) defined but not referenced:\n"
                           "  FLAG     [lamp]\n",
     .outputs = {{{"CAVE.DAT", Dos("ROOM 2\nEND_ROOM\n\nSET 2\n")}}}},
    // The output pass starts from the saved options, not from those the
    // scanning pass left, and changes them again at the same line.
    {.name = "output_pass_starts_from_the_saved_options",
     .files = {{"cave.qnd", "FLAG [a]\nSET [a]\n#OPTIONS /L<>\nFLAG <b>\nSET <b> [a]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags",
     .writing = kWriting + "4 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\nSET 2 [a]\n")}}}},
    // Warnings off silences the warning diagnostics of the lines after it,
    // not the warnings of the option parser.
    {.name = "warnings_off_from_the_source",
     .files = {{"cave.qnd", "#OPTIONS -W\n#OPTIONS +B /Z\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + "Warning: CAVE.QND     @   2 Unrecognized option: /Z\n" +
             "CAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
    // A listing is no phase matter: each pass prints it.
    {.name = "listing_is_printed_by_each_pass",
     .files = {{"cave.qnd", "#OPTIONS ;D\nFLAG [a]\nSET [a]\n"}},
     .scan = kScanning + "\nOption Document is off.\nCAVE.QND: 1 label defined:\n    1 flag",
     .writing = kWriting + "Option Document is off.\n2 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("SET 1\n")}}}},
};

class SourceOptions : public ::testing::TestWithParam<Row> {};
TEST_P(SourceOptions, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceOptions, ::testing::ValuesIn(kSourceOptionRows), RowName);

// ---- The keyboard on a terminal ----------------------------------------------------------

// A source whose include reads from a named pipe: korvel blocks reading it,
// so the test decides when the next line comes and with it the next keyboard
// check. A macro among the flags is counted, but the line is only drawn again
// by the next flag: the count goes from 55 to 57.
Files PipeSource() {
  return {{"cave.qnd", Lines(55, [](int i) { return "FLAG [f" + std::to_string(i) + "]"; }) +
                           "#DEFINE [m] 1\nFLAG [f56]\n#INCLUDE pipe\n"},
          {"pipe.qnd", ""},
          {"pipe.fifo", e2e::Fifo()}};
}

const e2e::Env kPipeReads = e2e::GatedReads("pipe.qnd", "pipe.fifo");

const std::string kPad(11, ' ');

// Opens the pipe for writing as soon as korvel has opened it for reading
// (a writer that opens without blocking fails while there is no reader).
int OpenPipeOnceRead(PtySession& session, std::chrono::milliseconds timeout = 10s) {
  const std::string path = session.sandbox().PathOf("pipe.fifo");
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) return fd;
    if (errno != ENXIO) return -1;
    session.ReadUntil("\x01 never", 5ms);  // keep the terminal output flowing
  }
  return -1;
}

void WriteLine(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
    ++count;
  }
  return count;
}

// Types `key` while korvel waits in the pipe and feeds it empty lines until
// the prompt shows: the keyboard is looked at before each line, and a typed
// key may take a moment to reach the terminal's input queue.
::testing::AssertionResult PressKeyUntilPrompt(PtySession& session, int pipe,
                                               const std::string& key) {
  session.Write(key);
  for (int lines = 0; lines < 50; ++lines) {
    if (write(pipe, "\n", 1) != 1) return ::testing::AssertionFailure() << "pipe write failed";
    if (session.ReadUntil("Cancel? N", 200ms)) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "no \"Cancel? N\" in " << e2e::Escape(session.output());
}

// The prompt drops the keys that are waiting once it is shown, so an answer
// typed the moment the prompt appears may be dropped too; the test cannot see
// when korvel starts to wait. A cancel shows itself by the "Y" written over
// the "N": until then the answer is typed again.
::testing::AssertionResult AnswerYes(PtySession& session, std::size_t prompt,
                                     const std::string& key) {
  for (int attempt = 0; attempt < 20; ++attempt) {
    session.Write(key);
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < deadline) {
      if (session.output().find('Y', prompt) != std::string::npos) {
        return ::testing::AssertionSuccess();
      }
      session.ReadUntil("\x01 never", 10ms);
    }
  }
  return ::testing::AssertionFailure()
         << "no \"Y\" after the prompt: " << e2e::Escape(session.output().substr(prompt));
}

// Any other answer lets korvel read on: a line put into the pipe stays unread
// until the answer has been taken, and is typed again while it does.
::testing::AssertionResult AnswerOther(PtySession& session, int pipe, const std::string& keys) {
  if (write(pipe, "\n", 1) != 1) return ::testing::AssertionFailure() << "pipe write failed";
  for (int attempt = 0; attempt < 20; ++attempt) {
    session.Write(keys);
    const auto deadline = std::chrono::steady_clock::now() + 500ms;
    while (std::chrono::steady_clock::now() < deadline) {
      int unread = 0;
      if (ioctl(pipe, FIONREAD, &unread) != 0) {
        return ::testing::AssertionFailure() << "FIONREAD on the pipe failed";
      }
      if (unread == 0) return ::testing::AssertionSuccess();
      session.ReadUntil("\x01 never", 10ms);
    }
  }
  return ::testing::AssertionFailure()
         << "korvel read no further after the answer: " << e2e::Escape(session.output());
}

enum class Display { Colour, Monochrome, Plain };

struct CancelCase {
  std::string name;
  std::string key;
  e2e::Env env;
  Display display;
};

void PrintTo(const CancelCase& row, std::ostream* os) {
  *os << row.name;
}

// The prompt stands out in bright white on black, which a terminal shows as
// its own colours in bold, on a colour display and a monochrome one alike; a
// plain terminal gets no escape sequence at all.
::testing::AssertionResult PromptStyle(const std::string& output, std::size_t prompt,
                                       Display display) {
  if (display == Display::Plain) {
    if (output.find('\033') == std::string::npos) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "escape sequences on a plain terminal";
  }
  const e2e::SgrState state = e2e::SgrStateAt(output, prompt);
  if (state.bold && state.foreground == -1 && state.background == -1) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "prompt shown in " << state.Describe();
}

class SourceTerminalCancel : public ::testing::TestWithParam<CancelCase> {};

TEST_P(SourceTerminalCancel, ProgressLineThenCancel) {
  e2e::Env env = kPipeReads;
  env.insert(GetParam().env.begin(), GetParam().env.end());
  PtySession session({.files = PipeSource(), .args = {"cave"}, .env = env});
  const int pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "korvel never opened the pipe: " << e2e::Escape(session.output());
  ASSERT_TRUE(PressKeyUntilPrompt(session, pipe, "k"));

  const std::string before = session.output();
  const std::size_t prompt = before.find("Cancel? N");
  // The scanning pass counts its labels on one line, each drawing ended by a
  // bare carriage return.
  EXPECT_NE(before.find("CAVE.QND: 0\r"), std::string::npos) << e2e::Escape(before);
  const std::size_t progress = before.find("CAVE.QND: 57\r");
  EXPECT_NE(progress, std::string::npos) << e2e::Escape(before);
  EXPECT_LT(progress, prompt);
  EXPECT_NE(before.find("CAVE.QND: 55\r"), std::string::npos) << e2e::Escape(before);
  EXPECT_EQ(before.find("CAVE.QND: 56"), std::string::npos) << e2e::Escape(before);
  EXPECT_EQ(before.find("CAVE.QND: 58"), std::string::npos) << e2e::Escape(before);
  // Opening an include draws the line with its name, padded.
  EXPECT_NE(before.find("PIPE.QND: 57" + kPad + "\r"), std::string::npos) << e2e::Escape(before);
  EXPECT_TRUE(PromptStyle(before, prompt, GetParam().display))
      << e2e::Escape(before.substr(progress));
  // The prompt takes the whole row: nothing of the longer progress line is
  // left beside it, with an escape sequence or, on a plain terminal, blanks.
  session.ReadUntil("\x01 never", 100ms);
  const std::vector<std::string> rows = e2e::RenderedRows(session.output());
  EXPECT_EQ(rows.back(), "Cancel? N") << e2e::Escape(session.output().substr(progress));

  EXPECT_TRUE(AnswerYes(session, prompt, GetParam().key));
  const e2e::ExitStatus status = session.WaitExit(10s);
  close(pipe);
  EXPECT_TRUE(e2e::ExitedWith(status, 99));
  EXPECT_EQ(session.output().find("Writing output files"), std::string::npos);
  EXPECT_EQ(session.ModeDifference(), "");
  EXPECT_EQ(session.err(), "");
  // Cancelling closes the output files; none was opened yet.
  EXPECT_EQ(session.sandbox().RegularFiles().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(
    Source, SourceTerminalCancel,
    ::testing::Values(CancelCase{"y_colour", "y", {{"TERM", "xterm"}}, Display::Colour},
                      CancelCase{"Y_monochrome",
                                 "Y",
                                 {{"TERM", "xterm"}, {"NO_COLOR", "1"}},
                                 Display::Monochrome},
                      CancelCase{"y_plain", "y", {}, Display::Plain}),
    [](const auto& info) { return info.param.name; });

struct GoOnKey {
  std::string name;
  std::string keys;
};

void PrintTo(const GoOnKey& row, std::ostream* os) {
  *os << row.name;
}

class SourceTerminalGoOn : public ::testing::TestWithParam<GoOnKey> {};

// Any answer but "Y" or "y" lets the run go on to its end, a function key
// included (its whole sequence is taken, so it does not ask again).
TEST_P(SourceTerminalGoOn, RunGoesOn) {
  PtySession session({.files = PipeSource(), .args = {"cave"}, .env = kPipeReads});
  int pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "korvel never opened the pipe: " << e2e::Escape(session.output());
  ASSERT_TRUE(PressKeyUntilPrompt(session, pipe, "k"));
  ASSERT_TRUE(AnswerOther(session, pipe, GetParam().keys));
  // One more keyboard check, which a half-read key sequence would answer.
  WriteLine(pipe, "");
  WriteLine(pipe, "SET [f1]");
  close(pipe);

  // The output pass includes the pipe once more.
  ASSERT_TRUE(session.ReadUntil("Writing output files...", 10s)) << e2e::Escape(session.output());
  pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "korvel never opened the pipe again: " << e2e::Escape(session.output());
  close(pipe);

  const e2e::ExitStatus status = session.WaitExit(10s);
  EXPECT_TRUE(e2e::ExitedWith(status, 0)) << e2e::Escape(session.output());
  // Back in the main source, the line shows its name again, padded.
  EXPECT_NE(session.output().find("CAVE.QND: 57" + kPad + "\r"), std::string::npos)
      << e2e::Escape(session.output());
  EXPECT_EQ(Count(session.output(), "Cancel? N"), 1u) << e2e::Escape(session.output());
  EXPECT_EQ(session.ModeDifference(), "");
  EXPECT_EQ(session.err(), "");
}

INSTANTIATE_TEST_SUITE_P(Source, SourceTerminalGoOn,
                         ::testing::Values(GoOnKey{"n", "n"}, GoOnKey{"blank", " "},
                                           GoOnKey{"enter", "\r"}, GoOnKey{"arrow_key", "\x1b[A"},
                                           GoOnKey{"function_key", "\x1bOP"},
                                           GoOnKey{"escape", "\x1b"}),
                         [](const auto& info) { return info.param.name; });

// Answered Y in the output pass, the prompt stops the run before its outputs
// are published: the files of the last good run stay as they were, no
// temporary is left, and the screen line is ended before the program exits.
TEST(SourceTerminalCancelWhileWriting, KeepsTheLastGoodOutputs) {
  Files files = PipeSource();
  files["CAVE.DAT"] = "last good run\r\n";
  PtySession session({.files = files, .args = {"cave"}, .env = kPipeReads});
  int pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "korvel never opened the pipe: " << e2e::Escape(session.output());
  WriteLine(pipe, "FLAG [g]");
  close(pipe);
  ASSERT_TRUE(session.ReadUntil("Writing output files...", 10s)) << e2e::Escape(session.output());
  pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "no output pass: " << e2e::Escape(session.output());
  WriteLine(pipe, "SET [g] [f1]");
  ASSERT_TRUE(PressKeyUntilPrompt(session, pipe, "k"));
  const std::size_t prompt = session.output().find("Cancel? N");
  ASSERT_TRUE(AnswerYes(session, prompt, "y"));
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(10s), 99));
  close(pipe);
  const std::string after = session.output().substr(session.output().find('Y', prompt) + 1);
  // The terminal shows the line end as CR CR LF (its own CR before the LF).
  EXPECT_TRUE(after == "\r\r\n" || after == "\x1b[0m\r\r\n") << e2e::Escape(after);
  EXPECT_TRUE(e2e::SameFiles(
      {{"cave.qnd", files["cave.qnd"].data}, {"pipe.qnd", ""}, {"CAVE.DAT", "last good run\r\n"}},
      session.sandbox().RegularFiles()));
}

// A signal that ends the run in the output pass: the terminal gets its mode
// back and its line ended, no temporary is left, and the files of the last
// good run stay as they were. SIGXFSZ does not end it (a file-size limit is
// reported like a full disk), nor does SIGPIPE (console errors are ignored).
struct EndingSignal {
  int number;
  const char* name;
};

void PrintTo(const EndingSignal& row, std::ostream* os) {
  *os << row.name;
}

class SourceTerminalSignalWhileWriting : public ::testing::TestWithParam<EndingSignal> {};

TEST_P(SourceTerminalSignalWhileWriting, KeepsTheLastGoodOutputs) {
  Files files = PipeSource();
  files["CAVE.DAT"] = "last good run\r\n";
  PtySession session({.files = files, .args = {"cave"}, .env = kPipeReads});
  int pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "korvel never opened the pipe: " << e2e::Escape(session.output());
  close(pipe);
  ASSERT_TRUE(session.ReadUntil("Writing output files...", 10s)) << e2e::Escape(session.output());
  pipe = OpenPipeOnceRead(session);
  ASSERT_GE(pipe, 0) << "no output pass: " << e2e::Escape(session.output());
  WriteLine(pipe, "SET [f1]");
  session.ReadUntil("\x01 never", 50ms);
  session.Signal(GetParam().number);
  const e2e::ExitStatus status = session.WaitExit(10s);
  close(pipe);
  EXPECT_FALSE(status.exited) << status.Describe();
  EXPECT_EQ(status.signal, GetParam().number) << status.Describe();
  EXPECT_EQ(session.ModeDifference(), "");
  EXPECT_TRUE(session.output().ends_with("\n")) << e2e::Escape(session.output());
  EXPECT_TRUE(e2e::SameFiles(
      {{"cave.qnd", files["cave.qnd"].data}, {"pipe.qnd", ""}, {"CAVE.DAT", "last good run\r\n"}},
      session.sandbox().RegularFiles()));
}

INSTANTIATE_TEST_SUITE_P(
    Source, SourceTerminalSignalWhileWriting,
    ::testing::Values(EndingSignal{SIGHUP, "HUP"}, EndingSignal{SIGINT, "INT"},
                      EndingSignal{SIGQUIT, "QUIT"}, EndingSignal{SIGTERM, "TERM"},
                      EndingSignal{SIGUSR1, "USR1"}, EndingSignal{SIGUSR2, "USR2"},
                      EndingSignal{SIGALRM, "ALRM"}, EndingSignal{SIGXCPU, "XCPU"},
                      EndingSignal{SIGVTALRM, "VTALRM"}, EndingSignal{SIGPROF, "PROF"}),
    [](const auto& info) { return std::string(info.param.name); });

// Keys that cannot come never hold a run up, and keys that are not ours are
// left alone. Ctrl-D is the end of input (a pseudo-terminal with nobody at
// it, as `script ... </dev/null` makes, sends it): it is no key, and it ends
// the keyboard checks, so a key typed later brings up no prompt either. With
// standard output on a pipe (`korvel cave | less`) the keyboard is never
// looked at and the terminal never leaves its mode.
TEST(SourceTerminalNoKeys, RunEndsWithoutAPrompt) {
  for (const bool toPipe : {false, true}) {
    SCOPED_TRACE(toPipe ? "output to a pipe" : "Ctrl-D typed");
    // The source itself reads from the pipe; read again, it is empty.
    PtySession session({.files = {{"cave.qnd", ""}, {"cave.fifo", e2e::Fifo()}},
                        .args = {"cave"},
                        .env = e2e::GatedReads("cave.qnd", "cave.fifo"),
                        .output_to_pipe = toPipe});
    e2e::PipeWriter source(session.sandbox().PathOf("cave.fifo"));
    ASSERT_TRUE(source.opened()) << "korvel never read its source";
    if (!toPipe) session.Write("\x04");
    int flag = 0;
    for (const std::string key : {"", "k"}) {
      session.Write(key);
      for (int line = 0; line < 20; ++line) {
        source.Feed("FLAG [f" + std::to_string(++flag) + "]\n");
        session.ReadUntil("\x01 never", 20ms);
        if (toPipe) {
          EXPECT_EQ(session.ModeDifference(), "");
        }
      }
    }
    source.End();
    EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(10s), 0)) << e2e::Escape(session.output());
    EXPECT_EQ(session.output().find("Cancel?"), std::string::npos) << e2e::Escape(session.output());
    EXPECT_EQ(session.ModeDifference(), "");
  }
}

// A terminal that hangs up while the prompt waits answers it with N: the run
// goes on to its end (here under nohup, which keeps SIGHUP from ending it) and
// publishes its outputs, and never looks at the keyboard again.
TEST(SourceTerminalHangUp, AnswersTheWaitingPromptWithNo) {
  PtySession session({.files = {{"cave.qnd", ""}, {"cave.fifo", e2e::Fifo()}},
                      .args = {"cave"},
                      .env = e2e::GatedReads("cave.qnd", "cave.fifo"),
                      .ignore_hangup = true});
  e2e::PipeWriter source(session.sandbox().PathOf("cave.fifo"));
  ASSERT_TRUE(source.opened()) << "korvel never read its source";
  source.Feed("FLAG [a]\n");
  session.Write("k");
  bool prompted = false;
  for (int line = 0; line < 50 && !prompted; ++line) {
    source.Feed("\n");
    prompted = session.ReadUntil("Cancel? N", 200ms);
  }
  ASSERT_TRUE(prompted) << e2e::Escape(session.output());
  session.HangUp();
  source.Feed("SET [a]\n");
  source.End();
  EXPECT_TRUE(e2e::ExitedWith(session.WaitExit(10s), 0));
  EXPECT_EQ(session.sandbox().RegularFiles().count("CAVE.DAT"), 1u);
}

// ---- Label summary -----------------------------------------------------------------------

// Declarations of every kind: 3 rooms, 1 noun, 2 creatures, 1 message,
// 2 questions, 3 flags, 1 counter, 2 variables and 2 macros.
const std::string kEveryKind =
    "ROOM [R1]\nEND_ROOM\nROOM [R2]\nEND_ROOM\nROOM [R3]\nEND_ROOM\nNOUN [N1]\nEND_NOUN\n"
    "CREATURE [C1]\nEND_CREATURE\nCREATURE [C2]\nEND_CREATURE\nMESSAGE [M1]\nEND_MESSAGE\n"
    "QUESTION [Q1]\nQUESTION [Q2]\nFLAG [F1] [F2]\nFLAG [F3]\nCOUNTER [K1]\n"
    "VARIABLE [V1] [V2]\n#DEFINE [D1] 1\n#DEFINE [D2] 2\n";

const std::vector<Row> kSummaryRows = {
    {.name = "no_labels",
     .files = {{"cave.qnd", "GET x\n"}},
     .scan = kScanning + "CAVE.QND: 0 labels defined:",
     .writing = kWriting,
     .outputs = {{{"CAVE.DAT", Dos("GET x\n")}}}},
    {.name = "one_label",
     .files = {{"cave.qnd", "ROOM [Hall]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 room"},
    {.name = "one_macro",
     .files = {{"cave.qnd", "#DEFINE [M] x\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 macro"},
    {.name = "every_kind",
     .files = {{"cave.qnd", kEveryKind}},
     .scan = kScanning +
             "CAVE.QND: 17 labels defined:\n    3 rooms\n    1 noun\n    2 creatures\n"
             "    1 message\n    2 questions\n    3 flags\n    1 counter\n    2 variables\n"
             "    2 macros"},
    {.name = "every_kind_inform",
     .files = {{"cave.qnd", kEveryKind}},
     .args = {"cave", "/I"},
     .scan = kScanning + "CAVE.QND: 17 labels defined:\n"
                         "    3 rooms     (195 left)\n"
                         "    1 noun      ( 99 left)\n"
                         "    2 creatures ( 98 left)\n"
                         "    1 message   (249 left)\n"
                         "    2 questions ( 23 left)\n"
                         "    3 flags     (252 left)\n"
                         "    1 counter   ( 24 left)\n"
                         "    2 variables ( 23 left)\n"
                         "    2 macros    (498 left)"},
    {.name = "every_kind_inform_big_version",
     .files = {{"cave.qnd", kEveryKind}},
     .args = {"cave", "+I", "+B"},
     .scan = kScanning + "CAVE.QND: 17 labels defined:\n"
                         "    3 rooms     (295 left)\n"
                         "    1 noun      (199 left)\n"
                         "    2 creatures (198 left)\n"
                         "    1 message   (499 left)\n"
                         "    2 questions ( 23 left)\n"
                         "    3 flags     (252 left)\n"
                         "    1 counter   ( 49 left)\n"
                         "    2 variables ( 48 left)\n"
                         "    2 macros    (498 left)"},
    {.name = "rooms_noun_and_macros_inform",
     .files = {{"cave.qnd",
                "ROOM [A]\nEND_ROOM\nROOM [B]\nEND_ROOM\nROOM [C]\nEND_ROOM\nNOUN [Lamp]\n"
                "END_NOUN\n#DEFINE [X] 1\n#DEFINE [Y] 2\n"}},
     .args = {"cave", "/I"},
     .scan = kScanning + "CAVE.QND: 6 labels defined:\n    3 rooms     (195 left)\n"
                         "    1 noun      ( 99 left)\n    2 macros    (498 left)"},
    {.name = "full_kind_inform",
     .files = {{"cave.qnd",
                Lines(25, [](int i) { return "QUESTION [Q" + std::to_string(i) + "]"; })}},
     .args = {"cave", "/I"},
     .scan = kScanning + "CAVE.QND: 25 labels defined:\n   25 questions (  0 left)"},
};

class LabelSummary : public ::testing::TestWithParam<Row> {};
TEST_P(LabelSummary, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Label, LabelSummary, ::testing::ValuesIn(kSummaryRows), RowName);

// ---- Label numbers and capacities ----------------------------------------------------------

const std::string kNumbered =
    "ROOM [A]\nEND_ROOM\nROOM [B]\nEND_ROOM\nROOM [C]\nEND_ROOM\nNOUN [Lamp]\nEND_NOUN\n"
    "CREATURE [Troll]\nEND_CREATURE\nMESSAGE [Hi]\nhello\nEND_MESSAGE\nQUESTION [Q]\n"
    "FLAG [Lit] [Open] [Seen]\nCOUNTER [K1] [K2]\nVARIABLE [V1] [V2] [V3]\n"
    "COMMAND GET [Lamp]\nAT [A] [B] [C] [Troll]\nSET [Lit] [Open] [Seen] [K1] [K2] [V3] [Q] [Hi]\n"
    "END_COMMAND\n";

const std::string kNumberedScan =
    kScanning +
    "CAVE.QND: 15 labels defined:\n    3 rooms\n    1 noun\n    1 creature\n"
    "    1 message\n    1 question\n    3 flags\n    2 counters\n    3 variables";

std::string NumberedDat(const std::string& noun, const std::string& creature) {
  return Dos("ROOM 2\nEND_ROOM\n\nROOM 3\nEND_ROOM\n\nROOM 4\nEND_ROOM\n\nNOUN " + noun +
             "\nEND_NOUN\n\nCREATURE " + creature + "\nEND_CREATURE\n\nQUESTION 1\n");
}

std::string NumberedCmd(const std::string& noun, const std::string& creature) {
  return Dos("COMMAND GET " + noun + "\nAT 2 3 4 " + creature +
             "\nSET 1 2 3 1 2 3 1 1\nEND_COMMAND\n\n");
}

// `count` rooms, each with its end line.
std::string Rooms(int count) {
  return Lines(count, [](int i) { return "ROOM [R" + std::to_string(i) + "]\nEND_ROOM"; });
}

std::string Macros(int count) {
  return Lines(count,
               [](int i) { return "#DEFINE [M" + std::to_string(i) + "] " + std::to_string(i); });
}

const std::vector<Row> kNumberRows = {
    {.name = "numbers_small_version",
     .files = {{"cave.qnd", kNumbered}},
     .scan = kNumberedScan,
     .writing = kWriting + "28 labels converted\n"
                           "\nWarning: label(s) defined but not referenced:\n"
                           "  VARIABLE [V1]\n  VARIABLE [V2]\n",
     .outputs = {{{"CAVE.DAT", NumberedDat("200", "300")},
                  {"CAVE.CMD", NumberedCmd("200", "300")},
                  {"CAVE.MSG", Dos("MESSAGE 1\nhello\nEND_MESSAGE\n\n")}}}},
    {.name = "numbers_big_version",
     .files = {{"cave.qnd", kNumbered}},
     .args = {"cave", "+B"},
     .scan = kNumberedScan,
     .outputs = {{{"CAVE.DAT", NumberedDat("300", "500")},
                  {"CAVE.CMD", NumberedCmd("300", "500")},
                  {"CAVE.MSG", Dos("MESSAGE 1\nhello\nEND_MESSAGE\n\n")}}}},
    {.name = "last_room_of_small_version",
     .files = {{"cave.qnd", Rooms(198) + "GO [R198]\n"}},
     .scan = kScanning + "CAVE.QND: 198 labels defined:\n  198 rooms"},
    {.name = "room_too_many_for_small_version",
     .files = {{"cave.qnd", Rooms(199)}},
     .scan = kScanning + Fatal("CAVE.QND", 397, "(Too many ROOMs)", "ROOM [R199]"),
     .status = 12,
     .writing = "",
     .outputs = {{}}},
    {.name = "last_room_of_big_version",
     .files = {{"cave.qnd", Rooms(298)}},
     .args = {"cave", "+B"},
     .scan = kScanning + "CAVE.QND: 298 labels defined:\n  298 rooms"},
    {.name = "room_too_many_for_big_version",
     .files = {{"cave.qnd", Rooms(299)}},
     .args = {"cave", "+B"},
     .scan = kScanning + Fatal("CAVE.QND", 597, "(Too many ROOMs)", "ROOM [R299]"),
     .status = 12,
     .writing = ""},
    {.name = "five_hundred_macros",
     .files = {{"cave.qnd", Macros(500)}},
     .scan = kScanning + "CAVE.QND: 500 labels defined:\n  500 macros"},
    {.name = "macro_too_many",
     .files = {{"cave.qnd", Macros(501)}},
     .scan = kScanning + Fatal("CAVE.QND", 501, "(Too many #DEFINEs)", "#DEFINE [M501] 501"),
     .status = 20,
     .writing = ""},
    {.name = "macro_too_many_big_version",
     .files = {{"cave.qnd", Macros(501)}},
     .args = {"cave", "+B"},
     .scan = kScanning + Fatal("CAVE.QND", 501, "(Too many #DEFINEs)", "#DEFINE [M501] 501"),
     .status = 20,
     .writing = ""},
    {.name = "question_too_many",
     .files = {{"cave.qnd",
                Lines(26, [](int i) { return "QUESTION [Q" + std::to_string(i) + "]"; })}},
     .scan = kScanning + Fatal("CAVE.QND", 26, "(Too many QUESTIONs)", "QUESTION [Q26]"),
     .status = 16,
     .writing = ""},
};

class LabelNumbers : public ::testing::TestWithParam<Row> {};
TEST_P(LabelNumbers, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Label, LabelNumbers, ::testing::ValuesIn(kNumberRows), RowName);

// ---- Reading faults ----------------------------------------------------------------------

// A read error is not the end of a file, and a NUL byte cannot be carried by
// a line: either stops the run with the file named (status 1), before any
// output is published or any follow-up program starts. The files of the last
// good run stay as they were.
const e2e::Files kFaultGame = {{"cave.qnd", "FLAG [a]\n#INCLUDE objects\nSET [a] [b]\n"},
                               {"objects.qnd", "FLAG [b]\n"},
                               {"CAVE.DAT", "last good run\r\n"}};
const std::string kFaultScan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags";

// Each file of the run is read twice: its reads 1 and 2 (the lines, then the
// end) in the scanning pass, 3 and 4 in the output pass.
const std::vector<Row> kFaultRows = {
    {.name = "source_fails_at_its_first_read",
     .files = kFaultGame,
     .scan = kScanning + "\nCan't read CAVE.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}},
     .env = e2e::FailingRead("cave.qnd", 1)},
    {.name = "source_fails_where_its_end_would_be",
     .files = kFaultGame,
     .scan = kScanning + "\nCan't read CAVE.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}},
     .env = e2e::FailingRead("cave.qnd", 2)},
    {.name = "source_fails_in_the_output_pass_and_no_compiler_starts",
     .files = kFaultGame,
     .args = {"cave", "/G"},
     .scan = kFaultScan,
     .status = 1,
     .writing = kWriting + "\nCan't read CAVE.QND.\n",
     .outputs = {{}},
     .env = e2e::FailingRead("cave.qnd", 3)},
    {.name = "include_fails_in_the_scanning_pass",
     .files = kFaultGame,
     .scan = kScanning + "\nCan't read OBJECTS.QND.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}},
     .env = e2e::FailingRead("objects.qnd", 1)},
    {.name = "include_fails_in_the_output_pass",
     .files = kFaultGame,
     .scan = kFaultScan,
     .status = 1,
     .writing = kWriting + "\nCan't read OBJECTS.QND.\n",
     .outputs = {{}},
     .env = e2e::FailingRead("objects.qnd", 4)},
    {.name = "nul_byte_in_the_source",
     .files = {{"cave.qnd", std::string("FLAG [a]\nSET [a]\0 [a]\n", 21)},
               {"CAVE.DAT", "last good run\r\n"}},
     .scan = kScanning + "\nCan't read CAVE.QND: a NUL character in line 2.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    {.name = "nul_byte_in_an_include",
     .files = {{"cave.qnd", "FLAG [a]\n#INCLUDE objects\n"},
               {"objects.qnd", std::string("\n\nFLAG\0[b]\n", 11)}},
     .scan = kScanning + "\nCan't read OBJECTS.QND: a NUL character in line 3.\n",
     .status = 1,
     .writing = "",
     .outputs = {{}}},
    // Line numbers count in a plain int.
    {.name = "line_40000",
     .files = {{"cave.qnd", "FLAG [a]\n" + std::string(39998, '\n') + "SET [b]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 40000, "(Label not defined)", "[b]") +
                "1 label converted\n1 label not converted\n"
                "\nWarning: label(s) defined but not referenced:\n  FLAG     [a]\n"},
};

class SourceFault : public ::testing::TestWithParam<Row> {};
TEST_P(SourceFault, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Source, SourceFault, ::testing::ValuesIn(kFaultRows), RowName);

// ---- Label redefinition ------------------------------------------------------------------

const std::vector<Row> kRedefinedRows = {
    {.name = "across_kinds_case_insensitive",
     .files = {{"cave.qnd", "NOUN [Lamp]\nEND_NOUN\nFLAG [LAMP]\n"}},
     .scan = kScanning + Error("CAVE.QND", 3, "(Label redefined)", "FLAG [LAMP]") +
             "CAVE.QND: 1 label defined:\n    1 noun",
     .status = 2},
    {.name = "across_kinds_case_sensitive",
     .files = {{"cave.qnd", "NOUN [Lamp]\nEND_NOUN\nFLAG [LAMP]\nGET [Lamp] [LAMP]\n"}},
     .args = {"cave", "+C"},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    1 noun\n    1 flag",
     .writing = kWriting + "4 labels converted\n",
     .outputs = {{{"CAVE.DAT", Dos("NOUN 200\nEND_NOUN\n\nGET 200 1\n")}}}},
    {.name = "case_sensitive_from_an_options_directive_on",
     .files = {{"cave.qnd", "FLAG [lamp]\nFLAG [LAMP]\n#OPTIONS +C\nFLAG [Lamp]\n"}},
     .scan = kScanning + Error("CAVE.QND", 2, "(Label redefined)", "FLAG [LAMP]") +
             "CAVE.QND: 2 labels defined:\n    2 flags",
     .status = 2},
    {.name = "room_after_macro",
     .files = {{"cave.qnd", "#DEFINE [Hall] x\nROOM [hall]\nFLAG [f]\nEND_ROOM\n"}},
     .scan = kScanning + Error("CAVE.QND", 2, "(Label redefined)", "ROOM [hall]") +
             "CAVE.QND: 1 label defined:\n    1 macro",
     .status = 2},
    // The scan of the line goes on behind the label that was refused.
    {.name = "same_line_twice",
     .files = {{"cave.qnd", "  FLAG [a] [a] [b]\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(Label redefined)", "FLAG [a] [a] [b]") +
             "CAVE.QND: 2 labels defined:\n    2 flags",
     .status = 2},
};

class LabelRedefined : public ::testing::TestWithParam<Row> {};
TEST_P(LabelRedefined, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Label, LabelRedefined, ::testing::ValuesIn(kRedefinedRows), RowName);

// ---- The scanning pass --------------------------------------------------------------------

// Every block keyword opens a block whose declarations are not stored.
const std::string kBlockKeywords =
    "ROOM_DESCR [Hall]\nFLAG [x1]\nEND_\nNOUN_DESCR x\nFLAG [x2]\nEND_\n"
    "CREATURE_DESCR x\nFLAG [x3]\nEND_\nTEXT x\nFLAG [x4]\nEND_\nHELP x\nFLAG [x5]\nEND_\n"
    "COMMAND GET\nFLAG [x6]\nEND_\nTITLES\nFLAG [x7]\nEND_\nINSTRUCTIONS\nFLAG [x8]\nEND_\n"
    "INTRODUCTION\nFLAG [x9]\nEND_\nVERBS\nFLAG [x10]\nEND_\nSPECIAL x\nFLAG [x11]\nEND_\n"
    "PLAY_DESCR x\nFLAG [x12]\nEND_\nPULL_DESCR x\nFLAG [x13]\nEND_\nTURN_DESCR x\n"
    "FLAG [x14]\nEND_\n  push_descr x\nFLAG [x15]\nEND_\nFLAG [ok]\n";

const std::vector<Row> kScanRows = {
    {.name = "room_declares_its_first_label_only",
     .files = {{"cave.qnd", "ROOM [A] [B]\nEND_ROOM\nGO [A]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 room",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 1, "(Label not defined)", "[B]") +
                "2 labels converted\n1 label not converted\n"},
    {.name = "room_block_is_skipped",
     .files = {{"cave.qnd", "ROOM [Hall]\nFLAG [x]\nEND_ROOM\nFLAG [y]\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    1 room\n    1 flag",
     .status = 2},
    {.name = "noun_creature_and_message_blocks_are_skipped",
     .files = {{"cave.qnd",
                "NOUN [n]\nFLAG [x]\nEND_NOUN\nCREATURE [c]\nFLAG [y]\nEND_\nMESSAGE [m]\n"
                "FLAG [z]\nEND_MESSAGE\n"}},
     .scan = kScanning + "CAVE.QND: 3 labels defined:\n    1 noun\n    1 creature\n    1 message",
     .status = 2},
    {.name = "question_and_flags_skip_no_block",
     .files = {{"cave.qnd",
                "QUESTION [Q] [R]\nFLAG [f] [g]\nCOUNTER [c] [d]\nVARIABLE [v] [w]\n"
                "FLAG [h]\nEND_\n"}},
     .scan = kScanning +
             "CAVE.QND: 8 labels defined:\n    1 question\n    3 flags\n    2 counters\n"
             "    2 variables",
     .status = 2},
    {.name = "block_keywords_open_skipped_blocks",
     .files = {{"cave.qnd", kBlockKeywords}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "keywords_that_need_a_blank_open_no_block",
     .files = {{"cave.qnd", "COMMAND\nFLAG [a]\nTEXTS\nFLAG [b]\nROOM_DESCRS\nFLAG [c]\n"}},
     .scan = kScanning + "CAVE.QND: 3 labels defined:\n    3 flags"},
    // Lines of a skipped block still pass the directives: a macro is stored,
    // options take effect, and an include's lines are skipped until an end
    // line, which may stand in the include.
    {.name = "directives_inside_a_skipped_block",
     .files = {{"cave.qnd",
                "ROOM [Hall]\n#DEFINE [M] x\n#OPTIONS /L<>\n#INCLUDE one\nFLAG <Dark>\n"
                "SET <after> <Dark>\n"},
               {"one.qnd", "FLAG <inone>\nEND_ROOM\nFLAG <after>\n"}},
     .scan = kScanning + "CAVE.QND: 4 labels defined:\n    1 room\n    2 flags\n    1 macro",
     .status = 2,
     .outputs = {{{"CAVE.DAT", Dos("ROOM 2\nEND_ROOM\n\nSET 1 2\n")}}}},
    {.name = "room_and_tab_is_no_declaration",
     .files = {{"cave.qnd", "ROOM\t[Hall]\nFLAG[x]\nFLAG [f]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "indented_lower_case_keyword",
     .files = {{"cave.qnd", "  room [Hall]\nFLAG [f]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 room",
     .status = 2},
    {.name = "indented_lower_case_keyword_case_sensitive",
     .files = {{"cave.qnd", "  room [Hall]\nFLAG [f]\nEND_ROOM\n"}},
     .args = {"cave", "+C"},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "blanks_belong_to_the_label",
     .files = {{"cave.qnd", "ROOM [ Hall ]\nEND_ROOM\nGO [ Hall ]\nGO [Hall]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 room",
     .status = 2,
     .writing = kWriting + Error("CAVE.QND", 4, "(Label not defined)", "[Hall]") +
                "2 labels converted\n1 label not converted\n",
     .outputs = {{{"CAVE.DAT", Dos("ROOM 2\nEND_ROOM\n\nGO 2\nGO [Hall]\n")}}}},
    // No end line: the rest of the input is skipped without a word, though
    // directives are still carried out.
    {.name = "missing_end_line_swallows_the_rest",
     .files = {{"cave.qnd",
                "FLAG [a]\nROOM [R]\nFLAG [f]\nNOUN [n]\n#DEFINE [M] 1\nQUESTION [q]\n"}},
     .scan = kScanning + "CAVE.QND: 3 labels defined:\n    1 room\n    1 flag\n    1 macro",
     .status = 2},
    {.name = "room_without_closing_delimiter_still_skips_its_block",
     .files = {{"cave.qnd", "ROOM [Hall\nFLAG [x]\nEND_ROOM\nFLAG [y]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "flag_without_closing_delimiter",
     .files = {{"cave.qnd", "FLAG [a] [b\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "empty_label_is_not_stored",
     .files = {{"cave.qnd", "FLAG [] [a]\nROOM []\nFLAG [b]\nEND_ROOM\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .status = 2},
    {.name = "equal_label_delimiters",
     .files = {{"cave.qnd", "#OPTIONS /L|\nFLAG |a| |b|\nSET |b| |a|\n"}},
     .scan = kScanning + "CAVE.QND: 2 labels defined:\n    2 flags",
     .outputs = {{{"CAVE.DAT", Dos("SET 2 1\n")}}}},
    // The search for a label starts at the keyword: with the delimiters L
    // and G, "FLAG" itself holds the label "A". The output pass replaces it
    // there too, and what is left is no declaration any more.
    {.name = "keyword_itself_is_searched_for_labels",
     .files = {{"cave.qnd", "#OPTIONS /L LG\nFLAG x\n#OPTIONS /L []\nSET [A]\n"}},
     .scan = kScanning + "CAVE.QND: 1 label defined:\n    1 flag",
     .outputs = {{{"CAVE.DAT", Dos("F1 x\nSET 1\n")}}}},
    // Each label keeps the delimiters and the Warnings value of its
    // declaration, which the report of unused labels shows.
    {.name = "declaration_keeps_delimiters_and_warnings",
     .files = {{"cave.qnd",
                "#OPTIONS /L<>\nFLAG <Dark>\n#OPTIONS /L[]\nFLAG [Lit]\n#OPTIONS -W\n"
                "FLAG [quiet]\n#OPTIONS +W\nFLAG [loud]\n"}},
     .scan = kScanning + "CAVE.QND: 4 labels defined:\n    4 flags",
     .writing = kWriting + "4 labels converted\n\nWarning: label(s) defined but not referenced:\n"
                           "  FLAG     <Dark>\n  FLAG     [Lit]\n  FLAG     [loud]\n"},
    {.name = "letters_above_127_are_not_folded",
     .files = {{"cave.qnd", "FLAG [\xe4] [\xc4] [a] [A]\n"}},
     .scan = kScanning + Error("CAVE.QND", 1, "(Label redefined)", "FLAG [\xe4] [\xc4] [a] [A]") +
             "CAVE.QND: 3 labels defined:\n    3 flags",
     .status = 2},
};

class LabelScan : public ::testing::TestWithParam<Row> {};
TEST_P(LabelScan, Runs) {
  RunRow(GetParam());
}
INSTANTIATE_TEST_SUITE_P(Label, LabelScan, ::testing::ValuesIn(kScanRows), RowName);

}  // namespace

namespace {

// A UTF-8 byte-order mark at the very start of a source or an include is
// skipped: the outputs and the console are those of the same files without
// it. Each case runs twice, with and without the marks.
TEST(ByteOrderMark, SkippedAtTheStartOfEveryFile) {
  const std::string kMark = "\xEF\xBB\xBF";
  const struct {
    const char* name;
    std::map<std::string, std::string> files;  // every one gets the mark
  } kCases[] = {
      {"command_block", {{"cave.qnd", "COMMAND LOOK\nEND_COMMAND\nFLAG [a]\n"}}},
      {"comment", {{"cave.qnd", "#COMMENT the cave\nFLAG [a]\nSET [a]\n"}}},
      {"include", {{"cave.qnd", "#INCLUDE one\nSET [a]\n"}, {"one.qnd", "FLAG [a]\n"}}},
      {"declaration", {{"cave.qnd", "FLAG [a]\nSET [a]\n"}}},
      {"dos_text_and_a_mark_only",
       {{"cave.qnd", "FLAG [a]\r\n#INCLUDE x\r\nSET [a]\r\n"}, {"x.qnd", ""}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Files plain, marked;
    for (const auto& [name, text] : c.files) {
      plain[name] = text;
      marked[name] = kMark + text;
    }
    const e2e::Outcome without = e2e::RunCase({.files = plain, .args = {"cave"}});
    const e2e::Outcome with = e2e::RunCase({.files = marked, .args = {"cave"}});
    EXPECT_TRUE(e2e::ExitedWith(with.status, 0));
    EXPECT_TRUE(e2e::SameBytes("console", without.out, with.out));
    e2e::FileMap outputs = with.files;
    for (const auto& [name, text] : c.files) outputs[name] = text;
    EXPECT_TRUE(e2e::SameFiles(without.files, outputs));
  }
}

// Only at the very start: a mark further on, or a second one, is text.
TEST(ByteOrderMark, ElsewhereIsText) {
  const std::string kMark = "\xEF\xBB\xBF";
  e2e::Outcome got =
      e2e::RunCase({.files = {{"cave.qnd", "FLAG [a]\n" + kMark + "SET [a]\n"}}, .args = {"cave"}});
  EXPECT_TRUE(e2e::ExitedWith(got.status, 0));
  EXPECT_EQ(got.files["CAVE.DAT"], Dos(kMark + "SET 1\n"));
  got = e2e::RunCase({.files = {{"cave.qnd", kMark + kMark + "SET 1\n"}}, .args = {"cave"}});
  EXPECT_TRUE(e2e::ExitedWith(got.status, 0));
  EXPECT_EQ(got.files["CAVE.DAT"], Dos(kMark + "SET 1\n"));
}

// A source or include is read twice, so it must be a regular file: a named
// pipe or a device is refused at once like a missing file, rather than read
// once (the output pass would find it empty) or waited for.
TEST(SourceNotRegular, RefusedLikeAMissingFile) {
  const struct {
    const char* name;
    e2e::Files files;
    std::string console;  // after the banner
    int status;
  } kCases[] = {
      {"pipe_as_source", {{"games/PIPE.QND", e2e::Fifo()}}, "\nCan't open GAMES\\PIPE.QND.\n", 1},
      {"pipe_as_include",
       {{"games/PIPE.QND", "#INCLUDE inc\n"}, {"games/inc.qnd", e2e::Fifo()}},
       kScanning + Fatal("PIPE.QND", 1, "(#INCLUDE not found)", "#INCLUDE inc") +
           LookedBeside("INC.QND", "GAMES\\"),
       23},
      {"device_as_include",
       {{"games/PIPE.QND", "#INCLUDE /dev/zero.\n"}},
       kScanning + Fatal("PIPE.QND", 1, "(#INCLUDE not found)", "#INCLUDE /dev/zero.") +
           LookedIn("ZERO.", "/DEV/"),
       23},
  };
  for (const auto& c : kCases) {
    e2e::Sandbox box(c.files);
    e2e::Outcome outcome = e2e::RunIn(box, {"GAMES\\PIPE"}, {}, 5s);
    EXPECT_TRUE(e2e::ExitedWith(outcome.status, c.status)) << c.name;
    EXPECT_TRUE(e2e::SameBytes(c.name, kBanner + c.console, outcome.out));
    EXPECT_EQ(outcome.files.count("games/PIPE.DAT"), 0u) << c.name;
  }
}

}  // namespace
