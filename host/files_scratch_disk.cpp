// The file rules' tests on disk: a fresh directory under /tmp.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "host/fake_host.h"
#include "host/files_scratch.h"
#include "host/host_internal.h"

namespace scratch {

namespace {

namespace fs = std::filesystem;

// Gives each test a fresh directory and makes it the current one, so relative paths passed to Put
// and Get land there. Begin records both directories here; End needs them to go back and clean up.
std::string g_directory;
fs::path g_previous;

}  // namespace

void Begin() {
  char pattern[] = "/tmp/host_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  g_directory = pattern;
  g_previous = fs::current_path();
  fs::current_path(g_directory);
  host::fake::Reset(true, false);
  host::internal::ForgetFilesRead();
}

void End() {
  host::internal::CloseAllOpenFiles();
  // Step out first, so the process is not left standing in a directory that is gone.
  fs::current_path(g_previous);
  fs::remove_all(g_directory);
}

void Put(const std::string& path, const std::string& bytes) {
  fs::path p(path);
  if (p.has_parent_path()) fs::create_directories(p.parent_path());
  // Binary mode stores CR and LF as given; the unnamed stream closes with this statement, so the
  // next open sees all bytes.
  std::ofstream(path, std::ios::binary) << bytes;
}

std::string Get(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return kMissing;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void MakeDirectory(const std::string& path) {
  fs::create_directories(path);
}

bool IsDirectory(const std::string& path) {
  return fs::is_directory(path);
}

std::string Root() {
  return g_directory;
}

}  // namespace scratch
