// The host layer: every service that was DOS, the BIOS or the ANSI driver
// on the PC goes through these procedures. Nothing else in KORVEL talks to
// the operating system for them. One implementation is for POSIX
// (host_posix.cpp for the console, the keyboard and the process; files_posix.cpp
// for files, the environment and child programs), one for Windows
// (host_win32.cpp, files_win32.cpp); fake_host.cpp replaces the console part
// in the unit tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace host {

// ---- Process --------------------------------------------------------------

/// Prepares the process: puts the controlling terminal into non-canonical,
/// no-echo mode when standard input is a terminal in the foreground, and
/// arranges that the terminal mode is restored on every way out.
void Start();

/// Ends the process with `status`: flushes both console channels, flushes
/// and closes every file still open (errors ignored), removes the temporary
/// files of outputs not published (see PublishOutputs), ends a screen line
/// left unfinished, restores the terminal. Every signal that ends the
/// process does the same, as far as a signal handler can (what the console
/// buffers is lost); SIGPIPE and SIGXFSZ are ignored, so that a write
/// beyond a file-size limit fails like one to a full disk.
[[noreturn]] void Exit(int status);

/// Prepares a process that leaves the terminal as it is (CMDSCAN): console
/// output errors are ignored (SIGPIPE), a file-size limit fails a write
/// (SIGXFSZ), and Ctrl-Break (SIGINT) no longer ends the process but is only
/// recorded, for BreakPressed. The other ending signals restore the console
/// as for Start.
void StartPlain();

/// True once SIGINT has come after StartPlain.
bool BreakPressed();

/// A monotonic clock of a few milliseconds' grain, in milliseconds from an
/// arbitrary start: for intervals only.
std::int64_t ClockMilliseconds();

// ---- Console ---------------------------------------------------------------

/// The console test: true when standard output is a terminal.
bool StdoutIsConsole();

/// The equipment test: true when the display counts as a monochrome adapter
/// (NO_COLOR set and not empty, or TERM unset or "dumb").
bool MonochromeDisplay();

/// The DOS channel: writes to standard output, buffered, bytes as they are.
void DosWrite(const char* text, std::size_t length);

/// The screen channel: writes characters at the cursor in the current
/// attribute. Goes to standard output when it is a terminal, else to the
/// controlling terminal (used by the cancel prompt), else nowhere. Tab, CR,
/// LF and backspace act as usual; every other control character (0 to 31,
/// 127) is shown in caret form ("^[" for ESC), so that no text can drive the
/// terminal.
void ScreenWrite(const char* text, std::size_t length);

/// Sets the PC text attribute for the following screen characters.
void ScreenSetAttribute(std::uint8_t attribute);

/// Clears the screen line from the cursor to its end.
void ScreenClearToEndOfLine();

/// Moves the cursor one column left (not past the first).
void ScreenCursorLeft();

/// Flushes both console channels.
void FlushConsole();

/// True when standard error is a terminal, where a report's text from
/// input must be shown safely even when standard output is redirected.
bool ReportIsConsole();

/// Writes a failure report to standard error, after what the DOS channel
/// holds, so that the two keep their order on a terminal.
void ReportWrite(const char* text, std::size_t length);

// ---- Keyboard ---------------------------------------------------------------

/// True when a key is waiting on the controlling terminal. Always false
/// without a usable terminal: standard input not a terminal, standard output
/// a pipe (a pager may read the keys), or a background job. Ctrl-D is the end
/// of input, not a key: it, a hang-up or a read error ends keyboard checks
/// for the rest of the run (false from then on).
bool KeyWaiting();

/// Discards every key that is waiting.
void DiscardKeys();

/// Waits for one key, read without echo. An extended key (a function or
/// cursor key, which a terminal sends as an escape sequence) is consumed
/// whole and returned as 0. Returns -1 when there is no key to come: no
/// terminal, or the read found the end of input (Ctrl-D), a hang-up or an
/// error, which also ends keyboard checks. A caller takes -1 as "no".
int ReadKey();

// ---- Files -------------------------------------------------------------------

/// An open file: in DOS text mode, or (CMDSCAN, which has line rules of its
/// own) with its bytes as they are.
struct File;

enum class FileMode {
  Read,        ///< carriage returns dropped, Ctrl-Z ends the file; read by lines.
               ///< Only a regular file or NUL opens (a source is read twice)
  Write,       ///< every line feed becomes CR LF; an output, published whole:
               ///< see PublishOutputs
  ReadBytes,   ///< bytes as they are; read by blocks with ReadBytes
  WriteBytes,  ///< truncated or created; bytes as they are, each Write (or
               ///< WriteBytes) handed to the system at once
};

/// Opens a file by its DOS path ("\" or "/" between directories, "NUL" for
/// the null device, letter case matched as the host rules say). Returns null
/// when the file cannot be opened; for writing also when the file is one that
/// this run has read or is writing already, which would be emptied.
File* Open(const char* dosPath, FileMode mode);

/// Reads characters up to and including the next line feed, but at most
/// `capacity` - 1, into `buffer`, and ends them with a zero. Returns the
/// number of characters read, 0 at the end of the file or on a read error
/// (tell them apart with ReadError); the buffer is left as it was then.
std::size_t ReadLine(File* file, char* buffer, std::size_t capacity);

/// The next line where it lies, when it lies whole in the file's buffer: its
/// line feed there, within `capacity` - 1 characters, and no carriage return
/// in it but one just before the line feed. The line end is replaced by a
/// zero, `length` set to the characters before it, and the line counts as
/// read; it stays there until the next read, rewind or close of the file.
/// Null, with nothing read, otherwise (then ReadLine copies the line).
const char* ReadLineInPlace(File* file, std::size_t capacity, std::size_t& length);

/// True once a NUL byte has been read into the buffer of a text-mode file:
/// only then can a line that ReadLine gives hold one (it is searched for once
/// a block).
bool MayHoldNul(const File* file);

/// True once a read of the file has failed. ReadLine and ReadBytes deliver
/// nothing more after it; a read error is never the end of the file.
bool ReadError(const File* file);

/// Reads up to `capacity` bytes of a file opened with ReadBytes. Returns the
/// number read, 0 at the end of the file, -1 on a read error.
std::ptrdiff_t ReadBytes(File* file, char* buffer, std::size_t capacity);

/// True when `file`, open for reading, is as this run first read the file
/// of its name: the same file (its name not given to another since), of the
/// same size and modification time. A file read in one pass and again in
/// the next must not have been changed in between (an editor saving it, a
/// checkout, a generator still writing): the outputs would match neither
/// version. Always true for what is not a regular file (NUL).
bool UnchangedSinceFirstRead(File* file);

/// Positions a file opened for reading at its first byte. Returns false when
/// the file cannot be positioned (a pipe, say).
bool Rewind(File* file);

/// Writes `length` bytes (in WriteBytes mode with one call of the system, so
/// that nothing is held back). Returns false when the data could not be written
/// (now or at an earlier buffer flush that failed).
bool Write(File* file, const char* text, std::size_t length);

/// Writes `length` bytes and then a line feed, as Write would write the two
/// together; made for a text-mode file's usual line, in one call. The text is
/// one line: it holds no line feed of its own.
bool WriteLine(File* file, const char* text, std::size_t length);

/// Writes `length` bytes of a file opened with WriteBytes, at once. Returns
/// how many of them the system took: all of them, or fewer when a write
/// failed (a full disk, a file-size limit); the file is then failed as for
/// Write. The bytes taken are the first ones, in the file.
std::size_t WriteBytes(File* file, const char* bytes, std::size_t length);

/// Writes out what is buffered. Returns false when that failed.
bool Flush(File* file);

/// Closes a file. Returns false when buffered data could not be written or
/// the close failed (a close interrupted by a signal after the data was
/// written has not failed).
bool Close(File* file);

/// An output that a failed publishing could not take back.
struct LeftOutput {
  std::string dosPath;  ///< the output, as given to Open
  bool placed;          ///< this run's file stands at its name
  std::string kept;     ///< where the file it replaced was left (host path); empty for none
};

/// Why a publishing failed, and the output it failed on; and what it could
/// not tidy up.
struct PublishFailure {
  bool noSpace = false;  ///< a full disk (or quota): an output not written whole, or no room
                         ///< for its new name; otherwise the system refused the replacement
  std::string dosPath;   ///< the output, as given to Open; empty when none can be named
  /// Where the undo of the outputs put in place failed too (a file system
  /// turned read-only): each output that is not as before.
  std::vector<LeftOutput> left;
  /// Kept names of replaced files that could not be removed (host paths),
  /// also after a publishing that succeeded.
  std::vector<std::string> notRemoved;
};

/// Publishes the outputs: the files opened with FileMode::Write since the
/// last call. Until now each was written to a temporary file in its own
/// folder (an output that is a symbolic link stands for its target); each now
/// takes the place of the file of its name, all of them only when every one
/// was written and closed without error (those still open are closed here).
/// Returns false when that was not so, or a replacement failed (then
/// `failure`, when given, says why); the outputs put in place before it are
/// put back, and temporaries not renamed are removed. Every set is published
/// under an exclusive lock on the lock file of the outputs' folder, so that
/// the sets of runs at once never mix; a lock that cannot be taken fails the
/// publishing. `failure` is also filled after a success (notRemoved). Exit, and a signal
/// that ends the process, remove every temporary not yet published: an early
/// stop leaves the files of the last good run as they were. An existing
/// output that is not a regular file (a device such as NUL, a named pipe) is
/// written directly. An output whose temporary cannot be made is not opened.
bool PublishOutputs(PublishFailure* failure = nullptr);

/// True when `dosPath` names a regular file, found as Open finds it for
/// reading (letter case matched as the host rules say).
bool FileExists(const char* dosPath);

/// True when `a` and `b` name one and the same existing file (the same
/// file through two names: a link, a letter case).
bool SameFile(const char* a, const char* b);

/// Deletes a file by its DOS path. Failures are ignored.
void Delete(const char* dosPath);

// ---- Environment and programs ------------------------------------------------

/// The value of an environment variable, or null.
const char* GetEnvironment(const char* name);

/// Why a program that was found was not started.
struct ProgramFailure {
  std::string found;           ///< the file found (its name, without the folder); empty when none
  bool dosProgram = false;     ///< it is a DOS executable, which this system cannot run
  bool batchArgument = false;  ///< Windows: a batch file, and an argument that cmd.exe would
                               ///< act on (anything but letters, digits and _ - ~ $ # @)
};

/// Finds the program `name` (current directory, then PATH; the name, then
/// with .COM, then with .EXE, letter case ignored; on Windows then .BAT and
/// .CMD, run through cmd.exe), starts it with the one argument `argument`
/// and waits for it. Returns 0 for a normal exit 0, a positive value for
/// another exit code or a signal, -1 when it was not found or could not be
/// started (then `failure`, when given, says what was found and why it did
/// not start). Both console channels are flushed first.
int RunProgram(const char* name, const char* argument, ProgramFailure* failure = nullptr);

}  // namespace host
