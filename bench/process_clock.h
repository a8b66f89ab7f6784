#pragma once
// Times whole processes as users start them: the clock starts before the
// fork and stops when the child is reaped; what it prints goes to /dev/null.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace halvorn::bench {

struct TRunSample {
  double Seconds = 0;
  double PeakMiB = 0;  // ru_maxrss of the child
  bool Ok = false;     // exited with status 0
};

// In a forked child: output and input to /dev/null, then the program.
[[noreturn]] inline void ExecQuiet(const std::vector<std::string>& args) {
  const int null = ::open("/dev/null", O_RDWR);
  ::dup2(null, 0);
  ::dup2(null, 1);
  ::dup2(null, 2);
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  ::execvp(argv[0], argv.data());
  _exit(127);
}

inline TRunSample RunTimed(const std::vector<std::string>& args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) ExecQuiet(args);
  int status = 0;
  rusage usage{};
  TRunSample sample;
  if (pid < 0 || ::wait4(pid, &status, 0, &usage) != pid) return sample;
  sample.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  sample.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  sample.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return sample;
}

// Three counts a forked run reports to its parent: connections, requests,
// and 1 when the run did what it should.
struct TCountedRun {
  double Milliseconds = 0;
  unsigned Connections = 0;
  unsigned Requests = 0;
  bool Ok = false;  // the child said so, reported its counts and exited 0
};

// Runs work in a forked child, timed from before the fork to the reaped
// exit; work fills the three counts in the child.
template <typename Work>
TCountedRun RunCounted(Work work) {
  int pipeFds[2];
  TCountedRun sample;
  if (::pipe(pipeFds) != 0) return sample;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeFds[0]);
    unsigned counts[3] = {0, 0, 0};
    work(counts);
    (void)::write(pipeFds[1], counts, sizeof counts);
    _exit(0);
  }
  ::close(pipeFds[1]);
  unsigned counts[3] = {0, 0, 0};
  const bool read = pid > 0 && ::read(pipeFds[0], counts, sizeof counts) == static_cast<ssize_t>(sizeof counts);
  ::close(pipeFds[0]);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return sample;
  sample.Milliseconds = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  sample.Connections = counts[0];
  sample.Requests = counts[1];
  sample.Ok = read && counts[2] == 1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return sample;
}

inline double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

inline double Minimum(const std::vector<double>& values) {
  return values.empty() ? 0 : *std::min_element(values.begin(), values.end());
}

// BENCH_ROUNDS, or the given default; never below 1.
inline int Rounds(int fallback) {
  const char* text = std::getenv("BENCH_ROUNDS");
  const int rounds = text != nullptr ? std::atoi(text) : fallback;
  return std::max(rounds, 1);
}

inline const char* Verdict(bool met) { return met ? "met" : "MISSED"; }

// The load average, so that a reader sees how busy the machine was.
inline std::string LoadAverage() {
  char load[64] = "?";
  if (FILE* f = std::fopen("/proc/loadavg", "r")) {
    if (std::fgets(load, sizeof load, f) == nullptr) load[0] = 0;
    std::fclose(f);
  }
  std::string text(load);
  return text.substr(0, text.find(' ', text.find(' ', text.find(' ') + 1) + 1));
}

}  // namespace halvorn::bench
