// Controls of the in-memory file system that fuzz targets, tests and the
// language server can link in place of the real files (files_posix.cpp). It
// moves blocks to and from a map of paths; reading and writing are those of
// every host (text_files.cpp). Its Open, Delete and the rest follow the same
// rules as on disk: DOS paths ("\" or "/", a final
// dot dropped, NUL, no drive), letter case matched per component, first match
// in byte order, text mode on reading and writing, and the guard against
// emptying a file that the run has read or is writing. Outputs
// (FileMode::Write) are kept apart until PublishOutputs puts them in place,
// and dropped by an early stop. The current directory is the root until
// WorkIn; a path that begins with "/" starts at the root. Nothing fails: no read error,
// no full disk. No program can be started: RunProgram records the call and
// answers a chosen status.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace host::fake {

/// Empties the file system (only the root directory is left), closes every
/// file without writing anything, forgets the files read and the programs
/// started, and makes RunProgram answer -1 (not found).
void ResetFiles();

/// Makes the file `path` (exact names, "/" between directories) with exactly
/// `bytes`, and the directories it needs.
void PutFile(std::string_view path, std::string_view bytes);

/// Makes the folder `folder` (an absolute path of the host) the current
/// directory, below the directories that lead to it from the root of its
/// file system, named as on disk; a relative path starts there and ".."
/// goes above it as on disk. With `disk`, that file system lies behind the
/// root: its files and directories are there too, each directory listed and
/// each file read when a path first needs it, and never written (what a run
/// writes stays in memory). Files put with PutFile lie over those on disk.
/// A file read from disk is let go again when it is closed.
void WorkIn(const std::string& folder, bool disk);

/// The file that the DOS path `dosPath` names, by the rules of Open, as a
/// path from the root; false when it names no file.
bool Resolve(const char* dosPath, std::string& path);

/// Makes the directory `path` and those above it.
void PutDirectory(std::string_view path);

/// The bytes of the file `path` (exact names); false when there is none.
bool GetFile(std::string_view path, std::string& bytes);

/// Every file, in path order: its path, a NUL, its size, a NUL and its
/// bytes; every directory as its path and "/". For comparing what two runs
/// left.
std::string FilesSnapshot();

/// How many bytes a read of a file hands to the reader at the most (64
/// after ResetFiles, so that lines lie across the ends of the reader's
/// buffer even in small files; 1 makes ReadLine copy nearly every line).
/// Whatever the size, a run must be the same.
void SetReadSize(std::size_t bytes);

/// The status that RunProgram answers from now on (-1: not found).
void SetProgramStatus(int status);

/// The programs RunProgram was asked for since ResetFiles: "name argument".
const std::vector<std::string>& ProgramsStarted();

}  // namespace host::fake
