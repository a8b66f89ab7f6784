#include "cli/interrupt.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>

#include "cli/exit_status.h"
#include "net/cancel.h"

namespace halvorn::cli {

namespace {

volatile sig_atomic_t terminalFd = -1;
std::atomic<TCancelSignal*> exchangeCancel{nullptr};
termios terminalSettings{};

// Only async-signal-safe calls here: raising the signal is an atomic flag
// and a write to its eventfd.
void OnInterrupt(int) {
  // Taking the pointer also clears it, so a second Ctrl+C finds null and exits.
  if (TCancelSignal* cancel = exchangeCancel.exchange(nullptr)) {
    cancel->Raise();
    return;
  }
  if (terminalFd >= 0) tcsetattr(terminalFd, TCSANOW, &terminalSettings);
  static const char kMessage[] = "\nhalvorn: Cancelled\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  // _exit skips exit handlers and stdio flushing, which must not run inside a signal handler.
  _exit(static_cast<int>(TExitStatus::Cancelled));
}

}  // namespace

void InstallInterruptHandler() {
  struct sigaction action {};
  action.sa_handler = OnInterrupt;
  sigemptyset(&action.sa_mask);
  // One at a time: a second signal arriving in the handler waits for it.
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&action.sa_mask, signal);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

void CancelOnInterrupt(TCancelSignal* signal) { exchangeCancel.store(signal); }

void RestoreTerminalOnInterrupt(int fd, const termios* settings) {
  // The fd stays invalid while the settings are copied, so that a signal arriving midway skips the
  // restore.
  terminalFd = -1;
  if (fd < 0 || settings == nullptr) return;
  terminalSettings = *settings;
  terminalFd = fd;
}

}  // namespace halvorn::cli
