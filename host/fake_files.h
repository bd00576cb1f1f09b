// Controls of the in-memory file system that fuzz targets and tests can link
// in place of the real files (files_posix.cpp). Its Open, ReadLine, Write and
// the rest follow the same rules as on disk: DOS paths ("\" or "/", a final
// dot dropped, NUL, no drive), letter case matched per component, first match
// in byte order, text mode on reading and writing, and the guard against
// emptying a file that the run has read or is writing. Outputs
// (FileMode::Write) are kept apart until PublishOutputs puts them in place,
// and dropped by an early stop. The current directory is the root; a path
// that begins with "/" names the same files. Nothing fails: no read error,
// no full disk. No program can be started: RunProgram records the call and
// answers a chosen status.
#pragma once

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

/// Makes the directory `path` and those above it.
void PutDirectory(std::string_view path);

/// The bytes of the file `path` (exact names); false when there is none.
bool GetFile(std::string_view path, std::string& bytes);

/// Every file, in path order: its path, a NUL, its size, a NUL and its
/// bytes; every directory as its path and "/". For comparing what two runs
/// left.
std::string FilesSnapshot();

/// How lines are read: as a reader with a small buffer does (true, the
/// default after ResetFiles), handing over in place each line that lies
/// whole in the buffer (ReadLineInPlace) and telling whether a NUL byte has
/// come into it (MayHoldNul); or (false) every line copied by ReadLine and
/// searched for a NUL. Both must give the same run.
void SetBuffered(bool buffered);

/// The status that RunProgram answers from now on (-1: not found).
void SetProgramStatus(int status);

/// The programs RunProgram was asked for since ResetFiles: "name argument".
const std::vector<std::string>& ProgramsStarted();

}  // namespace host::fake
