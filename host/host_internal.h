// Procedures that the parts of the host layer call in one another and that
// the rest of KORVEL never calls: the console (host_posix.cpp or
// host_win32.cpp, or fake_host.cpp in the unit tests) and the files
// (files_posix.cpp or files_win32.cpp) need a little of each other at the
// process end and around child programs.
#pragma once

namespace host::internal {

// ---- Given by files_posix.cpp or files_win32.cpp ------------------------------

/// Flushes and closes every file still open, errors ignored, and removes the
/// temporaries of outputs not published. Exit calls it; it also runs at the
/// normal process end, like the closing of stdio streams.
void CloseAllOpenFiles();

/// Removes the temporary files of outputs not published. Safe in a signal
/// handler; the process is ending, so nothing else is tidied.
void RemoveTemporaries();

/// Sends `signal` to a child program still running, and waits for it to
/// end. Safe in a signal handler; nothing when no child runs.
void PassToChild(int signal);

/// Forgets which files were read, and the names of the folders read for
/// names in other letters, as at the start of a run (for tests, which make
/// many runs' worth of files in one process).
void ForgetFilesRead();

// ---- Given by text_files.cpp ------------------------------------------------------

/// How many times a file's buffer was filled from the system, all files
/// together: the keyboard is looked at after each, however few lines came.
extern unsigned BufferFills;

// ---- Given by the console (host_posix.cpp, host_win32.cpp or fake_host.cpp) --

/// Called by RunProgram just before a child program starts: gives the
/// terminal back in its own mode and colours, and leaves Ctrl-C to the child
/// while it runs.
void BeforeChildProgram();

/// Called by RunProgram when the child program has ended: takes the terminal
/// and the signals back.
void AfterChildProgram();

}  // namespace host::internal
