/*
 * Works out where the program's other files lie by reading the running executable's path from
 * /proc and testing fixed places around it. ProgramDir feeds CommandDir, which feeds
 * FindProgramFile, while WindowProgram starts from ProgramDir itself. Results are not cached, and
 * an empty string means the place is unknown.
 */
#include "base/resources.h"

#include <unistd.h>

#include <climits>
#include <filesystem>
#include <system_error>

namespace halvorn {

bool IsRegularFile(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

std::string ProgramDir() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  if (n <= 0) return {};
  std::string dir(path, static_cast<std::size_t>(n));
  // Keeps the slash: "/usr/bin/halvorn" becomes "/usr/bin/". Without a slash, npos + 1 wraps to 0
  // and the result is empty.
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

std::string CommandDir() {
  const std::string dir = ProgramDir();
  if (dir.empty() || IsRegularFile(dir + "halvorn")) return dir;
  // The installed window: <prefix>/lib/halvorn/ -> <prefix>/bin/.
  const std::string bin = std::filesystem::path(dir + "../../bin/").lexically_normal().string();
  // "/usr/lib/halvorn/../../bin/" folds to "/usr/bin/" as text, before the disk is asked.
  return IsRegularFile(bin + "halvorn") ? bin : dir;
}

std::string WindowProgram() {
  const std::string dir = ProgramDir();
  if (dir.empty()) return {};
  const std::string name(kWindowProgramName);
  for (const std::string& candidate : {dir + name, dir + "../" + std::string(kWindowInstallDir) + name}) {
    if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) {
      return std::filesystem::path(candidate).lexically_normal().string();
    }
  }
  return {};
}

std::string FindProgramFile(std::string_view name) {
  const std::string dir = CommandDir();
  if (dir.empty()) return {};
  for (const std::string& candidate : {dir + std::string(name), dir + "../share/halvorn/" + std::string(name)}) {
    if (IsRegularFile(candidate)) {
      return std::filesystem::path(candidate).lexically_normal().string();
    }
  }
  return {};
}

}  // namespace halvorn
