#pragma once
// Ctrl+C on the command line. During an exchange it raises the exchange's
// cancel signal, so the exchange ends cleanly and the program exits with the
// "cancelled" status; at any other moment, or at a second Ctrl+C, the
// process ends at once with that status. A terminal left without echo gets
// its echo back first.
#include <termios.h>

namespace halvorn {
class TCancelSignal;
}

namespace halvorn::cli {

// Installs the SIGINT handler; the program's main calls it, tests do not.
void InstallInterruptHandler();

// The signal a Ctrl+C raises while it is set; nullptr clears it.
void CancelOnInterrupt(TCancelSignal* signal);

// The terminal settings the handler puts back on fd; -1 clears them.
void RestoreTerminalOnInterrupt(int fd, const termios* settings);

}  // namespace halvorn::cli
