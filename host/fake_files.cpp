// Files in memory, for fuzz targets and tests (controls in fake_files.h):
// the services of the host layer's files with the rules of files_posix.cpp,
// on a map of paths instead of a disk, so that a run costs no system call.
// Only the moving of blocks is the map's own: the text mode and the line
// reading are text_files.cpp's, as for the files on disk.

#include "host/fake_files.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "host/dos_names.h"
#include "host/host.h"
#include "host/host_internal.h"
#include "host/text_files.h"

namespace host {

namespace {

using internal::HasDrive;
using internal::HasWildcard;
using internal::Reading;
using internal::SameIgnoringCase;

// A read hands over this many bytes at the most, as a pipe might: lines then
// lie across the ends of the reader's buffer even in small files.
constexpr std::size_t kReadSize = 64;

/// A file or a directory. Open files hold their node, so that a file deleted
/// while open can still be read and written, as on disk.
struct Node {
  bool directory = false;
  std::string bytes;
  std::string hostPath;  // backed by a folder: the file or directory on disk
  bool onDisk = false;   // a file whose bytes are still on disk; a directory not yet listed
};
using NodePointer = std::shared_ptr<Node>;

}  // namespace

struct File : internal::FileBuffer {
  NodePointer node;          // null for the null device; an output's new contents
  std::size_t position = 0;  // where the next block is read or written
  bool output = false;       // written apart and published by PublishOutputs

  File(NodePointer fileNode, FileMode fileMode) : FileBuffer(fileMode), node(std::move(fileNode)) {}
};

namespace {

/// The paths of every file and directory, without a leading "/"; the root
/// is "". In a std::map the entries of one directory come in byte order.
/// An output written since the last PublishOutputs: its new contents wait
/// apart from the file they will replace, as a temporary file would.
struct Output {
  std::string target;
  NodePointer contents;
  File* file;           // null once closed
  std::string dosPath;  // the name it was opened by
};

struct Disk {
  std::map<std::string, NodePointer, std::less<>> entries;
  std::vector<File*> openFiles;
  std::vector<Output> outputs;
  std::vector<NodePointer> readFiles;  // every file read in this run
  std::size_t readSize = kReadSize;    // bytes a read hands over at the most (SetReadSize)
  std::string current;                 // the current directory, as a path from the root
  int programStatus = -1;
  std::vector<std::string> programsStarted;
};

Disk& State() {
  static Disk disk = [] {
    Disk fresh;
    fresh.entries.emplace("", std::make_shared<Node>(Node{true, {}, {}, false}));
    return fresh;
  }();
  return disk;
}

NodePointer Find(std::string_view path) {
  auto found = State().entries.find(path);
  return found == State().entries.end() ? nullptr : found->second;
}

bool IsDirectory(std::string_view path) {
  NodePointer node = Find(path);
  return node != nullptr && node->directory;
}

std::string Join(std::string_view directory, std::string_view name) {
  std::string path(directory);
  if (!path.empty()) path += '/';
  path += name;
  return path;
}

std::string_view ParentOf(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

/// Puts the names of a backed directory's entries in, the first time it is
/// looked into; files already there (laid over the disk) stay as they are.
void ListOnDemand(const std::string& directory) {
  NodePointer node = Find(directory);
  if (node == nullptr || !node->directory || !node->onDisk) return;
  node->onDisk = false;
  std::error_code error;
  for (std::filesystem::directory_iterator it(node->hostPath, error), end; !error && it != end;
       it.increment(error)) {
    std::string name = it->path().filename().string();
    std::string path = directory.empty() ? name : directory + '/' + name;
    if (State().entries.count(path) != 0) continue;
    bool isDirectory = it->is_directory(error);
    if (error) break;
    auto entry = std::make_shared<Node>();
    entry->directory = isDirectory;
    entry->hostPath = it->path().string();
    entry->onDisk = true;
    State().entries.emplace(std::move(path), std::move(entry));
  }
}

/// Reads a backed file's bytes from disk, when they are not in memory.
bool LoadOnDemand(Node& node) {
  if (node.directory || !node.onDisk) return true;
  // Only a regular file, as on disk: a device or a pipe could never be read twice.
  std::error_code error;
  if (!std::filesystem::is_regular_file(node.hostPath, error)) return false;
  std::ifstream in(node.hostPath, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return false;
  node.bytes = std::move(bytes).str();
  node.onDisk = false;
  return true;
}

/// The first entry of `directory` whose name matches `name` with letter
/// case ignored, in byte order; empty when none does.
std::string FirstMatch(std::string_view directory, std::string_view name) {
  std::string prefix = directory.empty() ? std::string() : std::string(directory) + '/';
  const auto& entries = State().entries;
  for (auto it = entries.lower_bound(prefix); it != entries.end(); ++it) {
    std::string_view key = it->first;
    if (key.substr(0, prefix.size()) != prefix) break;
    std::string_view entry = key.substr(prefix.size());
    if (entry.empty() || entry.find('/') != std::string_view::npos) continue;
    if (SameIgnoringCase(entry, name)) return std::string(entry);
  }
  return {};
}

/// Where a DOS path leads.
struct Place {
  std::string path;   // the entry it names (it may not exist)
  bool null = false;  // the null device
};

/// Turns a DOS path into the entry it names, by the rules of files_posix.cpp:
/// separators, the final dot, NUL, and the letter case of every component
/// that does not exist under its own name. False for a path that can name no
/// file at all (a drive, or ".." through a directory that is not there).
bool Locate(const char* dosPath, Place& place) {
  if (dosPath == nullptr || *dosPath == '\0') return false;
  if (HasDrive(dosPath) || HasWildcard(dosPath)) return false;
  bool nul = false;
  std::string built = internal::HostSeparators(dosPath, nul);
  if (nul) {
    place.null = true;
    return true;
  }

  // A relative path starts in the current directory; ".." may go above it.
  std::string path = built.substr(0, 1) == "/" ? std::string() : State().current;
  std::size_t pos = 0;
  while (pos < built.size()) {
    std::size_t next = built.find('/', pos);
    if (next == std::string::npos) next = built.size();
    std::string_view component = std::string_view(built).substr(pos, next - pos);
    pos = next + 1;
    if (component.empty()) continue;
    // "." and ".." need a directory to be in, as on disk.
    if (component == "." || component == "..") {
      if (!IsDirectory(path)) return false;
      if (component == "..") path = std::string(ParentOf(path));
      continue;
    }
    std::string candidate = Join(path, component);
    ListOnDemand(path);
    if (Find(candidate) == nullptr && IsDirectory(path)) {
      std::string match = FirstMatch(path, component);
      if (!match.empty()) candidate = Join(path, match);
    }
    path = std::move(candidate);
  }
  place.path = std::move(path);
  return true;
}

bool WasRead(const NodePointer& node) {
  const std::vector<NodePointer>& read = State().readFiles;
  return std::find(read.begin(), read.end(), node) != read.end();
}

/// Opening for writing empties the file: one that this run has read or is
/// writing already is refused, as on disk.
bool MayEmpty(const std::string& path, const NodePointer& node) {
  for (const Output& output : State().outputs) {
    if (output.target == path) return false;
  }
  if (node == nullptr) return true;
  if (WasRead(node)) return false;
  for (const File* open : State().openFiles) {
    if (!Reading(open->mode) && open->node == node) return false;
  }
  return true;
}

void DropOutputs() {
  State().outputs.clear();
}

}  // namespace

File* Open(const char* dosPath, FileMode mode) {
  Place place;
  if (!Locate(dosPath, place)) return nullptr;
  NodePointer node;
  if (!place.null) {
    node = Find(place.path);
    if (node != nullptr && node->directory) return nullptr;
    if (Reading(mode)) {
      if (node == nullptr || !LoadOnDemand(*node)) return nullptr;
      if (!WasRead(node)) State().readFiles.push_back(node);
    } else {
      if (!MayEmpty(place.path, node)) return nullptr;
      if (node == nullptr && !IsDirectory(ParentOf(place.path))) return nullptr;
      if (mode == FileMode::Write) {
        // An output: its new contents stay apart until PublishOutputs.
        File* file = new File(std::make_shared<Node>(), mode);
        file->output = true;
        State().outputs.push_back({place.path, file->node, file, dosPath});
        State().openFiles.push_back(file);
        return file;
      }
      if (node == nullptr) {
        node = std::make_shared<Node>();
        State().entries.emplace(place.path, node);
      }
      node->bytes.clear();
    }
  }
  File* file = new File(std::move(node), mode);
  State().openFiles.push_back(file);
  return file;
}

internal::FileBuffer* internal::BufferOf(File* file) {
  return file;
}

std::ptrdiff_t internal::ReadSome(FileBuffer& buffer, char* bytes, std::size_t capacity) {
  File& file = static_cast<File&>(buffer);
  if (file.node == nullptr) return 0;
  const std::string& stored = file.node->bytes;
  const std::size_t n = std::min(
      {capacity, State().readSize, stored.size() - std::min(file.position, stored.size())});
  std::memcpy(bytes, stored.data() + file.position, n);
  file.position += n;
  return static_cast<std::ptrdiff_t>(n);
}

std::ptrdiff_t internal::WriteSome(FileBuffer& buffer, const char* bytes, std::size_t length) {
  File& file = static_cast<File&>(buffer);
  if (file.node == nullptr) return static_cast<std::ptrdiff_t>(length);
  std::string& stored = file.node->bytes;
  if (file.position > stored.size()) file.position = stored.size();
  stored.replace(file.position, length, bytes, length);
  file.position += length;
  return static_cast<std::ptrdiff_t>(length);
}

bool internal::SeekToStart(FileBuffer& buffer) {
  static_cast<File&>(buffer).position = 0;
  return true;
}

bool UnchangedSinceFirstRead(File*) {
  return true;  // nothing else changes the files in memory during a run
}

bool Close(File* file) {
  if (file == nullptr) return false;
  Flush(file);
  for (Output& output : State().outputs) {
    if (output.file == file) output.file = nullptr;
  }
  std::vector<File*>& open = State().openFiles;
  open.erase(std::find(open.begin(), open.end(), file));
  // A file read from disk is let go when nothing reads it: a run holds no
  // more of the folder in memory than the files it has open.
  NodePointer node = file->node;
  delete file;
  if (node != nullptr && !node->hostPath.empty() && !node->directory &&
      std::none_of(open.begin(), open.end(),
                   [&](const File* other) { return other->node == node; })) {
    std::string().swap(node->bytes);  // its memory too, not only its length
    node->onDisk = true;
  }
  return true;
}

bool PublishOutputs(PublishFailure* failure) {
  Disk& disk = State();
  bool whole = true;
  for (Output& output : disk.outputs) {
    if (output.file != nullptr) Close(output.file);
    // The folder may have gone since the output was opened, or a folder
    // taken the output's name: the replacement is refused.
    NodePointer there = Find(output.target);
    if (whole &&
        (!IsDirectory(ParentOf(output.target)) || (there != nullptr && there->directory))) {
      whole = false;
      if (failure != nullptr) *failure = {false, output.dosPath, {}, {}};
    }
  }
  if (whole) {
    for (Output& output : disk.outputs) disk.entries[output.target] = output.contents;
  }
  DropOutputs();
  return whole;
}

namespace {

// The file a DOS path names for reading; null for none, NUL or a directory.
NodePointer RegularFile(const char* dosPath) {
  Place place;
  if (!Locate(dosPath, place) || place.null) return nullptr;
  NodePointer node = Find(place.path);
  return node != nullptr && !node->directory ? node : nullptr;
}

}  // namespace

bool FileExists(const char* dosPath) {
  return RegularFile(dosPath) != nullptr;
}

bool SameFile(const char* a, const char* b) {
  NodePointer first = RegularFile(a);
  return first != nullptr && first == RegularFile(b);
}

void Delete(const char* dosPath) {
  Place place;
  if (!Locate(dosPath, place) || place.null) return;
  NodePointer node = Find(place.path);
  if (node != nullptr && !node->directory) State().entries.erase(place.path);
}

void internal::ForgetFilesRead() {
  State().readFiles.clear();
}

void internal::CloseAllOpenFiles() {
  while (!State().openFiles.empty()) Close(State().openFiles.back());
  DropOutputs();
}

void internal::RemoveTemporaries() {
  DropOutputs();
}

void internal::PassToChild(int) {}

const char* GetEnvironment(const char* name) {
  return std::getenv(name);
}

int RunProgram(const char* name, const char* argument, ProgramFailure*) {
  FlushConsole();
  State().programsStarted.push_back(std::string(name) + ' ' + argument);
  return State().programStatus;
}

// ---- Controls -----------------------------------------------------------------

void fake::ResetFiles() {
  Disk& disk = State();
  for (File* file : disk.openFiles) delete file;
  disk = Disk();
  disk.entries.emplace("", std::make_shared<Node>(Node{true, {}, {}, false}));
}

void fake::WorkIn(const std::string& folder, bool disk) {
  std::filesystem::path host(folder);
  NodePointer root = Find("");
  // A relative folder lies below the host's own current directory.
  std::string top = host.has_root_path() ? host.root_path().string() : std::string(".");
  root->hostPath = disk ? top : std::string();
  root->onDisk = disk;
  std::string path;
  std::filesystem::path hostPath = top;
  for (const std::filesystem::path& component : host.relative_path()) {
    if (component.empty()) continue;
    path = Join(path, component.string());
    hostPath /= component;
    NodePointer& node = State().entries[path];
    node = std::make_shared<Node>(Node{true, {}, disk ? hostPath.string() : std::string(), disk});
  }
  State().current = path;
}

bool fake::Resolve(const char* dosPath, std::string& path) {
  Place place;
  if (!Locate(dosPath, place) || place.null) return false;
  NodePointer node = Find(place.path);
  if (node == nullptr || node->directory) return false;
  path = place.path;
  return true;
}

void fake::PutDirectory(std::string_view path) {
  std::string built;
  for (std::size_t pos = 0; pos < path.size();) {
    std::size_t next = std::min(path.find('/', pos), path.size());
    if (next > pos) {
      built = Join(built, path.substr(pos, next - pos));
      std::string parent(ParentOf(built));
      NodePointer& node = State().entries[built];
      if (node == nullptr) {
        // Under a folder of the disk, the disk's entries stay visible beside the files put.
        NodePointer above = Find(parent);
        std::string hostPath;
        if (above != nullptr && !above->hostPath.empty()) {
          hostPath =
              (std::filesystem::path(above->hostPath) / path.substr(pos, next - pos)).string();
        }
        node = std::make_shared<Node>(Node{true, {}, hostPath, !hostPath.empty()});
      }
    }
    pos = next + 1;
  }
}

void fake::PutFile(std::string_view path, std::string_view bytes) {
  PutDirectory(ParentOf(path));
  std::string key(path.substr(path.substr(0, 1) == "/" ? 1 : 0));
  State().entries[key] = std::make_shared<Node>(Node{false, std::string(bytes), {}, false});
}

bool fake::GetFile(std::string_view path, std::string& bytes) {
  NodePointer node = Find(path.substr(path.substr(0, 1) == "/" ? 1 : 0));
  if (node == nullptr || node->directory) return false;
  bytes = node->bytes;
  return true;
}

std::string fake::FilesSnapshot() {
  std::string snapshot;
  for (const auto& [path, node] : State().entries) {
    if (node->directory) {
      snapshot += path + "/";
    } else {
      snapshot += path + '\0' + std::to_string(node->bytes.size()) + '\0' + node->bytes;
    }
  }
  return snapshot;
}

void fake::SetReadSize(std::size_t bytes) {
  State().readSize = std::max<std::size_t>(bytes, 1);
}

void fake::SetProgramStatus(int status) {
  State().programStatus = status;
}

const std::vector<std::string>& fake::ProgramsStarted() {
  return State().programsStarted;
}

}  // namespace host
