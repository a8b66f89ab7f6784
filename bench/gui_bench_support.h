#pragma once
// Shared by the GUI benchmarks: each measurement runs in a child process of
// its own (a fresh start, and a peak memory that belongs to it alone).
#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <string>

namespace halvorn::bench {

// Runs "exe args" and returns the first line it prints (empty on failure).
inline std::string RunChild(const std::string& exe, const std::string& args) {
  const std::string command = "'" + exe + "' " + args;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  char line[512] = {};
  const bool got = std::fgets(line, sizeof line, pipe) != nullptr;
  ::pclose(pipe);
  return got ? std::string(line) : std::string();
}

// A memory figure of this process from /proc/self/status ("VmHWM:",
// "VmRSS:", ...) in MiB.
inline double StatusMiB(const std::string& wanted) {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == wanted) {
      double kib = 0;
      status >> kib;
      return kib / 1024.0;
    }
    status.ignore(1 << 20, '\n');
  }
  return 0;
}

// Peak resident memory of this process in MiB.
inline double PeakMiB() { return StatusMiB("VmHWM:"); }

// The longest turn of the event loop from Start() on: a timer that fires on
// every turn notes the time since the one before.
class TLoopTurns {
 public:
  TLoopTurns() {
    tick_.setInterval(0);
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      worstMs_ = std::max<double>(worstMs_, turn_.nsecsElapsed() / 1e6);
      turn_.restart();
    });
  }
  void Start() {
    turn_.start();
    tick_.start();
  }
  double WorstMs() const { return worstMs_; }

 private:
  QElapsedTimer turn_;
  QTimer tick_;
  double worstMs_ = 0;
};

}  // namespace halvorn::bench
