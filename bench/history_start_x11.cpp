// The window's cold start with its history, timed from outside under X11
// with a real window manager (openbox, when installed): an Xvfb of its own,
// halvorn-window started fresh for each run with a fresh configuration and
// one of three history files: none, 500 entries of small 207 answers, and
// 500 entries at the history's 64 MiB bound. The clock starts before
// posix_spawn and stops at the first read of the window's pixels
// (XShmGetImage every 2 ms) that equals the picture a warm-up start of the
// same kind settled on, blinking pixels left out. Rounds interleave the
// kinds; medians and minimums of 10. The goal: a history adds under 10%.
// Usage: bench_history_start_x11 [HALVORN_WINDOW]   (BENCH_ROUNDS, BENCH_DISPLAY)
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/history_file.h"
#include "bench/process_clock.h"

// After the core's headers: X11's None macro would break them.
#include "bench/x11_probe.h"
#include "bench/x11_session.h"
#include "bench/x11_wm.h"

using namespace halvorn::bench;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct TKind {
  const char* Label;
  std::string History;  // the file each run starts with; empty: none
};

// A fresh configuration and data folder with the kind's history file.
std::string Prepare(const std::string& scratch, const TKind& kind) {
  const std::string home = scratch + "/run";
  std::filesystem::remove_all(home);
  std::filesystem::create_directories(home + "/config");
  std::filesystem::create_directories(home + "/data/Halvorn");
  if (!kind.History.empty()) {
    std::filesystem::copy_file(kind.History, home + "/data/Halvorn/history.json");
    ::chmod((home + "/data/Halvorn/history.json").c_str(), 0600);
  }
  return home;
}

pid_t Launch(const std::string& program, const std::string& display, const std::string& home) {
  return Spawn({program}, {"DISPLAY=" + display, "XDG_CONFIG_HOME=" + home + "/config",
                           "XDG_DATA_HOME=" + home + "/data", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
}

Window AwaitClient(Display* d, pid_t pid, Clock::time_point limit) {
  while (Clock::now() < limit) {
    const std::vector<Window> clients = ClientsOf(d, pid);
    if (!clients.empty()) return clients.front();
    Pause(1);
  }
  return None;
}

TSettled Reference(Display* d, const std::string& program, const std::string& display, const std::string& scratch,
                   const TKind& kind) {
  TSettled ref;
  const pid_t pid = Launch(program, display, Prepare(scratch, kind));
  const Window w = AwaitClient(d, pid, Clock::now() + std::chrono::seconds(20));
  if (w != None) {
    Pause(2500);
    ref = SettledPicture(d, w);
  }
  Stop(pid);
  return ref;
}

double TimedStart(Display* d, const std::string& program, const std::string& display, const std::string& scratch,
                  const TKind& kind, const TSettled& ref) {
  const std::string home = Prepare(scratch, kind);
  TPixels now;
  GrabInto(d, DefaultRootWindow(d), ref.Box, now);  // the reads' memory, made before the clock
  const Clock::time_point started = Clock::now();
  const pid_t pid = Launch(program, display, home);
  const Clock::time_point limit = started + std::chrono::seconds(20);
  double ms = -1;
  const Window w = AwaitClient(d, pid, limit);
  while (w != None && Clock::now() < limit) {
    if (GrabInto(d, w, ref.Box, now) && ref.Matches(now)) {
      ms = Ms(Clock::now() - started);
      break;
    }
    Pause(2);
  }
  Stop(pid);
  return ms;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "app/halvorn-window";
  const int rounds = Rounds(10);
  char dir[] = "/tmp/halvorn-bench-start.XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  const std::string scratch = dir;
  std::vector<TKind> kinds = {{"empty history", ""},
                              {"500 entries, small bodies", scratch + "/small.json"},
                              {"500 entries at the 64 MiB bound", scratch + "/full.json"}};
  WriteHistoryFile(kinds[1].History);
  WriteHistoryFile(kinds[2].History, (halvorn::kHistoryBytes / halvorn::kHistoryEntries) * 9 / 10);
  pid_t xvfb = -1;
  const std::string name = StartDisplay(xvfb, "1600x1000x24");
  if (name.empty()) return 0;
  const pid_t manager = StartOpenbox(name);
  Display* d = XOpenDisplay(name.c_str());
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::vector<TSettled> refs;
  for (const TKind& kind : kinds) refs.push_back(Reference(d, program, name, scratch, kind));
  std::vector<std::vector<double>> times(kinds.size());
  for (int r = 0; r < rounds; ++r)
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const std::size_t kind = (k + static_cast<std::size_t>(r)) % kinds.size();
      if (refs[kind].Final.Px.empty()) continue;
      const double ms = TimedStart(d, program, name, scratch, kinds[kind], refs[kind]);
      if (ms >= 0) times[kind].push_back(ms);
    }
  std::printf(
      "Cold start with the history under X11%s, %d rounds interleaved, warm file cache:\n"
      "clock from before posix_spawn to the first read of the window's pixels equal to its settled picture\n",
      manager > 0 ? " with openbox" : " without a window manager", rounds);
  std::printf("  %-34s %10s %10s %10s %6s\n", "history", "file MiB", "median ms", "min ms", "runs");
  for (std::size_t k = 0; k < kinds.size(); ++k) {
    std::error_code error;
    const double mib = kinds[k].History.empty() ? 0 : std::filesystem::file_size(kinds[k].History, error) / 1048576.0;
    std::printf("  %-34s %10.1f %10.1f %10.1f %6zu\n", kinds[k].Label, mib, Median(times[k]), Minimum(times[k]),
                times[k].size());
  }
  for (std::size_t k = 1; k < kinds.size(); ++k)
    if (!times[0].empty() && !times[k].empty()) {
      const double ratio = Median(times[k]) / Median(times[0]);
      std::printf("  %s / empty: median %.2fx, min %.2fx (goal under 1.10x: %s)\n", kinds[k].Label, ratio,
                  Minimum(times[k]) / Minimum(times[0]), Verdict(ratio < 1.10));
    }
  if (d != nullptr) XCloseDisplay(d);
  Stop(manager);
  Stop(xvfb);
  std::filesystem::remove_all(scratch);
  return 0;
}
