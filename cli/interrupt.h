#pragma once
// Ctrl+C on the command line: the process ends with the "cancelled" status,
// and a terminal left without echo gets its echo back first.
#include <termios.h>

namespace halvorn::cli {

// Installs the SIGINT handler; the program's main calls it, tests do not.
void InstallInterruptHandler();

// The terminal settings the handler puts back on fd; -1 clears them.
void RestoreTerminalOnInterrupt(int fd, const termios* settings);

}  // namespace halvorn::cli
