/*
 * Replaces the running command with the desktop program, or says why it cannot and returns the
 * Usage status.
 */
#include "cli/window_launch.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/resources.h"
#include "cli/exit_status.h"

namespace halvorn::cli {

int StartWindowProgram(char* argv[]) {
  const std::string window = WindowProgram();
  if (window.empty()) {
    std::fprintf(stderr, "halvorn: the desktop program (%s) is not installed beside this command\n",
                 std::string(kWindowProgramName).c_str());
    return static_cast<int>(TExitStatus::Usage);
  }
  // argv[0] stays "halvorn": the window's class and title follow it.
  ::execv(window.c_str(), argv);
  // A successful execv does not return, so reaching this line already means failure, with errno
  // still set by it.
  std::fprintf(stderr, "halvorn: cannot start %s: %s\n", window.c_str(), std::strerror(errno));
  return static_cast<int>(TExitStatus::Usage);
}

}  // namespace halvorn::cli
