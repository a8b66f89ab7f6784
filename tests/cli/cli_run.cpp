/*
 * Runs the command line for tests in two ways: by calling RunCommandLine in the test's own process
 * with temporary files as streams, and by starting the built program as a child on pipes or a
 * pseudo-terminal. The child paths share helpers that build the argument array, move bytes from a
 * descriptor into a string and turn the child's end into one number. A TChild carries state
 * between calls: output taken by ReadOutUntil and an exit seen by ExitsUnread are both kept for
 * Finish to report.
 */
#include "tests/cli/cli_run.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "cli/run.h"

namespace halvorn::testing {

namespace {

std::string ReadAll(std::FILE* file) {
  std::string bytes;
  // The position stands after the last write, so reading has to start again from the first byte.
  std::rewind(file);
  char buffer[4096];
  for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  return bytes;
}

// The pointers refer into args, so that vector must outlive the result and stay unchanged while it
// is in use. The closing null marks the end for execv.
std::vector<char*> Argv(std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return argv;
}

// Appends what the descriptor has; false once it is closed.
bool Drain(int fd, std::string& to) {
  char buffer[4096];
  const ssize_t n = read(fd, buffer, sizeof buffer);
  if (n <= 0) return false;
  to.append(buffer, static_cast<std::size_t>(n));
  return true;
}

// An exit with 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137, as a shell reports it.
int DecodeStatus(int raw) {
  if (WIFEXITED(raw)) return WEXITSTATUS(raw);
  if (WIFSIGNALED(raw)) return 128 + WTERMSIG(raw);
  return -1;
}

// Waits for the child, killing it when it outlives the limit.
int Reap(pid_t pid, int limitMs) {
  int raw = 0;
  for (int waited = 0; waited < limitMs; waited += 10) {
    if (waitpid(pid, &raw, WNOHANG) == pid) return DecodeStatus(raw);
    usleep(10000);
  }
  kill(pid, SIGKILL);
  // Collects the killed child so that no zombie stays behind. Its status is dropped, since -1
  // tells the caller that the limit passed.
  waitpid(pid, &raw, 0);
  return -1;
}

}  // namespace

TCliRun RunCli(const std::vector<std::string>& args, const std::string& input, const std::string& ttyPath) {
  std::vector<std::string> all{"halvorn"};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  std::FILE* in = std::tmpfile();
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  std::fwrite(input.data(), 1, input.size(), in);
  std::rewind(in);
  cli::TCliStreams streams{in, out, err, ttyPath};
  TCliRun run;
  run.Status = cli::RunCommandLine(static_cast<int>(all.size()), argv.data(), streams);
  run.Out = ReadAll(out);
  run.Err = ReadAll(err);
  std::fclose(in);
  std::fclose(out);
  std::fclose(err);
  return run;
}

int RunCliOn(std::vector<std::string> args, const cli::TCliStreams& streams) {
  std::vector<char*> argv = Argv(args);
  return cli::RunCommandLine(static_cast<int>(args.size()), argv.data(), streams);
}

std::string ProgramPath() {
#ifdef HALVORN_PROGRAM
  return HALVORN_PROGRAM;
#else
  return {};
#endif
}

TChild::TChild(const std::vector<std::string>& args, const std::string& input) {
  int in[2], out[2], err[2];
  // Close-on-exec shuts the child's copies of the pipe ends at execv, while the dup2 copies on 0
  // to 2 stay open. Otherwise the child would hold the write end of its own input and never see it
  // end.
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
  std::vector<std::string> all{ProgramPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    setsid();  // no controlling terminal: /dev/tty cannot be opened
    // A command-line run makes no window: a platform that cannot exist
    // would end any attempt at one.
    setenv("QT_QPA_PLATFORM", "no-such-platform", 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    execv(argv[0], argv.data());
    // Leaves without running the exit handlers or flushing the stdio buffers copied from the test
    // process.
    _exit(127);
  }
  // The parent must drop the child's ends, or its reads would not reach end of file after the
  // child exits.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  [[maybe_unused]] auto written = write(in[1], input.data(), input.size());
  close(in[1]);
  out_ = out[0];
  err_ = err[0];
}

TChild::~TChild() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (out_ >= 0) close(out_);
  if (err_ >= 0) close(err_);
}

std::string TChild::ReadOutUntil(const std::string& text, int limitSeconds) {
  // A round waits at most 100 ms, so a limit of 10 seconds allows 100 rounds. The search covers
  // everything gathered, so text split between two reads is still found.
  for (int round = 0; round < limitSeconds * 10 && out_so_far_.find(text) == std::string::npos; ++round) {
    pollfd fd{out_, POLLIN, 0};
    if (poll(&fd, 1, 100) > 0 && !Drain(out_, out_so_far_)) break;
  }
  return out_so_far_;
}

std::size_t TChild::OutPending() const {
  int pending = 0;
  return ioctl(out_, FIONREAD, &pending) == 0 && pending > 0 ? static_cast<std::size_t>(pending) : 0;
}

bool TChild::ExitsUnread(int limitMs) {
  int raw = 0;
  for (int waited = 0; waited < limitMs && pid_ > 0; waited += 10) {
    if (waitpid(pid_, &raw, WNOHANG) == pid_) {
      exit_status_ = DecodeStatus(raw);
      // Once reaped, the number may go to another process; -1 keeps Finish and the destructor from
      // waiting for it or killing it.
      pid_ = -1;
      return true;
    }
    usleep(10000);
  }
  return pid_ <= 0;
}

TCliRun TChild::Finish(int limitSeconds) {
  TCliRun run;
  run.Out = std::move(out_so_far_);
  bool outOpen = true, errOpen = true;
  for (int round = 0; round < limitSeconds * 10 && (outOpen || errOpen); ++round) {
    pollfd fds[2] = {{out_, POLLIN, 0}, {err_, POLLIN, 0}};
    if (poll(fds, 2, 100) <= 0) continue;
    // A hang-up without data counts too: Drain then meets end of file and clears the flag.
    if (outOpen && fds[0].revents != 0) outOpen = Drain(out_, run.Out);
    if (errOpen && fds[1].revents != 0) errOpen = Drain(err_, run.Err);
  }
  run.Status = pid_ > 0 ? Reap(pid_, 1000) : exit_status_;
  pid_ = -1;
  return run;
}

TCliRun RunOnTerminal(const std::vector<std::string>& args, const std::string& prompt, const std::string& answer) {
  TCliRun run;
  std::vector<std::string> all{ProgramPath()};
  all.insert(all.end(), args.begin(), args.end());
  std::vector<char*> argv = Argv(all);
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid < 0) return run;
  if (pid == 0) {
    execv(argv[0], argv.data());
    _exit(127);
  }
  bool answered = false;
  for (int round = 0; round < 300; ++round) {  // about 30 s at most
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 100) <= 0) continue;
    if (!Drain(master, run.Out)) break;  // EIO once the child has gone
    // The prompt stays in run.Out, so without the flag each later read would type the answer
    // again.
    if (!answered && run.Out.find(prompt) != std::string::npos) {
      answered = true;
      [[maybe_unused]] auto written = write(master, answer.data(), answer.size());
    }
  }
  // The master stays open until the child is reaped, because closing it would hang up the terminal
  // under a running program.
  run.Status = Reap(pid, 5000);
  close(master);
  return run;
}

std::string JsonQuery(const std::string& json, const std::string& expression) {
  char path[] = "/tmp/halvorn-json-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return "no temporary file";
  [[maybe_unused]] auto written = write(fd, json.data(), json.size());
  close(fd);
  // The shell takes the script in single quotes, so the expression may hold double quotes but no
  // single ones.
  const std::string command =
      "python3 -c 'import json,sys\ntry:\n d=json.load(open(sys.argv[1]))\nexcept ValueError:\n "
      "print(\"invalid JSON\"); sys.exit()\nprint(" +
      expression + ")' " + path;
  std::string out;
  if (std::FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[4096];
    for (std::size_t n = 0; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    pclose(pipe);
  }
  unlink(path);
  if (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

}  // namespace halvorn::testing
