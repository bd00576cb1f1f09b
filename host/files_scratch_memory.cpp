// The file rules' tests in memory (fake_files.h), whose root is the current
// directory.

#include "host/fake_files.h"
#include "host/fake_host.h"
#include "host/files_scratch.h"
#include "host/host_internal.h"

namespace scratch {

// Backs the scratch calls with files held in memory. Begin and End both empty that store, so no
// test starts with another's files.
void Begin() {
  host::fake::ResetFiles();
  host::fake::Reset(true, false);
}

void End() {
  host::internal::CloseAllOpenFiles();
  host::fake::ResetFiles();
}

void Put(const std::string& path, const std::string& bytes) {
  host::fake::PutFile(path, bytes);
}

std::string Get(const std::string& path) {
  std::string bytes;
  return host::fake::GetFile(path, bytes) ? bytes : kMissing;
}

void MakeDirectory(const std::string& path) {
  host::fake::PutDirectory(path);
}

bool IsDirectory(const std::string& path) {
  return host::fake::FilesSnapshot().find(path + "/") != std::string::npos;
}

std::string Root() {
  // Empty, so that Root() + "\\WORK\\GAME.QND" gives \WORK\GAME.QND, a path from the root, which
  // is also the current directory.
  return "";
}

}  // namespace scratch
