// Files, the environment and child programs on Windows. Files are read and
// written through our own buffers (text_files.cpp) on plain handles, so that the DOS text mode
// (CR dropped, Ctrl-Z ends the file, LF written as CR LF) is the same as on
// every other host. Names are the system's own: "\" and "/" both separate,
// a drive part is honoured, letter case does not matter, and NUL and the
// other device names are what the system makes them.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/files_shared.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "host/text_files.h"

namespace host {

namespace {

constexpr std::size_t kMaxPath = 32 * 1024;

using internal::FileBuffer;
using internal::g_openFiles;
using internal::g_outputs;
using internal::kMaxOutputs;
using internal::Output;
using internal::Reading;

/// Which file a handle is: the volume and the file's index on it.
struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool known = false;

  bool operator==(const FileIdentity& other) const {
    return known && other.known && volume == other.volume && indexHigh == other.indexHigh &&
           indexLow == other.indexLow;
  }
};

/// The identity of an open disk file; unknown for devices and pipes.
FileIdentity IdentityOf(HANDLE handle) {
  FileIdentity identity;
  BY_HANDLE_FILE_INFORMATION info;
  if (GetFileType(handle) == FILE_TYPE_DISK && GetFileInformationByHandle(handle, &info)) {
    identity.volume = info.dwVolumeSerialNumber;
    identity.indexHigh = info.nFileIndexHigh;
    identity.indexLow = info.nFileIndexLow;
    identity.known = true;
  }
  return identity;
}

}  // namespace

struct File : internal::FileBase {
  HANDLE handle;
  FileIdentity identity;    // which file it is, for the guard in Open
  int stamp = -1;           // reading a disk file: its entry in g_stamps
  bool nullDevice = false;  // NUL: every read finds the end, wherever it stands

  File(HANDLE fileHandle, FileMode fileMode) : FileBase(fileMode), handle(fileHandle) {}
};

namespace {

std::vector<FileIdentity> g_readFiles;  // every disk file read in this run
// While publishing, by an output's slot: the file it replaces, moved away.
std::string g_kept[kMaxOutputs];

/// A disk file as this run first read it by its name.
struct FileStamp {
  std::string path;
  FileIdentity identity;
  DWORD sizeHigh, sizeLow;
  FILETIME modified;
};
std::vector<FileStamp> g_stamps;

bool SameStamp(const FileStamp& stamp, HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  return IdentityOf(handle) == stamp.identity && GetFileInformationByHandle(handle, &info) &&
         info.nFileSizeHigh == stamp.sizeHigh && info.nFileSizeLow == stamp.sizeLow &&
         CompareFileTime(&info.ftLastWriteTime, &stamp.modified) == 0;
}

/// The entry of `path`, made when the path is read the first time.
int StampOf(const char* path, HANDLE handle) {
  for (std::size_t i = 0; i < g_stamps.size(); ++i) {
    if (_stricmp(g_stamps[i].path.c_str(), path) == 0) return static_cast<int>(i);
  }
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(handle, &info)) return -1;
  g_stamps.push_back(
      {path, IdentityOf(handle), info.nFileSizeHigh, info.nFileSizeLow, info.ftLastWriteTime});
  return static_cast<int>(g_stamps.size() - 1);
}

std::string& KeptOf(const Output& output) {
  return g_kept[&output - g_outputs];
}

// Ctrl-C is handled on a thread of its own. The table of outputs is changed
// only under this lock, so that the handler, which takes it and keeps it
// until the process is gone, never misses a temporary that is being made
// and never closes a handle that the program is closing or moving.
struct OutputsLock {
  CRITICAL_SECTION section;
  OutputsLock() { InitializeCriticalSection(&section); }
} g_outputsLock;

unsigned g_temporaryCount = 0;

bool WasRead(const FileIdentity& identity) {
  return std::find(g_readFiles.begin(), g_readFiles.end(), identity) != g_readFiles.end();
}

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kBusyTries = 500;  // ... of kBusyWait ms, for a file that another run replaces
constexpr DWORD kBusyWait = 2;

// Opening for writing empties the file. A file that this run has read (the
// source or an include, which the second pass reads again) or is writing
// already must not be emptied: its contents would be lost without a word.
bool MayEmpty(const char* path) {
  HANDLE handle = CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return true;
  const FileIdentity identity = IdentityOf(handle);
  CloseHandle(handle);
  if (!identity.known) return true;
  if (WasRead(identity)) return false;
  for (const File* open : g_openFiles) {
    if (Reading(open->mode)) continue;
    FileIdentity written = open->identity;
    // An output written to a temporary is the file it will replace as that
    // one is now: another run in the folder may have replaced it since.
    if (open->output >= 0) {
      HANDLE target = CreateFileA(g_outputs[open->output].target.c_str(), 0, kShareAll, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
      if (target != INVALID_HANDLE_VALUE) {
        written = IdentityOf(target);
        CloseHandle(target);
      }
    }
    if (written == identity) return false;
  }
  return true;
}

}  // namespace

internal::FileBuffer* internal::BufferOf(File* file) {
  return file;
}

std::ptrdiff_t internal::ReadSome(FileBuffer& file, char* bytes, std::size_t capacity) {
  DWORD count = 0;
  const DWORD wanted = static_cast<DWORD>(std::min<std::size_t>(capacity, 1 << 30));
  if (!ReadFile(static_cast<File&>(file).handle, bytes, wanted, &count, nullptr)) {
    // The writer of a pipe has gone: that is its end, not an error.
    return GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
  }
  return static_cast<std::ptrdiff_t>(count);
}

std::ptrdiff_t internal::WriteSome(FileBuffer& file, const char* bytes, std::size_t length) {
  DWORD written = 0;
  const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(length, 1 << 20));
  if (!WriteFile(static_cast<File&>(file).handle, bytes, piece, &written, nullptr)) return -1;
  return static_cast<std::ptrdiff_t>(written);
}

bool internal::SeekToStart(FileBuffer& file) {
  // The null device has no place to go back to, and needs none: it reads
  // the same in both passes.
  if (static_cast<File&>(file).nullDevice) return true;
  const HANDLE handle = static_cast<File&>(file).handle;
  LARGE_INTEGER zero{};
  return GetFileType(handle) == FILE_TYPE_DISK &&
         SetFilePointerEx(handle, zero, nullptr, FILE_BEGIN);
}

namespace {

/// The file that an existing path stands for once links are followed: an
/// output that is a link keeps pointing where it did, and its target is
/// replaced.
std::string FinalTarget(HANDLE existing, const char* path) {
  std::vector<char> final(kMaxPath);
  const DWORD length =
      GetFinalPathNameByHandleA(existing, final.data(), static_cast<DWORD>(final.size()),
                                FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= final.size()) return path;
  return std::string(final.data(), length);
}

/// Opens a temporary file for the output `target` in the target's folder.
/// Returns its handle, or INVALID_HANDLE_VALUE (no free slot, the folder
/// cannot be written, no room for the file).
HANDLE OpenTemporary(const std::string& target, const char* dosPath, int& slot) {
  internal::HoldOutputs hold;
  slot = internal::FreeOutputSlot();
  if (slot < 0) return INVALID_HANDLE_VALUE;
  Output& output = g_outputs[slot];
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" +
                             std::to_string(++g_temporaryCount);
    if (name.size() >= sizeof output.temporary) return INVALID_HANDLE_VALUE;
    HANDLE handle = CreateFileA(name.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return INVALID_HANDLE_VALUE;
    }
    std::memcpy(output.temporary, name.c_str(), name.size() + 1);
    internal::ClaimOutput(slot, target, dosPath);
    g_kept[slot].clear();
    return handle;
  }
  return INVALID_HANDLE_VALUE;
}

bool Usable(const char* path) {
  return path != nullptr && *path != '\0';
}

/// True when the path names the null device: a last component NUL, with or
/// without an extension, as the system takes it.
bool NamesNul(const char* path) {
  const char* name = path;
  for (const char* at = path; *at != '\0'; ++at) {
    if (*at == '\\' || *at == '/' || *at == ':') name = at + 1;
  }
  std::size_t length = std::strcspn(name, ".");
  while (length > 0 && name[length - 1] == ' ') --length;
  return length == 3 && (name[0] | 0x20) == 'n' && (name[1] | 0x20) == 'u' &&
         (name[2] | 0x20) == 'l';
}

}  // namespace

File* Open(const char* dosPath, FileMode mode) {
  if (!Usable(dosPath)) return nullptr;
  const bool reading = Reading(mode);
  if (!reading && !MayEmpty(dosPath)) return nullptr;

  // An output that is a disk file, or none yet, is written beside its place
  // and published whole; anything else (a device such as NUL) is written
  // directly.
  int slot = -1;
  HANDLE handle = INVALID_HANDLE_VALUE;
  FileIdentity replaced;
  if (mode == FileMode::Write) {
    std::string target = dosPath;
    HANDLE existing = INVALID_HANDLE_VALUE;
    // While another run in the folder puts its set in place, the old file of
    // this name may be on its way out for a moment: it is looked at again.
    for (int tries = 0; tries < kBusyTries; ++tries) {
      existing = CreateFileA(dosPath, 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_FLAG_BACKUP_SEMANTICS, nullptr);
      if (existing != INVALID_HANDLE_VALUE ||
          (GetLastError() != ERROR_ACCESS_DENIED && GetLastError() != ERROR_SHARING_VIOLATION)) {
        break;
      }
      Sleep(kBusyWait);
    }
    const bool exists = existing != INVALID_HANDLE_VALUE;
    // A name that is there but cannot be looked at (a link that never ends)
    // is refused, as opening it would be.
    if (!exists && GetLastError() != ERROR_FILE_NOT_FOUND &&
        GetLastError() != ERROR_PATH_NOT_FOUND) {
      return nullptr;
    }
    bool disk = !exists;
    if (exists) {
      BY_HANDLE_FILE_INFORMATION info;
      const bool known = GetFileInformationByHandle(existing, &info);
      if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
        CloseHandle(existing);
        return nullptr;
      }
      // A file that may not be written is not replaced either.
      if (known && (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY)) {
        CloseHandle(existing);
        return nullptr;
      }
      disk = GetFileType(existing) == FILE_TYPE_DISK;
      if (disk) {
        target = FinalTarget(existing, dosPath);
        replaced = IdentityOf(existing);
      }
      CloseHandle(existing);
    }
    if (disk) {
      for (const Output& other : g_outputs) {
        if (other.inUse && other.target == target) return nullptr;
      }
      // One whose temporary cannot be made is refused: written in place, it
      // would be cut short by an early stop, among old files.
      handle = OpenTemporary(target, dosPath, slot);
      if (handle == INVALID_HANDLE_VALUE) return nullptr;
      const std::string named = dosPath;
      g_outputs[slot].folder = named.substr(0, named.find_last_of("\\/:") + 1);
    }
  }
  if (handle == INVALID_HANDLE_VALUE) {
    handle = reading ? CreateFileA(dosPath, GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr)
                     : CreateFileA(dosPath, GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  // A source or an include is read twice: only a disk file (or NUL) can be.
  const bool device = GetFileType(handle) != FILE_TYPE_DISK;
  if (mode == FileMode::Read && device && !NamesNul(dosPath)) {
    CloseHandle(handle);
    return nullptr;
  }
  File* file = new (std::nothrow) File(handle, mode);
  if (file == nullptr) {
    CloseHandle(handle);
    if (slot >= 0) internal::DropOutput(g_outputs[slot]);
    return nullptr;
  }
  file->nullDevice = device && NamesNul(dosPath);
  file->identity = IdentityOf(handle);
  if (slot >= 0) {
    file->output = slot;
    g_outputs[slot].file = file;
    // The guard in Open knows the file by the one it replaces.
    if (replaced.known) file->identity = replaced;
  }
  if (reading && file->identity.known && !WasRead(file->identity)) {
    g_readFiles.push_back(file->identity);
  }
  if (reading && file->identity.known) file->stamp = StampOf(dosPath, handle);
  internal::AddOpenFile(file);
  return file;
}

bool internal::ReleaseFile(File* file) {
  const bool ok = CloseHandle(file->handle);
  delete file;
  return ok;
}

void internal::RemoveFile(const char* path) {
  DeleteFileA(path);
}

void internal::LockOutputs() {
  EnterCriticalSection(&g_outputsLock.section);
}

void internal::UnlockOutputs() {
  LeaveCriticalSection(&g_outputsLock.section);
}

namespace {

constexpr DWORD kMoveFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

}  // namespace

/// Each file that an output replaces is first moved away beside it, until
/// every output is in place, so that when one move fails, those made before
/// it can be undone. (A second name, a hard link, could not be removed while
/// another program holds the file open; the move away fails at once instead.)
bool internal::PlaceOutputs(PublishFailure& failure) {
  Output* placed[kMaxOutputs];
  int count = 0;
  Output* failed = nullptr;
  DWORD error = 0;
  for (Output& output : g_outputs) {
    if (!output.inUse) continue;
    std::string& kept = KeptOf(output);
    kept.clear();
    if (GetFileAttributesA(output.target.c_str()) != INVALID_FILE_ATTRIBUTES) {
      const std::string away = std::string(output.temporary) + "-old";
      if (!MoveFileExA(output.target.c_str(), away.c_str(), kMoveFlags)) {
        failed = &output;
        error = GetLastError();
        break;
      }
      kept = away;
    }
    if (!MoveFileExA(output.temporary, output.target.c_str(), kMoveFlags)) {
      failed = &output;
      error = GetLastError();
      if (!kept.empty()) {
        if (MoveFileExA(kept.c_str(), output.target.c_str(), kMoveFlags)) {
          kept.clear();
        } else {
          failure.left.push_back({output.dosPath, false, kept});
        }
      }
      break;
    }
    placed[count++] = &output;
  }
  if (failed != nullptr) {
    // Undone from the last: each replaced file back under its name, each
    // new one removed.
    while (count > 0) {
      Output& output = *placed[--count];
      std::string& kept = KeptOf(output);
      if (kept.empty()) {
        if (!DeleteFileA(output.target.c_str())) failure.left.push_back({output.dosPath, true, ""});
      } else if (MoveFileExA(kept.c_str(), output.target.c_str(), kMoveFlags)) {
        kept.clear();
      } else {
        failure.left.push_back({output.dosPath, true, kept});
      }
    }
    failure.noSpace = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
    failure.dosPath = failed->dosPath;
  } else {
    for (Output& output : g_outputs) {
      const std::string& kept = KeptOf(output);
      if (output.inUse && !kept.empty() && !DeleteFileA(kept.c_str())) {
        failure.notRemoved.push_back(kept);
      }
    }
  }
  // A file that could not be put back keeps the name it has.
  for (std::string& kept : g_kept) kept.clear();
  return failed == nullptr;
}

namespace {

// The identity of the disk file a DOS path names; unknown for none, a
// directory or a device.
FileIdentity DiskFileIdentity(const char* dosPath) {
  if (!Usable(dosPath)) return {};
  HANDLE handle = CreateFileA(dosPath, 0, kShareAll, nullptr, OPEN_EXISTING,
                              FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return {};
  BY_HANDLE_FILE_INFORMATION info;
  const bool file = GetFileType(handle) == FILE_TYPE_DISK &&
                    GetFileInformationByHandle(handle, &info) &&
                    (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
  const FileIdentity identity = file ? IdentityOf(handle) : FileIdentity{};
  CloseHandle(handle);
  return identity;
}

constexpr int kLockTries = 5000;  // ... of kLockRetryWait ms, while a lock file is removed
constexpr DWORD kLockRetryWait = 2;
HANDLE g_lock = INVALID_HANDLE_VALUE;  // the folder's lock file while this run publishes
std::string g_lockPath;

/// True when the file of `handle` is still the one that `path` names, and
/// not on its way out.
bool StillNamed(HANDLE handle, const std::string& path) {
  FILE_STANDARD_INFO standard;
  if (!GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) ||
      standard.DeletePending) {
    return false;
  }
  HANDLE named = CreateFileA(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = IdentityOf(named) == IdentityOf(handle);
  CloseHandle(named);
  return same;
}

}  // namespace

bool FileExists(const char* dosPath) {
  return DiskFileIdentity(dosPath).known;
}

bool SameFile(const char* a, const char* b) {
  const FileIdentity first = DiskFileIdentity(a);
  return first.known && first == DiskFileIdentity(b);
}

/// An exclusive LockFileEx on the folder's lock file, made when it is not
/// there. The holder removes the file when it is done, so a run that got the
/// lock on a file that is going (or has been made anew) tries again.
bool internal::LockFolder(const std::string& folder, bool& noSpace) {
  const std::string path = folder + kLockName;
  noSpace = false;
  for (int tries = 0; tries < kLockTries; ++tries) {
    HANDLE handle = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr,
                                OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      noSpace = error == ERROR_DISK_FULL || error == ERROR_HANDLE_DISK_FULL;
      // A file being removed cannot be opened until its last handle is closed.
      if (error != ERROR_ACCESS_DENIED) return false;
      Sleep(kLockRetryWait);
      continue;
    }
    OVERLAPPED at{};
    if (!LockFileEx(handle, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at)) {
      CloseHandle(handle);
      return false;
    }
    if (StillNamed(handle, path)) {
      HoldOutputs hold;  // Ctrl-C's handler removes the file of a lock held
      g_lock = handle;
      g_lockPath = path;
      return true;
    }
    CloseHandle(handle);
  }
  return false;
}

void internal::UnlockFolder() {
  HANDLE lock;
  {
    HoldOutputs hold;
    DeleteFileA(g_lockPath.c_str());  // failures ignored: it holds no lock once closed
    lock = g_lock;
    g_lock = INVALID_HANDLE_VALUE;
  }
  OVERLAPPED at{};
  UnlockFileEx(lock, 0, 1, 0, &at);
  CloseHandle(lock);
}

void Delete(const char* dosPath) {
  if (!Usable(dosPath)) return;
  // A device (NUL, CON) is never a file to remove.
  HANDLE handle = CreateFileA(dosPath, 0, kShareAll, nullptr, OPEN_EXISTING, 0, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return;
  const bool disk = GetFileType(handle) == FILE_TYPE_DISK;
  CloseHandle(handle);
  if (disk) DeleteFileA(dosPath);
}

bool UnchangedSinceFirstRead(File* file) {
  if (file == nullptr || file->stamp < 0) return true;
  const FileStamp& stamp = g_stamps[static_cast<std::size_t>(file->stamp)];
  if (!SameStamp(stamp, file->handle)) return false;
  // The name may have been given to another file since (a save by rename).
  HANDLE named = CreateFileA(stamp.path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  const bool same = SameStamp(stamp, named);
  CloseHandle(named);
  return same;
}

void internal::ForgetFilesRead() {
  g_readFiles.clear();
  g_stamps.clear();
}

void internal::RemoveTemporaries() {
  // Called as the process ends (Ctrl-C): a temporary still open is closed
  // first, so that it is gone when the process is, not once the system gets
  // round to the handles of a process that has ended. The lock is never
  // given back: the program makes no temporary after this.
  EnterCriticalSection(&g_outputsLock.section);
  for (Output& output : g_outputs) {
    if (!output.inUse) continue;
    if (File* file = output.file) CloseHandle(file->handle);
    DeleteFileA(output.temporary);
  }
  // Gone once the process is, which gives the lock back.
  if (g_lock != INVALID_HANDLE_VALUE) DeleteFileA(g_lockPath.c_str());
}

void internal::PassToChild(int) {
  // A child program on Windows shares the console and gets its Ctrl-C and
  // Ctrl-Break itself; there are no other signals to pass.
}

namespace {

bool IsFile(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsSeparator(char c) {
  return c == '\\' || c == '/';
}

/// Finds in `directory` the first of `name`, `name`.COM, `name`.EXE,
/// `name`.BAT and `name`.CMD that is a file (letter case is the system's
/// business).
bool FindProgramIn(const std::string& folder, const std::string& name, std::string& found) {
  static constexpr const char* kExtensions[] = {"", ".COM", ".EXE", ".BAT", ".CMD"};
  std::string directory = folder;
  if (!directory.empty() && !IsSeparator(directory.back()) && directory.back() != ':') {
    directory += '\\';
  }
  for (const char* extension : kExtensions) {
    std::string path = directory + name + extension;
    if (IsFile(path)) {
      found = std::move(path);
      return true;
    }
  }
  return false;
}

bool FindProgram(const char* name, std::string& found) {
  if (name == nullptr || *name == '\0') return false;
  const std::string wanted(name);
  // A name with a directory or a drive is looked for there only.
  if (wanted.find_first_of("\\/:") != std::string::npos) return FindProgramIn("", wanted, found);
  return internal::FindOnSearchPath(wanted, found, FindProgramIn);
}

/// The command line of a child: the quoted name, a blank and the argument.
std::string CommandLine(const char* name, const char* argument) {
  std::string line = "\"";
  line += name;
  line += "\" ";
  line += argument != nullptr ? argument : "";
  return line;
}

bool EndsWith(const std::string& path, const char* extension) {
  const std::size_t length = std::strlen(extension);
  return path.size() >= length &&
         CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str() + path.size() - length,
                        static_cast<int>(length), extension,
                        static_cast<int>(length)) == CSTR_EQUAL;
}

bool IsBatchFile(const std::string& path) {
  return EndsWith(path, ".BAT") || EndsWith(path, ".CMD");
}

/// True when cmd.exe gives no character of `argument` a meaning: letters,
/// digits and the few marks of a DOS name that it takes as they are.
bool SafeForCmd(const char* argument) {
  for (const char* c = argument; *c != '\0'; ++c) {
    const bool letterOrDigit =
        (*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z') || (*c >= '0' && *c <= '9');
    if (!letterOrDigit && std::strchr("_-~$#@", *c) == nullptr) return false;
  }
  return true;
}

/// A batch file runs in the system's own cmd.exe, never in one found on
/// PATH, with AutoRun off (/d), delayed expansion off (/v:OFF); the outer
/// quotes are the ones that /c takes away.
bool BatchCommand(const std::string& path, const char* argument, std::string& program,
                  std::string& line) {
  char system[MAX_PATH];
  const UINT length = GetSystemDirectoryA(system, sizeof system);
  char full[MAX_PATH * 4];
  const DWORD fullLength = GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof system || fullLength == 0 || fullLength >= sizeof full) {
    return false;
  }
  program.assign(system, length);
  program += "\\cmd.exe";
  line = "\"" + program + "\" /d /e:ON /v:OFF /c \"\"" + std::string(full, fullLength) + "\" " +
         argument + "\"";
  return true;
}

/// True for a DOS executable: an MZ file that is no PE (Windows) program.
/// 64-bit Windows cannot start one.
bool IsDosExecutable(const std::string& path) {
  const HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  unsigned char header[0x40] = {};
  DWORD got = 0;
  bool dos = ReadFile(file, header, sizeof header, &got, nullptr) && got >= 2 && header[0] == 'M' &&
             header[1] == 'Z';
  if (dos && got == sizeof header) {
    const DWORD offset = header[0x3c] | header[0x3d] << 8 | header[0x3e] << 16 |
                         static_cast<DWORD>(header[0x3f]) << 24;
    char signature[4] = {};
    LARGE_INTEGER at;
    at.QuadPart = offset;
    dos = !(SetFilePointerEx(file, at, nullptr, FILE_BEGIN) &&
            ReadFile(file, signature, sizeof signature, &got, nullptr) && got == 4 &&
            std::memcmp(signature, "PE\0\0", 4) == 0);
  }
  CloseHandle(file);
  return dos;
}

}  // namespace

int RunProgram(const char* name, const char* argument, ProgramFailure* failure) {
  FlushConsole();
  std::string path;
  if (!FindProgram(name, path)) return -1;
  if (argument == nullptr) argument = "";
  ProgramFailure found;
  found.found = path.substr(path.find_last_of("\\/:") + 1);
  std::string program = path;
  std::string commandLine = CommandLine(name, argument);
  bool startable;
  if (IsBatchFile(path)) {
    found.batchArgument = !SafeForCmd(argument);
    startable = !found.batchArgument && BatchCommand(path, argument, program, commandLine);
  } else {
    found.dosProgram = IsDosExecutable(path);
    startable = !found.dosProgram;
  }
  if (failure != nullptr) *failure = found;
  if (!startable) return -1;

  // The child gets our standard handles, whatever they are.
  STARTUPINFOA startup;
  std::memset(&startup, 0, sizeof startup);
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) {
      SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
    }
  }
  PROCESS_INFORMATION process;
  std::memset(&process, 0, sizeof process);

  internal::BeforeChildProgram();
  const bool started = CreateProcessA(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE,
                                      0, nullptr, nullptr, &startup, &process);
  DWORD code = 0;
  bool waited = false;
  if (started) {
    CloseHandle(process.hThread);
    waited = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
             GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
  }
  internal::AfterChildProgram();
  if (!waited) return -1;
  if (code == 0) return 0;
  // An exit code that is no positive int (0xC000013A after Ctrl-C) is still
  // a failure.
  return code <= static_cast<DWORD>(INT_MAX) ? static_cast<int>(code) : 1;
}

}  // namespace host
