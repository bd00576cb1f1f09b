// A stand-in for the follow-up programs (VALTOR, MIRRA) in the end-to-end
// cases that run the Windows programs, as small /bin/sh scripts stand in for
// them on POSIX. The test copies this program under the name to be found and
// appends its script to the copy, behind a marker line:
//
//   <the program's bytes>\n#STAND-IN#\n<tag>\n<commands>
//
// The stand-in first appends "<tag> <argument count>:<first argument>" to
// tools.log, as the POSIX scripts do, then carries out the commands, which are
// the few shell forms those scripts use, one per line or split by "; ":
//
//   exit N
//   printf 'FORMAT' "$1"                   (%s and \n in FORMAT)
//   echo WORD... >>FILE                    ("..." with $NAME and $(pwd -P); GLOB.*)
//   /bin/rm FILE
//   for f in GLOB; do /bin/cat "$f" >"DIR/$f"; done
//
// Anything else ends the stand-in with status 97, so that a case never passes
// on a command that was not carried out.

#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr char kMarker[] = "\n#STAND-IN#\n";
constexpr int kUnknownCommand = 97;

std::string g_argument;

std::string ReadWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void Append(const std::string& path, const std::string& text) {
  std::FILE* file = std::fopen(path.c_str(), "ab");
  if (file == nullptr) std::exit(kUnknownCommand);
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

/// The current directory as the POSIX side names it (Z:\tmp\x is /tmp/x).
std::string PosixDirectory() {
  char buffer[MAX_PATH * 4];
  const DWORD length = GetCurrentDirectoryA(sizeof buffer, buffer);
  std::string path(buffer, length);
  if (path.size() >= 2 && (path[0] == 'Z' || path[0] == 'z') && path[1] == ':') path.erase(0, 2);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

/// The names in the current directory that match `pattern` (one `*`), in
/// byte order, as a shell expands them; the pattern itself when none does.
std::vector<std::string> Glob(const std::string& pattern) {
  std::vector<std::string> names;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern.c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileA(search, &found));
    FindClose(search);
  }
  std::sort(names.begin(), names.end());
  if (names.empty()) names.push_back(pattern);
  return names;
}

/// Expands $1, $NAME and $(pwd -P) in a double-quoted word.
std::string Expand(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$') {
      out += text[i];
    } else if (text.compare(i, 9, "$(pwd -P)") == 0) {
      out += PosixDirectory();
      i += 8;
    } else if (i + 1 < text.size() && text[i + 1] == '1') {
      out += g_argument;
      ++i;
    } else {
      std::size_t end = i + 1;
      while (end < text.size() &&
             (std::isalnum(static_cast<unsigned char>(text[end])) || text[end] == '_')) {
        ++end;
      }
      const char* value = std::getenv(text.substr(i + 1, end - i - 1).c_str());
      if (value != nullptr) out += value;
      i = end - 1;
    }
  }
  return out;
}

/// Splits a command into words: '...' as it is, "..." expanded, a bare word
/// with a '*' expanded to the names it matches.
std::vector<std::string> Words(const std::string& command) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < command.size()) {
    if (command[i] == ' ') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    while (i < command.size() && command[i] != ' ') {
      const char c = command[i];
      if (c == '\'' || c == '"') {
        const std::size_t close = command.find(c, i + 1);
        if (close == std::string::npos) std::exit(kUnknownCommand);
        const std::string inside = command.substr(i + 1, close - i - 1);
        word += c == '"' ? Expand(inside) : inside;
        quoted = true;
        i = close + 1;
      } else {
        word += c;
        ++i;
      }
    }
    if (!quoted && word.find('*') != std::string::npos) {
      for (const std::string& name : Glob(word)) words.push_back(name);
    } else {
      words.push_back(word);
    }
  }
  return words;
}

std::string Printf(const std::string& format) {
  std::string out;
  for (std::size_t i = 0; i < format.size(); ++i) {
    if (format.compare(i, 2, "%s") == 0) {
      out += g_argument;
      ++i;
    } else if (format.compare(i, 2, "\\n") == 0) {
      out += '\n';
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

void Run(const std::string& command) {
  if (command.empty()) return;
  char glob[256];
  char directory[256];
  if (std::sscanf(command.c_str(), "for f in %255s do /bin/cat \"$f\" >\"%255[^/]/$f\"; done", glob,
                  directory) == 2) {
    std::string pattern = glob;
    if (!pattern.empty() && pattern.back() == ';') pattern.pop_back();
    for (const std::string& name : Glob(pattern)) {
      std::ofstream(std::string(directory) + "\\" + name, std::ios::binary) << ReadWhole(name);
    }
    return;
  }
  std::vector<std::string> words = Words(command);
  if (words[0] == "exit" && words.size() == 2) {
    std::exit(std::atoi(words[1].c_str()));
  } else if (words[0] == "printf" && words.size() == 3) {
    const std::string text = Printf(words[1]);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  } else if (words[0] == "/bin/rm" && words.size() == 2) {
    DeleteFileA(words[1].c_str());
  } else if (words[0] == "echo" && words.size() >= 2 && words[words.size() - 2] == ">>") {
    std::string line;
    for (std::size_t i = 1; i + 2 < words.size(); ++i) line += (i > 1 ? " " : "") + words[i];
    Append(words.back(), line + "\n");
  } else if (words[0] == "echo" && words.size() >= 2 && words.back().rfind(">>", 0) == 0) {
    std::string line;
    for (std::size_t i = 1; i + 1 < words.size(); ++i) line += (i > 1 ? " " : "") + words[i];
    Append(words.back().substr(2), line + "\n");
  } else {
    std::exit(kUnknownCommand);
  }
}

}  // namespace

int main(int argc, char** argv) {
  char self[MAX_PATH * 4];
  const DWORD length = GetModuleFileNameA(nullptr, self, sizeof self);
  const std::string bytes = ReadWhole(std::string(self, length));
  const std::size_t marker = bytes.rfind(kMarker);
  if (marker == std::string::npos) return kUnknownCommand;
  std::istringstream script(bytes.substr(marker + sizeof kMarker - 1));
  std::string tag;
  std::getline(script, tag);
  g_argument = argc > 1 ? argv[1] : "";
  Append("tools.log", tag + " " + std::to_string(argc - 1) + ":" + g_argument + "\n");
  std::string line;
  while (std::getline(script, line)) {
    if (line.rfind("for ", 0) == 0) {
      Run(line);
      continue;
    }
    for (std::size_t start = 0;;) {
      const std::size_t split = line.find("; ", start);
      Run(line.substr(start, split - start));
      if (split == std::string::npos) break;
      start = split + 2;
    }
  }
  return 0;
}
