// What the two passes find, told as they find it, to a program that watches
// a run (the language server). KORVEL itself watches nothing: every hook is
// null, and each place that could tell something tests its one hook first.
//
// Lines and columns are those of the file being read: LineNumber, and the
// byte column in the line as the reader delivered it (carriage returns
// dropped, a long line in pieces), before any reference in it was replaced.
#pragma once

namespace shared {

/// What reads a line: the options in force for it.
struct LineOptions {
  char labelOpen, labelClose;
  char messageOpen, messageClose;
  char keywordChar;
  bool caseSensitive;
};

/// Where a stretch of the current line came from. `fromMacro` false: it
/// stands in the line as read at `column`, `length` characters. True: it
/// comes out of a macro's text, and the reference that brought it in stands
/// at `column` with `length` characters (the use site).
struct Origin {
  int column;
  int length;
  bool fromMacro;
};

/// The hooks; each may be null.
struct Observer {
  /// A source file was opened and is read from now on: its DOS path as it
  /// was opened (the main source again at the start of the second pass).
  void (*fileEntered)(const char* dosPath);
  /// The file being read has ended; the file that included it goes on, or
  /// the input has ended.
  void (*fileLeft)();
  /// A line was read: its number, its statement start and the options in force.
  void (*lineRead)(int line, int statementStart, const LineOptions& options);
  /// A label stored by a declaration line: its kind and index in the store,
  /// and where its name stands (between the delimiters).
  void (*declared)(int kind, int index, int line, int column, int length);
  /// A macro stored: its index among the macros, the line of its DEFINE
  /// and where the label's name stands in that line.
  void (*macroDefined)(int index, int line, int column, int length);
  /// A reference replaced by its number or its macro's text (the output
  /// pass): the label's kind and index, and where the name stands.
  void (*referenced)(int kind, int index, int line, const Origin& name);
  /// A diagnostic that was shown (a Warning only while Warnings is on), with
  /// the text of its message and its offending text as reported: where that
  /// lies in the current line, source::OriginOf tells.
  void (*diagnosed)(int number, int severity, const char* message, int line,
                    const char* offendingText);
  /// The output pass entered a block at this line: its keyword's column and
  /// length, and the output file of its section (-1 for a block of game text
  /// that opens no section).
  void (*blockOpened)(int line, int column, int length, int outputFile);
  /// The block ended at this line (its END_ line).
  void (*blockClosed)(int line);
  /// A short-cut message was given `number`; its PrintMessage stands at `column`.
  void (*shortCut)(int number, int line, int column);
};

/// The hooks in force; all null unless a watcher sets them.
extern Observer Watcher;

/// True while a watcher has set any hook: the passes then take the ways
/// that can tell where each reference stood.
extern bool Watched;

/// Sets the hooks (all null: nobody watches).
void Watch(const Observer& observer);

}  // namespace shared
