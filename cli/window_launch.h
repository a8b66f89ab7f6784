#pragma once
// `halvorn` without arguments is the desktop program: the command replaces
// itself with the window program, so the command line never loads Qt.
namespace halvorn::cli {

// Runs the window program in this process (execv) with argv as given.
// Returns only when it could not be started, with the exit status after
// saying why on standard error.
int StartWindowProgram(char* argv[]);

}  // namespace halvorn::cli
