// The files' bookkeeping that is the same on every system: which files are
// open, which outputs wait in temporaries, closing, publishing and the
// search along PATH. The system calls are files_posix.cpp's or
// files_win32.cpp's.

#include "host/files_shared.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

#include "host/host_internal.h"

namespace host {

using internal::FileBase;
using internal::g_openFiles;
using internal::g_outputs;
using internal::HoldOutputs;
using internal::Output;

std::vector<File*> internal::g_openFiles;
Output internal::g_outputs[internal::kMaxOutputs];

namespace {

bool g_directOutputFailed = false;  // an output written directly failed since the last publishing
bool g_closeAtExitRegistered = false;

void CloseAtExit() {
  internal::CloseAllOpenFiles();
}

}  // namespace

int internal::FreeOutputSlot() {
  for (int i = 0; i < kMaxOutputs; ++i) {
    if (!g_outputs[i].inUse) return i;
  }
  return -1;
}

void internal::ClaimOutput(int slot, const std::string& target, const char* dosPath) {
  HoldOutputs hold;
  Output& output = g_outputs[slot];
  output.inUse = 1;
  output.target = target;
  output.dosPath = dosPath;
  output.file = nullptr;
  output.failed = false;
  output.refused = false;
  output.folder.clear();
}

void internal::DropOutput(Output& output) {
  // Only this thread of work claims a slot, so a free one is seen without
  // holding off the signals: every run drops all sixteen at its end.
  if (!output.inUse) return;
  HoldOutputs hold;
  RemoveFile(output.temporary);
  output.inUse = 0;
  output.target.clear();
  output.dosPath.clear();
  output.file = nullptr;
}

void internal::AddOpenFile(File* file) {
  g_openFiles.push_back(file);
  if (!g_closeAtExitRegistered) {
    g_closeAtExitRegistered = std::atexit(CloseAtExit) == 0;
  }
}

bool Close(File* file) {
  if (file == nullptr) return false;
  bool ok = Flush(file);
  HoldOutputs hold;
  const FileBase& base = internal::BaseOf(file);
  const int slot = base.output;
  const bool written = base.mode == FileMode::Write;
  g_openFiles.erase(std::find(g_openFiles.begin(), g_openFiles.end(), file));
  if (!internal::ReleaseFile(file)) ok = false;
  if (slot >= 0) {
    Output& output = g_outputs[slot];
    output.file = nullptr;
    if (!ok) output.failed = true;
  } else if (written && !ok) {
    g_directOutputFailed = true;
  }
  return ok;
}

bool PublishOutputs(PublishFailure* failure) {
  PublishFailure found;
  bool whole = !g_directOutputFailed;
  if (!whole) found.noSpace = true;
  g_directOutputFailed = false;
  const Output* first = nullptr;
  for (Output& output : g_outputs) {
    if (output.inUse && output.file != nullptr) Close(output.file);
    if (output.inUse && first == nullptr) first = &output;
    if (output.inUse && output.failed && whole) {
      whole = false;
      found.noSpace = true;
      found.dosPath = output.dosPath;
    }
  }
  // Two runs in one folder (make -j, two editors) publish one after the
  // other, each set whole: never a set mixed from both. A run that waits
  // for the lock may still be ended.
  bool locked = false;
  if (whole && first != nullptr) {
    locked = internal::LockFolder(first->folder, found.noSpace);
    if (!locked) {
      whole = false;
      found.dosPath = first->dosPath;
    }
  }
  {
    // What would end the process waits until the set is in place or undone:
    // the replacements are never cut short halfway through the set.
    HoldOutputs hold;
    if (whole && first != nullptr) whole = internal::PlaceOutputs(found);
    for (Output& output : g_outputs) internal::DropOutput(output);
  }
  if (locked) internal::UnlockFolder();
  if (failure != nullptr) *failure = found;
  return whole;
}

void internal::CloseAllOpenFiles() {
  while (!g_openFiles.empty()) Close(g_openFiles.back());
  for (Output& output : g_outputs) DropOutput(output);
  g_directOutputFailed = false;
}

const char* GetEnvironment(const char* name) {
  return std::getenv(name);
}

bool internal::FindOnSearchPath(const std::string& name, std::string& found,
                                bool (*findIn)(const std::string& directory,
                                               const std::string& name, std::string& found)) {
#ifdef _WIN32
  constexpr char kSeparator = ';';  // and an entry may be quoted
#else
  constexpr char kSeparator = ':';
#endif
  if (findIn("", name, found)) return true;
  const char* searchPath = std::getenv("PATH");
  if (searchPath == nullptr) return false;
  std::string_view rest(searchPath);
  for (;;) {
    const std::size_t separator = rest.find(kSeparator);
    std::string entry(rest.substr(0, separator));
#ifdef _WIN32
    entry.erase(std::remove(entry.begin(), entry.end(), '"'), entry.end());
#endif
    // An empty entry is the current directory, which came first.
    if (!entry.empty() && findIn(entry, name, found)) return true;
    if (separator == std::string_view::npos) return false;
    rest.remove_prefix(separator + 1);
  }
}

}  // namespace host
