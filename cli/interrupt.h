#pragma once
// Ctrl+C on the command line, and SIGTERM and SIGHUP alike (a service
// manager stopping it, its terminal closing). During an exchange or a
// --write run it raises the cancel signal, so the work ends cleanly (a
// --write run still removes what it made) and the program exits with the
// "cancelled" status; at any other moment, or at a second signal, the
// process ends at once with that status. A terminal left without echo gets
// its echo back first.
#include <termios.h>

namespace halvorn {
class TCancelSignal;
}

namespace halvorn::cli {

// Installs the handler of SIGINT, SIGTERM and SIGHUP; the program's main
// calls it, tests do not.
void InstallInterruptHandler();

// The cancel signal that one of them raises while it is set; nullptr clears it.
void CancelOnInterrupt(TCancelSignal* signal);

// The terminal settings the handler puts back on fd; -1 clears them.
void RestoreTerminalOnInterrupt(int fd, const termios* settings);

}  // namespace halvorn::cli
