// Files, the environment and child programs on POSIX systems. Files are read
// and written through our own buffers (text_files.cpp) on plain descriptors,
// so that the DOS text mode (CR dropped, Ctrl-Z ends the file, LF written as
// CR LF) costs no extra pass and no allocation per line.

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/dos_names.h"
#include "host/files_shared.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "host/text_files.h"

extern char** environ;

namespace host {

namespace {

using internal::FileBuffer;
using internal::g_openFiles;
using internal::g_outputs;
using internal::HasDrive;
using internal::HasWildcard;
using internal::kMaxOutputs;
using internal::Output;
using internal::Reading;

}  // namespace

struct File : internal::FileBase {
  int fd;
  dev_t device = 0;  // which file it is, for the guard in Open
  ino_t inode = 0;
  int stamp = -1;  // reading a regular file: its entry in g_stamps

  File(int descriptor, FileMode fileMode) : FileBase(fileMode), fd(descriptor) {}
};

namespace {

/// While publishing, the file that an output replaces is also (or only)
/// under a name of its own, until all outputs are in place. Read by the
/// signal handlers: fixed storage.
struct Kept {
  volatile sig_atomic_t keeping;
  char name[internal::kTemporarySize + 4];
};
Kept g_kept[kMaxOutputs];  // by the slot of the output

Kept& KeptOf(const Output& output) {
  return g_kept[&output - g_outputs];
}

struct FileIdentity {
  dev_t device;
  ino_t inode;
};
std::vector<FileIdentity> g_readFiles;  // every regular file read in this run

/// A regular file as this run first read it by its name.
struct FileStamp {
  std::string path;
  dev_t device;
  ino_t inode;
  off_t size;
  timespec modified;
};
std::vector<FileStamp> g_stamps;

timespec Modified(const struct stat& st) {
#ifdef __APPLE__
  return st.st_mtimespec;
#else
  return st.st_mtim;
#endif
}

bool SameStamp(const FileStamp& stamp, const struct stat& st) {
  const timespec modified = Modified(st);
  return stamp.device == st.st_dev && stamp.inode == st.st_ino && stamp.size == st.st_size &&
         stamp.modified.tv_sec == modified.tv_sec && stamp.modified.tv_nsec == modified.tv_nsec;
}

/// The entry of `path`, made from `st` when the path is read the first time.
int StampOf(const std::string& path, const struct stat& st) {
  for (std::size_t i = 0; i < g_stamps.size(); ++i) {
    if (g_stamps[i].path == path) return static_cast<int>(i);
  }
  g_stamps.push_back({path, st.st_dev, st.st_ino, st.st_size, Modified(st)});
  return static_cast<int>(g_stamps.size() - 1);
}

bool WasRead(const struct stat& st) {
  for (const FileIdentity& read : g_readFiles) {
    if (read.device == st.st_dev && read.inode == st.st_ino) return true;
  }
  return false;
}

// Opening for writing empties the file. A file that this run has read (the
// source or an include, which the second pass reads again) or is writing
// already must not be emptied: its contents would be lost without a word.
bool MayEmpty(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return true;
  if (WasRead(st)) return false;
  for (const File* open : g_openFiles) {
    if (Reading(open->mode)) continue;
    dev_t device = open->device;
    ino_t inode = open->inode;
    // An output written to a temporary is the file it will replace as that
    // one is now: another run in the folder may have replaced it since, and
    // the old one's number be given to a new file.
    struct stat target;
    if (open->output >= 0 && stat(g_outputs[open->output].target.c_str(), &target) == 0) {
      device = target.st_dev;
      inode = target.st_ino;
    }
    if (device == st.st_dev && inode == st.st_ino) return false;
  }
  return true;
}

bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

enum class Lookup { kFound, kMissing, kFailed };

/// Whether a name is there; kFailed when the system could not tell (a read
/// error, a folder that may not be searched), which is never "not there".
Lookup LookUp(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) == 0) return Lookup::kFound;
  return errno == ENOENT || errno == ENOTDIR ? Lookup::kMissing : Lookup::kFailed;
}

/// A folder's names by their names with letter case folded, each list in
/// byte order.
using FolderNames = std::unordered_map<std::string, std::vector<std::string>>;
std::unordered_map<std::string, FolderNames> g_folders;  // by the folder's path as looked into

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = internal::FoldCase(c);
  return folded;
}

/// Reads a folder's names into `names`. False when the folder could not be
/// read to its end (a read error, one that may not be read): then the map
/// may lack the very name looked for. A folder that is not there has none.
bool ReadFolder(const std::string& directory, FolderNames& names) {
  names.clear();
  DIR* dir = opendir(directory.empty() ? "." : directory.c_str());
  if (dir == nullptr) return errno == ENOENT || errno == ENOTDIR;
  bool whole = true;
  for (;;) {
    errno = 0;
    const dirent* entry = readdir(dir);
    if (entry == nullptr) {
      whole = errno == 0;
      break;
    }
    names[Folded(entry->d_name)].emplace_back(entry->d_name);
  }
  closedir(dir);
  for (auto& [folded, matches] : names) std::sort(matches.begin(), matches.end());
  return whole;
}

/// The directory entries whose names match `name` with letter case ignored,
/// in byte order. Every include of a game is looked for so, in both passes:
/// each folder is read once into a map, since reading it at every include
/// made a run take the square of their number. A name not in the map reads
/// the folder again, for a file made since. A name in it is looked at to be
/// there still (one removed, or renamed into other letters, since is looked
/// for again); unless `unchecked`, which is then set: the caller that finds
/// the name gone calls ForgetFolders and looks again. `failed`, when given,
/// is set when the folder could not be read (see ReadFolder).
std::vector<std::string> MatchingEntries(const std::string& directory, std::string_view name,
                                         bool* unchecked = nullptr, bool* failed = nullptr) {
  const std::string folded = Folded(name);
  auto [place, added] = g_folders.try_emplace(directory);
  FolderNames& names = place->second;
  if (!added) {
    const auto found = names.find(folded);
    if (found != names.end()) {
      if (unchecked != nullptr) {
        *unchecked = true;
        return found->second;
      }
      const std::string prefix =
          directory.empty() || directory.back() == '/' ? directory : directory + '/';
      if (Exists(prefix + found->second.front())) return found->second;
    }
  }
  if (!ReadFolder(directory, names)) {
    g_folders.erase(directory);
    if (failed != nullptr) *failed = true;
    return {};
  }
  const auto found = names.find(folded);
  return found != names.end() ? found->second : std::vector<std::string>{};
}

void ForgetFolders() {
  g_folders.clear();
}

/// Turns a DOS path into the host path to use: separators, the trailing dot,
/// NUL, and the letter case of every component that does not exist under
/// its own name. A component found under no name stays as written, so that
/// the system call fails (reading) or creates it (writing). False for a path
/// that can name no file at all. With `unchecked`, names that a folder's map
/// gives are taken without a look (see MatchingEntries).
bool HostPath(const char* dosPath, std::string& path, bool* unchecked = nullptr) {
  if (dosPath == nullptr || *dosPath == '\0' || HasDrive(dosPath) || HasWildcard(dosPath)) {
    return false;
  }
  bool nul = false;
  std::string built = internal::HostSeparators(dosPath, nul);
  if (nul) {
    path = "/dev/null";
    return true;
  }

  // A name that cannot be looked up is an error: taken for one that is not
  // there, it would make a second file beside the one under another letter
  // case, or replace a link by a plain file.
  const Lookup exact = LookUp(built);
  if (exact == Lookup::kFailed) return false;
  if (exact == Lookup::kFound) {
    path = std::move(built);
    return true;
  }
  const int missing = errno;  // why the path as built is not there
  path.clear();
  std::size_t pos = 0;
  if (built[0] == '/') {
    path.push_back('/');
    pos = 1;
  }
  while (pos < built.size()) {
    std::size_t next = built.find('/', pos);
    if (next == std::string::npos) next = built.size();
    std::string_view component = std::string_view(built).substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    std::size_t directoryLength = path.size();
    path += component;
    // The whole path as built was looked at above.
    const bool lookedAt = next == built.size() && path == built;
    bool look = lookedAt && missing == ENOENT;
    if (!lookedAt) {
      const Lookup found = LookUp(path);
      if (found == Lookup::kFailed) return false;
      look = found == Lookup::kMissing && errno == ENOENT;
    }
    if (look) {
      bool failed = false;
      std::vector<std::string> matches =
          MatchingEntries(path.substr(0, directoryLength), component, unchecked, &failed);
      if (failed) return false;
      if (!matches.empty()) path.replace(directoryLength, std::string::npos, matches.front());
    }
    if (next < built.size()) path += '/';
  }
  return true;
}

}  // namespace

internal::FileBuffer* internal::BufferOf(File* file) {
  return file;
}

std::ptrdiff_t internal::ReadSome(FileBuffer& file, char* bytes, std::size_t capacity) {
  for (;;) {
    ssize_t n = read(static_cast<File&>(file).fd, bytes, capacity);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

std::ptrdiff_t internal::WriteSome(FileBuffer& file, const char* bytes, std::size_t length) {
  for (;;) {
    ssize_t n = write(static_cast<File&>(file).fd, bytes, length);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

bool internal::SeekToStart(FileBuffer& file) {
  return lseek(static_cast<File&>(file).fd, 0, SEEK_SET) == 0;
}

namespace {

/// Whether the system would refuse to follow the link `st` at `path`: in a
/// sticky folder that anyone may write (such as /tmp), a link is followed
/// only for its owner or when it belongs to the folder's owner, so that no
/// one can send our output elsewhere with a link of theirs (the kernel's
/// protected-symlinks rule, which holds for root too).
bool ProtectedLink(const std::string& path, const struct stat& st) {
  std::size_t slash = path.rfind('/');
  std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  struct stat there;
  if (stat(folder.c_str(), &there) != 0) return true;
  if ((there.st_mode & (S_ISVTX | S_IWOTH)) != (S_ISVTX | S_IWOTH)) return false;
  return st.st_uid != geteuid() && st.st_uid != there.st_uid;
}

/// The file a path names once symbolic links are followed: an output that is
/// a link keeps pointing where it did, and its target is replaced. A link
/// whose target does not exist yet gives the path the target will have.
/// False for links that never end (one that points to itself), as opening
/// them would be, and for a name that cannot be looked at. `refused` is set
/// for a link that the system would not follow.
bool FinalTarget(std::string& path, bool& refused) {
  refused = false;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISLNK(st.st_mode)) return true;
    if (ProtectedLink(path, st)) refused = true;
    char link[PATH_MAX];
    ssize_t n = readlink(path.c_str(), link, sizeof link - 1);
    if (n <= 0) return false;
    link[n] = '\0';
    if (link[0] == '/') {
      path = link;
    } else {
      std::size_t slash = path.rfind('/');
      path = (slash == std::string::npos ? std::string() : path.substr(0, slash + 1)) + link;
    }
  }
  return false;
}

mode_t CreationMask() {
  static const mode_t mask = [] {
    mode_t old = umask(022);
    umask(old);
    return old;
  }();
  return mask;
}

/// Opens a temporary file for the output `target` in the target's folder,
/// with the permissions the target has (or would get when created). Returns
/// the descriptor, or -1 (no free slot, the folder cannot be written, no
/// room for the file).
int OpenTemporary(const std::string& target, const std::string& dosPath,
                  const struct stat* existing, int& slot) {
  internal::HoldOutputs hold;
  slot = internal::FreeOutputSlot();
  if (slot < 0) return -1;
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
  std::string name = target.substr(folder.size()).substr(0, 200);
  std::string pattern = folder + name + ".tmp-XXXXXX";
  if (pattern.size() >= PATH_MAX || pattern.size() >= internal::kTemporarySize) return -1;
  Output& output = g_outputs[slot];
  std::memcpy(output.temporary, pattern.c_str(), pattern.size() + 1);
  int fd = mkstemp(output.temporary);
  if (fd < 0) return -1;
  fcntl(fd, F_SETFD, FD_CLOEXEC);
  internal::ClaimOutput(slot, target, dosPath.c_str());
  if (existing != nullptr && fchown(fd, existing->st_uid, existing->st_gid) != 0) {
    // Owned by whoever runs us, as a new file would be.
  }
  // Published with other permissions than its place has (mkstemp's 600, say),
  // an output would be wrong without a word.
  if (fchmod(fd, existing != nullptr ? existing->st_mode & 07777 : 0666 & ~CreationMask()) != 0) {
    close(fd);
    internal::DropOutput(output);
    return -1;
  }
  return fd;
}

}  // namespace

File* Open(const char* dosPath, FileMode mode) {
  std::string path;
  const bool reading = Reading(mode);
  // A file to be read is opened under the name its folder's map gives
  // without a look first: the opening is that look.
  bool unchecked = false;
  if (!HostPath(dosPath, path, reading ? &unchecked : nullptr)) return nullptr;
  if (!reading && !MayEmpty(path)) return nullptr;

  // An output that is a regular file, or none yet, is written beside its
  // place and published whole; anything else (a device, a named pipe) is
  // written directly. One whose temporary cannot be made is refused: written
  // in place, it would be cut short by an early stop, among old files.
  int slot = -1;
  int fd = -1;
  if (mode == FileMode::Write) {
    std::string target = path;
    bool refused;
    if (!FinalTarget(target, refused)) return nullptr;
    struct stat st;
    bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return nullptr;  // a folder we may not look into
    if (exists && S_ISDIR(st.st_mode)) return nullptr;
    if (!exists || S_ISREG(st.st_mode)) {
      // A file that may not be written is not replaced either.
      if (exists && access(target.c_str(), W_OK) != 0) return nullptr;
      for (const Output& other : g_outputs) {
        if (other.inUse && other.target == target) return nullptr;
      }
      fd = OpenTemporary(target, dosPath, exists ? &st : nullptr, slot);
      if (fd < 0) return nullptr;
      g_outputs[slot].refused = refused;
      const std::size_t slash = path.rfind('/');
      g_outputs[slot].folder =
          slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
    }
  }
  if (fd < 0) {
    // A named pipe is opened without waiting: for writing, one without a
    // reader is refused at once; as a source it is refused below. Once
    // open, reads and writes block as usual. (CMDSCAN reads a pipe as it
    // comes, and so waits for its writer.)
    const int flags = mode == FileMode::ReadBytes ? O_RDONLY
                      : reading                   ? O_RDONLY | O_NONBLOCK
                                                  : O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK;
    fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0 && errno == ENOENT && unchecked) {
      // Gone since its folder was read: renamed into other letters, perhaps.
      ForgetFolders();
      if (!HostPath(dosPath, path)) return nullptr;
      fd = open(path.c_str(), flags | O_CLOEXEC, 0666);
    }
    if (fd < 0) return nullptr;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  }
  struct stat st;
  bool refused = fstat(fd, &st) != 0 || S_ISDIR(st.st_mode);
  // A source or an include is read twice: only a regular file (or NUL) can be.
  if (mode == FileMode::Read && !S_ISREG(st.st_mode) && path != "/dev/null") refused = true;
  File* file = refused ? nullptr : new (std::nothrow) File(fd, mode);
  if (file == nullptr) {
    close(fd);
    if (slot >= 0) internal::DropOutput(g_outputs[slot]);
    return nullptr;
  }
  file->device = st.st_dev;
  file->inode = st.st_ino;
  if (slot >= 0) {
    file->output = slot;
    g_outputs[slot].file = file;
    // The guard in Open knows the file by the one it replaces.
    struct stat target;
    if (stat(g_outputs[slot].target.c_str(), &target) == 0) {
      file->device = target.st_dev;
      file->inode = target.st_ino;
    }
  }
  if (reading && S_ISREG(st.st_mode)) {
    if (!WasRead(st)) g_readFiles.push_back({st.st_dev, st.st_ino});
    file->stamp = StampOf(path, st);
  }
  internal::AddOpenFile(file);
  return file;
}

bool internal::ReleaseFile(File* file) {
  // Interrupted by a signal, close has still let go of the descriptor, and
  // every byte was handed over by the writes before it.
  const bool ok = close(file->fd) == 0 || errno == EINTR;
  delete file;
  return ok;
}

void internal::RemoveFile(const char* path) {
  unlink(path);
}

namespace {

int g_holds = 0;      // HoldOutputs alive
sigset_t g_heldMask;  // the signal mask before the first of them

}  // namespace

void internal::LockOutputs() {
  if (g_holds++ > 0) return;
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &g_heldMask);
}

void internal::UnlockOutputs() {
  if (--g_holds == 0) sigprocmask(SIG_SETMASK, &g_heldMask, nullptr);
}

namespace {

enum Keeping : sig_atomic_t {
  kNothingKept = 0,  // no file had the output's name
  kSecondName = 1,   // the replaced file has a second name, a hard link
  kMovedAway = 2,    // the replaced file was renamed: this is its only name
};

bool NoSpace(int error) {
  return error == ENOSPC || error == EDQUOT;
}

/// Whether the folder lets this process take the name `target` from the
/// file there. In a folder with the sticky bit (such as /tmp) only the
/// file's owner, the folder's owner or root may; a second name made there
/// could not be removed either.
bool MayReplace(const std::string& target, const struct stat& there) {
  std::size_t slash = target.rfind('/');
  std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
  struct stat st;
  if (stat(folder.c_str(), &st) != 0) return false;
  if (!(st.st_mode & S_ISVTX)) return true;
  const uid_t me = geteuid();
  return me == 0 || there.st_uid == me || st.st_uid == me;
}

/// Gives the replaced file of `output` a name of its own, kept until all
/// outputs are in place: a second name, or, where the file system has no
/// hard links, the file moved away. False when neither can be made.
bool KeepReplaced(Output& output) {
  Kept& kept = KeptOf(output);
  std::snprintf(kept.name, sizeof kept.name, "%s-old", output.temporary);
  unlink(kept.name);  // left by a run that was killed
  if (link(output.target.c_str(), kept.name) == 0) {
    kept.keeping = kSecondName;
    return true;
  }
  if (rename(output.target.c_str(), kept.name) == 0) {
    kept.keeping = kMovedAway;
    return true;
  }
  return false;
}

/// Puts the replaced file of `output` back under its name. False when the
/// system refuses: then it stays under its kept name, never lost.
bool PutBack(Output& output) {
  Kept& kept = KeptOf(output);
  if (rename(kept.name, output.target.c_str()) != 0) return false;
  kept.keeping = kNothingKept;
  return true;
}

/// Notes an output that the undo could not take back: `placed` when this
/// run's file stands at its name, `kept` where the file it replaced was
/// left (empty when there was none).
void NoteLeft(PublishFailure& failure, const Output& output, bool placed, const char* kept) {
  failure.left.push_back({output.dosPath, placed, kept});
}

}  // namespace

/// First every replacement is checked, so that one the system would refuse
/// changes nothing. Then each file that an output replaces keeps a name of
/// its own until every rename has been made, so that when one fails, those
/// made before it can be undone. Each kept name is removed only once the
/// file's own name was taken from it, which is the same permission. Where
/// the undo fails too (a file system turned read-only), `failure` says what
/// stands where.
bool internal::PlaceOutputs(PublishFailure& failure) {
  Output* failed = nullptr;
  int error = 0;
  for (Output& output : g_outputs) {
    if (!output.inUse) continue;
    KeptOf(output).keeping = kNothingKept;
    struct stat there;
    const bool exists = lstat(output.target.c_str(), &there) == 0;
    if (!exists && errno != ENOENT) {
      failed = &output;
      error = errno;
      break;
    }
    if (output.refused || (exists && !MayReplace(output.target, there))) {
      failed = &output;
      error = EPERM;
      break;
    }
  }
  Output* placed[kMaxOutputs];
  int count = 0;
  for (Output& output : g_outputs) {
    if (failed != nullptr) break;
    if (!output.inUse) continue;
    struct stat there;
    const bool replacing = lstat(output.target.c_str(), &there) == 0;
    // Not knowing whether a file is there, we could not undo its replacement.
    if ((!replacing && errno != ENOENT) || (replacing && !KeepReplaced(output))) {
      failed = &output;
      error = errno;
      break;
    }
    if (rename(output.temporary, output.target.c_str()) != 0) {
      failed = &output;
      error = errno;
      Kept& kept = KeptOf(output);
      if (kept.keeping == kSecondName) {
        if (unlink(kept.name) == 0) kept.keeping = kNothingKept;
      } else if (kept.keeping == kMovedAway && !PutBack(output)) {
        NoteLeft(failure, output, false, kept.name);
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
      Kept& kept = KeptOf(output);
      if (kept.keeping != kNothingKept) {
        if (!PutBack(output)) {
          kept.keeping = kMovedAway;  // the kept name is now the old file's only one
          NoteLeft(failure, output, true, kept.name);
        }
      } else if (unlink(output.target.c_str()) != 0 && errno != ENOENT) {
        NoteLeft(failure, output, true, "");
      }
    }
    failure.noSpace = NoSpace(error);
    failure.dosPath = failed->dosPath;
  }
  for (Kept& kept : g_kept) {
    // A file that could not be put back keeps the name it has; a second name
    // that cannot be removed is told of, as it stays beside the outputs.
    if (kept.keeping == kSecondName || (failed == nullptr && kept.keeping == kMovedAway)) {
      if (unlink(kept.name) != 0 && errno != ENOENT) failure.notRemoved.emplace_back(kept.name);
    }
    kept.keeping = kNothingKept;
  }
  return failed == nullptr;
}

namespace {

// The regular file a DOS path names for reading, found as Open finds it.
bool StatRegular(const char* dosPath, struct stat& st) {
  std::string path;
  return HostPath(dosPath, path) && path != "/dev/null" && stat(path.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

}  // namespace

bool FileExists(const char* dosPath) {
  struct stat st;
  return StatRegular(dosPath, st);
}

bool SameFile(const char* a, const char* b) {
  struct stat first, second;
  return StatRegular(a, first) && StatRegular(b, second) && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

namespace {

// The lock of the folder while this run publishes, for the signal handlers:
// its file is removed by whoever holds the lock.
volatile sig_atomic_t g_lockHeld = 0;
int g_lockFd = -1;
char g_lockPath[PATH_MAX];

}  // namespace

/// An exclusive flock on the folder's lock file, made when it is not there.
/// The holder removes the file when it is done, so a run that got the lock
/// on a file that has gone since tries again.
bool internal::LockFolder(const std::string& folder, bool& noSpace) {
  const std::string path = folder + kLockName;
  noSpace = false;
  if (path.size() >= sizeof g_lockPath) return false;
  for (;;) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    // Another user's lock file in a shared folder can still be locked.
    if (fd < 0 && (errno == EACCES || errno == EPERM)) {
      fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) {
      noSpace = NoSpace(errno);
      return false;
    }
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    struct stat open;
    if (locked != 0 || fstat(fd, &open) != 0) {
      close(fd);
      return false;
    }
    // A lock file is never renamed: one that still has a name has this one.
    if (open.st_nlink > 0) {
      HoldOutputs hold;
      std::memcpy(g_lockPath, path.c_str(), path.size() + 1);
      g_lockFd = fd;
      g_lockHeld = 1;
      return true;
    }
    close(fd);  // removed by the run that held it before us: again
  }
}

void internal::UnlockFolder() {
  {
    HoldOutputs hold;
    unlink(g_lockPath);  // failures ignored: the file holds no lock once closed
    g_lockHeld = 0;
  }
  close(g_lockFd);
  g_lockFd = -1;
}

void Delete(const char* dosPath) {
  std::string path;
  // NUL is the null device, never a file to remove.
  if (!HostPath(dosPath, path) || path == "/dev/null") return;
  unlink(path.c_str());
}

bool UnchangedSinceFirstRead(File* file) {
  if (file == nullptr || file->stamp < 0) return true;
  const FileStamp& stamp = g_stamps[static_cast<std::size_t>(file->stamp)];
  struct stat open, named;
  return fstat(file->fd, &open) == 0 && SameStamp(stamp, open) &&
         stat(stamp.path.c_str(), &named) == 0 && SameStamp(stamp, named);
}

void internal::ForgetFilesRead() {
  g_readFiles.clear();
  ForgetFolders();
  g_stamps.clear();
}

void internal::RemoveTemporaries() {
  for (int slot = 0; slot < kMaxOutputs; ++slot) {
    if (g_outputs[slot].inUse) unlink(g_outputs[slot].temporary);
    if (g_kept[slot].keeping == kSecondName) unlink(g_kept[slot].name);
  }
  if (g_lockHeld) unlink(g_lockPath);
}

namespace {

/// Finds in `directory` the first of `name`, `name`.COM and `name`.EXE that
/// is a regular file with an execute bit; the exact name first, then the
/// names that match with letter case ignored, in byte order.
bool FindProgramIn(const std::string& directory, const std::string& name, std::string& found) {
  static constexpr const char* kExtensions[] = {"", ".COM", ".EXE"};
  std::string prefix = directory.empty() ? "./" : directory;
  if (prefix.back() != '/') prefix += '/';
  for (const char* extension : kExtensions) {
    std::string wanted = name + extension;
    // A folder of PATH that cannot be read holds no program for us.
    std::vector<std::string> candidates = MatchingEntries(directory, wanted);
    auto exact = std::find(candidates.begin(), candidates.end(), wanted);
    if (exact != candidates.end()) std::rotate(candidates.begin(), exact, exact + 1);
    for (const std::string& candidate : candidates) {
      std::string path = prefix + candidate;
      struct stat st;
      if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0) {
        found = std::move(path);
        return true;
      }
    }
  }
  return false;
}

bool FindProgram(const char* name, std::string& found) {
  if (name == nullptr || *name == '\0' || HasDrive(name)) return false;
  std::string wanted(name);
  std::replace(wanted.begin(), wanted.end(), '\\', '/');
  std::size_t slash = wanted.rfind('/');
  if (slash != std::string::npos) {
    // A name with a directory is looked for there only; the directory's
    // letter case is matched like any path's.
    std::string directory;
    if (slash == 0) {
      directory = "/";
    } else if (!HostPath(wanted.substr(0, slash).c_str(), directory)) {
      return false;
    }
    return FindProgramIn(directory, wanted.substr(slash + 1), found);
  }
  return internal::FindOnSearchPath(wanted, found, FindProgramIn);
}

}  // namespace

namespace {

volatile pid_t g_childPid = 0;  // the child program running, for PassToChild

}  // namespace

void internal::PassToChild(int signal) {
  const pid_t child = g_childPid;
  if (child <= 0) return;
  kill(child, signal);
  int status;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  g_childPid = 0;
}

namespace {

/// True when the file begins as a DOS executable does ("MZ"): one that the
/// system has refused to start is a DOS program (or a Windows one).
bool IsDosExecutable(const std::string& path) {
  char magic[2] = {};
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool dos = read(fd, magic, sizeof magic) == 2 && magic[0] == 'M' && magic[1] == 'Z';
  close(fd);
  return dos;
}

}  // namespace

int RunProgram(const char* name, const char* argument, ProgramFailure* failure) {
  FlushConsole();
  std::string path;
  if (!FindProgram(name, path)) return -1;
  if (failure != nullptr) failure->found = path.substr(path.rfind('/') + 1);

  // While we wait, the parent ignores Ctrl-C, and it always ignores a broken
  // console pipe and a file-size limit; the child must not inherit any.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGQUIT);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGXFSZ);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  // An ending signal waits until the child is known, so that the child is
  // told to stop too; the child starts with the mask as it was.
  sigset_t passed, mask;
  sigfillset(&passed);
  sigprocmask(SIG_BLOCK, &passed, &mask);
  posix_spawnattr_setsigmask(&attributes, &mask);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

  char* argv[] = {const_cast<char*>(name), const_cast<char*>(argument), nullptr};
  internal::BeforeChildProgram();
  pid_t pid;
  int spawned = posix_spawn(&pid, path.c_str(), nullptr, &attributes, argv, environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned == 0) g_childPid = pid;
  sigprocmask(SIG_SETMASK, &mask, nullptr);
  int status = 0;
  bool waited = false;
  if (spawned == 0) {
    for (;;) {
      waited = waitpid(pid, &status, 0) == pid;
      if (waited || errno != EINTR) break;
    }
  }
  g_childPid = 0;
  internal::AfterChildProgram();
  if (spawned != 0 && failure != nullptr) failure->dosProgram = IsDosExecutable(path);
  if (!waited) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

}  // namespace host
