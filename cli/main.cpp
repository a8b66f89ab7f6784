// `halvorn`: with arguments a command-line run (no Qt, no display needed);
// without, the desktop program.
#include "cli/interrupt.h"
#include "cli/run.h"
#include "cli/window_launch.h"

int main(int argc, char** argv) {
  if (argc > 1) {
    halvorn::cli::InstallInterruptHandler();
    return halvorn::cli::RunCommandLine(argc, argv);
  }
  return halvorn::cli::StartWindowProgram(argv);
}
