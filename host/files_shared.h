// What the files of every system share (files_shared.cpp): the list of open
// files, the table of outputs written to temporaries, Close, the frame of
// PublishOutputs and the walk along PATH. Each system's files
// (files_posix.cpp, files_win32.cpp) give the few calls below that are the
// system's own.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/text_files.h"

namespace host::internal {

constexpr int kMaxOutputs = 16;  // outputs written and not yet published, at one time
constexpr std::size_t kTemporarySize = 4 * 1024;  // the longest temporary's name, and its zero

/// What every system's File has: its buffer and its place among the outputs.
struct FileBase : FileBuffer {
  int output = -1;  // its slot in g_outputs when it is written to a temporary

  explicit FileBase(FileMode fileMode) : FileBuffer(fileMode) {}
};

inline FileBase& BaseOf(File* file) {
  return static_cast<FileBase&>(*BufferOf(file));
}

/// An output written to a temporary file beside the file it will replace.
/// What ends the process at any moment (a signal, Ctrl-C's handler on a
/// thread of its own) reads `inUse` and `temporary` only, so both live in
/// fixed storage.
struct Output {
  std::atomic<int> inUse;          // its temporary is removed by an early stop
  char temporary[kTemporarySize];  // written here ...
  std::string target;   // ... and put in this one's place (a link's target, not the link)
  std::string dosPath;  // the name it was opened by
  File* file;           // null once closed
  bool failed;          // a write or the close failed: the set is not published
  bool refused;         // a link the system would not follow stands at its name
  std::string folder;   // the folder of its name, whose lock publishing takes
};

extern std::vector<File*> g_openFiles;  // every file opened and not yet closed
extern Output g_outputs[kMaxOutputs];

/// The first free slot of g_outputs, or -1.
int FreeOutputSlot();

/// Takes the slot `slot`, whose `temporary` now names a file made: from here
/// on an early stop removes it.
void ClaimOutput(int slot, const std::string& target, const char* dosPath);

/// Removes the temporary of one output and frees its slot.
void DropOutput(Output& output);

/// Adds a file just opened to the open files, which the process end closes.
void AddOpenFile(File* file);

/// Looks for the program `name` with `findIn`: in the current directory
/// (""), then in each directory of PATH in turn. True at the first find,
/// which `findIn` puts in `found`.
bool FindOnSearchPath(const std::string& name, std::string& found,
                      bool (*findIn)(const std::string& directory, const std::string& name,
                                     std::string& found));

// ---- Given by files_posix.cpp or files_win32.cpp ------------------------------

/// Closes the system's handle of `file` and frees the file: false when the
/// close failed.
bool ReleaseFile(File* file);

/// Removes a file by its host path; failures are ignored.
void RemoveFile(const char* path);

/// Puts every output in use in the place of its target, all of them or none:
/// false, with `failure` filled in, when one could not be put there (those
/// put there before it are undone).
bool PlaceOutputs(PublishFailure& failure);

/// Takes the lock of `folder` (its lock file, kLockName) for publishing, so
/// that the sets of runs at once in one folder never mix; waits while another
/// run holds it. False when it cannot be taken; then `noSpace` says whether
/// for want of room.
bool LockFolder(const std::string& folder, bool& noSpace);

/// Gives the lock back and removes its file.
void UnlockFolder();

/// The lock file beside the outputs: no DOS name can be this one.
inline constexpr char kLockName[] = ".korvel.lock";

/// While the table of outputs changes, what ends the process waits: on POSIX
/// the signals are blocked, on Windows Ctrl-C's handler waits for a lock.
/// Holds may nest.
void LockOutputs();
void UnlockOutputs();

struct HoldOutputs {
  HoldOutputs() { LockOutputs(); }
  ~HoldOutputs() { UnlockOutputs(); }
  HoldOutputs(const HoldOutputs&) = delete;
  HoldOutputs& operator=(const HoldOutputs&) = delete;
};

}  // namespace host::internal
