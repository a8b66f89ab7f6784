#pragma once
// The command line: reads the options, runs the query or the certificate
// check with the same engine as the window, prints the outcome and gives
// the exit status.
#include <cstdio>
#include <string>

namespace halvorn::cli {

struct TCliStreams {
  std::FILE* In = stdin;
  std::FILE* Out = stdout;
  std::FILE* Err = stderr;
  std::string TtyPath = "/dev/tty";  // where --user NAME asks for the password
};

// argv[0] is the program's name. Returns the exit status.
int RunCommandLine(int argc, char* argv[], const TCliStreams& streams = {});

}  // namespace halvorn::cli
