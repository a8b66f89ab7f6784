#pragma once
// Runs the command line in this process, with its standard streams caught
// in temporary files, and runs the built program as a child process.
#include <sys/types.h>
#include <string>
#include <vector>

#include "cli/run.h"

namespace halvorn::testing {

struct TCliRun {
  int Status = -1;
  std::string Out;
  std::string Err;
};

// RunCommandLine with these arguments (the program name is added) and this
// text as standard input. The terminal for the prompt is ttyPath.
TCliRun RunCli(const std::vector<std::string>& args, const std::string& input = {},
               const std::string& ttyPath = "/nonexistent-tty");

// RunCommandLine with these arguments (the program name first) and these
// streams; its exit status.
int RunCliOn(std::vector<std::string> args, const cli::TCliStreams& streams);

// The built program, or empty when it was not built (no GUI).
std::string ProgramPath();

// A child process running the built program with pipes for its streams.
class TChild {
 public:
  TChild(const std::vector<std::string>& args, const std::string& input);
  ~TChild();
  TChild(const TChild&) = delete;
  TChild& operator=(const TChild&) = delete;
  pid_t Pid() const { return pid_; }
  // Reads its standard output until it holds text (bounded to about
  // limitSeconds); all read so far. Finish's Out includes it.
  std::string ReadOutUntil(const std::string& text, int limitSeconds = 10);
  // The bytes of its standard output waiting in the pipe, unread.
  std::size_t OutPending() const;
  // Waits (bounded to about limitMs) for it to exit while nothing of its
  // output is read; true once it has. Finish then reports that exit.
  bool ExitsUnread(int limitMs);
  // Reads its output until it exits (bounded to about limitSeconds) and
  // returns the exit status, 128 + the signal when a signal ended it, or -1
  // when it had to be killed.
  TCliRun Finish(int limitSeconds = 30);

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  std::string out_so_far_;
  int exit_status_ = -1;  // set by ExitsUnread once the child is reaped
};

// The program run on a pseudo-terminal that is its controlling terminal:
// once `prompt` has appeared, `answer` is typed. Everything the terminal
// showed comes back as Out.
TCliRun RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& answer);

// Parses the JSON document with python3 and prints the Python expression
// over it (the document is `d`); "invalid JSON" when it does not parse.
std::string JsonQuery(const std::string& json, const std::string& expression);

}  // namespace halvorn::testing
