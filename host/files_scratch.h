// The scratch place of the file rules' tests (files_rules_test.cpp), which
// run once against the files on disk (files_scratch_disk.cpp, in a fresh
// directory) and once against the files in memory (files_scratch_memory.cpp),
// so that the two follow the same rules.
#pragma once

#include <string>

namespace scratch {

inline constexpr char kMissing[] = "<missing>";

/// Starts a test in an empty place that is the current directory, with a
/// fresh fake console and no file read yet.
void Begin();

/// Closes every file still open and removes the place.
void End();

/// Makes a file with exactly `bytes` (exact names, "/" between directories),
/// and the directories it needs.
void Put(const std::string& path, const std::string& bytes);

/// The bytes of a file as stored, or kMissing.
std::string Get(const std::string& path);

void MakeDirectory(const std::string& path);
bool IsDirectory(const std::string& path);

/// The place's absolute path, to which a DOS path may be added after "\".
std::string Root();

}  // namespace scratch
