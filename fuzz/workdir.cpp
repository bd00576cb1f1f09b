/*
 * Gives each fuzz input an empty directory to run in. The first WorkDirectory makes one directory
 * for the process, and later ones reuse it through the path kept in g_path. The constructor moves
 * the process there, so Write and Read can take bare names; the destructor empties the directory
 * and moves back. The directory itself goes at normal process exit.
 */
#include "fuzz/workdir.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

namespace {

std::string g_path;  // the work directory, made once per process

// Collects the names before anything is unlinked, and sorts them because readdir promises no
// order; Snapshot needs a stable one.
std::vector<std::string> NamesIn(const std::string& path) {
  std::vector<std::string> names;
  DIR* dir = opendir(path.c_str());
  if (dir == nullptr) return names;
  while (const dirent* entry = readdir(dir)) {
    std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(std::move(name));
  }
  closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

void RemoveAllIn(const std::string& path) {
  for (const std::string& name : NamesIn(path)) unlink((path + "/" + name).c_str());
}

void RemoveAtExit() {
  RemoveAllIn(g_path);
  rmdir(g_path.c_str());
}

const std::string& Path() {
  if (g_path.empty()) {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quendar-fuzz-XXXXXX";
    // mkdtemp fills in the X's in place, so it needs the string's own writable buffer.
    if (mkdtemp(pattern.data()) == nullptr) Broken("cannot make a work directory");
    g_path = pattern;
    std::atexit(RemoveAtExit);
  }
  return g_path;
}

}  // namespace

// The descriptor must be opened before chdir, while "." still means the old directory.
WorkDirectory::WorkDirectory() : previous_(open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (previous_ < 0 || chdir(Path().c_str()) != 0) Broken("cannot enter the work directory");
}

WorkDirectory::~WorkDirectory() {
  RemoveAllIn(Path());
  if (fchdir(previous_) != 0) Broken("cannot leave the work directory");
  close(previous_);
}

void WorkDirectory::Write(const char* name, std::string_view contents) const {
  std::FILE* file = std::fopen(name, "wb");
  if (file == nullptr) Broken("cannot write an input file");
  if (std::fwrite(contents.data(), 1, contents.size(), file) != contents.size()) {
    Broken("cannot write an input file");
  }
  std::fclose(file);
}

bool WorkDirectory::Read(const char* name, std::string& contents) const {
  std::FILE* file = std::fopen(name, "rb");
  if (file == nullptr) return false;
  contents.clear();
  char block[4096];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, file)) > 0;)
    contents.append(block, n);
  std::fclose(file);
  return true;
}

std::string WorkDirectory::Snapshot() const {
  std::string snapshot;
  for (const std::string& name : NamesIn(Path())) {
    std::string contents;
    if (!Read((Path() + "/" + name).c_str(), contents)) contents = "(unreadable)";
    // The size marks where the contents end, even if they hold NULs: file A holding "hi" gives A,
    // NUL, 2, NUL, hi.
    snapshot += name + '\0' + std::to_string(contents.size()) + '\0' + contents;
  }
  return snapshot;
}

void WorkDirectory::Clear() const {
  RemoveAllIn(Path());
}

void Broken(const char* what) {
  std::fprintf(stderr, "fuzz: %s\n", what);
  std::abort();
}

}  // namespace fuzz
