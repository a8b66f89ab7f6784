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
  dir.erase(dir.rfind('/') + 1);
  return dir;
}

std::string FindProgramFile(std::string_view name) {
  const std::string dir = ProgramDir();
  if (dir.empty()) return {};
  for (const std::string& candidate : {dir + std::string(name), dir + "../share/halvorn/" + std::string(name)}) {
    if (IsRegularFile(candidate)) {
      return std::filesystem::path(candidate).lexically_normal().string();
    }
  }
  return {};
}

}  // namespace halvorn
