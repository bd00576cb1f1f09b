// The letter case and drive letters of DOS names, as every host that keeps
// names of its own (POSIX, the fake file system of the unit tests) matches
// them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace host::internal {

inline char FoldCase(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (FoldCase(a[i]) != FoldCase(b[i])) return false;
  }
  return true;
}

inline bool IsLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Whether `path` begins with a drive part ("C:"), which no host name has.
inline bool HasDrive(const char* path) {
  return IsLetter(path[0]) && path[1] == ':';
}

/// Whether `path` holds a wildcard ("*" or "?") anywhere: DOS and Windows
/// open no such name, in a folder part or the last one, whatever is there.
inline bool HasWildcard(const char* path) {
  return std::strpbrk(path, "*?") != nullptr;
}

/// A DOS path with the host's separators ("/" for "\") and its last
/// component without a trailing dot ("NAME." is NAME); `nul` tells whether
/// that component is NUL, the null device.
inline std::string HostSeparators(const char* dosPath, bool& nul) {
  std::string built(dosPath);
  std::replace(built.begin(), built.end(), '\\', '/');
  std::size_t lastStart = built.rfind('/');
  lastStart = (lastStart == std::string::npos) ? 0 : lastStart + 1;
  std::string_view last = std::string_view(built).substr(lastStart);
  if (!last.empty() && last.back() == '.' && last != "." && last != "..") built.pop_back();
  nul = SameIgnoringCase(std::string_view(built).substr(lastStart), "NUL");
  return built;
}

}  // namespace host::internal
