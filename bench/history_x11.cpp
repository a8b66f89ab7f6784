// The history panel with 500 entries, timed from outside under X11: from a
// key the X test extension synthesizes to the first read of the window's
// pixels that shows the change. Three steps, ten runs each, medians:
//   open   - Ctrl+H shows the panel (and Ctrl+H hides it again between runs);
//   filter - a character typed into the filter field;
//   select - Down in the list, which puts the next entry in the main boxes.
// The target is under 50 ms for each. Runs its own Xvfb (no window manager:
// the bench gives the window the focus itself), with a
// temporary XDG_CONFIG_HOME and XDG_DATA_HOME holding the history file.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

// Before X11's headers, whose None macro would break the failure kinds.
#include "bench/history_file.h"

#include "bench/x11_probe.h"
#include "bench/x11_session.h"

using namespace halvorn::bench;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Milliseconds from sent to the first read whose pixels differ from
// before (bounded by 5 s); -1 when nothing changed. Qt flushes a window's
// repaint in one piece, so the first change is the new picture.
double UntilChanged(Display* d, Window w, const TBox& box, const TPixels& before, Clock::time_point sent) {
  TPixels now;
  const Clock::time_point end = sent + std::chrono::seconds(5);
  while (Clock::now() < end) {
    GrabInto(d, w, box, now);
    if (!now.Same(before)) return Ms(Clock::now() - sent);
  }
  return -1;
}

double Median(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "app/halvorn-window";
  char dir[] = "/tmp/halvorn-bench-history.XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  const std::string scratch = dir;
  std::filesystem::create_directories(scratch + "/data/Halvorn");
  std::filesystem::create_directories(scratch + "/config");
  WriteHistoryFile(scratch + "/data/Halvorn/history.json");

  pid_t xvfb = -1;
  const std::string name = StartDisplay(xvfb, "1600x1000x24");
  if (name.empty()) return 0;
  const pid_t app =
      Spawn({program}, {"DISPLAY=" + name, "XDG_CONFIG_HOME=" + scratch + "/config",
                        "XDG_DATA_HOME=" + scratch + "/data", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
  Display* d = XOpenDisplay(name.c_str());
  Window w = None;
  for (int i = 0; i < 200 && w == None; ++i) {
    Pause(50);
    w = FindWindowOf(d, app);
  }
  std::vector<double> open, filter, select;
  if (w != None) {
    XMoveResizeWindow(d, w, 0, 0, 1400, 800);  // wholly on the screen, as a read needs
    XSync(d, False);
    Pause(1000);
    int px = 0, py = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), 300, 300, &px, &py, &child);
    XTestFakeMotionEvent(d, -1, px, py, CurrentTime);
    XSetInputFocus(d, w, RevertToParent, CurrentTime);  // what a window manager would do
    XSync(d, False);
    Pause(300);
    TPixels before;
    const int runs = std::getenv("BENCH_RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("BENCH_RUNS"))) : 10;
    for (int run = 0; run < runs; ++run) {
      const TBox box = WindowBox(d, w);
      GrabInto(d, w, box, before);
      Clock::time_point sent = Clock::now();
      CtrlKey(d, XK_h);
      open.push_back(UntilChanged(d, w, box, before, sent));
      Pause(400);
      // The filter field sits at the top of the dock, right of the boxes.
      const TBox& now = box;
      int x = 0, y = 0;
      Window child;
      XTranslateCoordinates(d, w, DefaultRootWindow(d), now.W - 200, 50, &x, &y, &child);
      Click(d, x, y);
      Pause(200);
      GrabInto(d, w, box, before);
      sent = Clock::now();
      Type(d, "7");
      filter.push_back(UntilChanged(d, w, box, before, sent));
      Pause(200);
      GrabInto(d, w, box, before);
      sent = Clock::now();
      Key(d, XK_BackSpace);
      filter.push_back(UntilChanged(d, w, box, before, sent));
      // The first row of the list, then Down: each shows its entry.
      XTranslateCoordinates(d, w, DefaultRootWindow(d), now.W - 300, 96, &x, &y, &child);
      Click(d, x, y);
      Pause(300);
      for (int step = 0; step < 2; ++step) {
        GrabInto(d, w, box, before);
        sent = Clock::now();
        Key(d, XK_Down);
        select.push_back(UntilChanged(d, w, box, before, sent));
        Pause(200);
      }
      CtrlKey(d, XK_h);
      Pause(400);
      std::fprintf(stderr, "run %d: open %.1f, filter %.1f, select %.1f ms\n", run + 1, open.back(), filter.back(),
                   select.back());
      if (std::getenv("BENCH_SHOT") != nullptr)
        std::system(("xwd -display " + name + " -root -silent | convert xwd:- " + std::getenv("BENCH_SHOT")).c_str());
    }
  }
  std::printf("history of 500 entries under X11, %zu runs (target < 50 ms each, median):\n", open.size());
  std::printf("  %-17s %9s %9s\n", "", "median", "min");
  const auto row = [](const char* what, const std::vector<double>& ms) {
    const double median = Median(ms);
    const double least = ms.empty() ? -1 : *std::min_element(ms.begin(), ms.end());
    // -1 (nothing changed) is no figure, so no goal met.
    std::printf("  %-17s %6.1f ms %6.1f ms  %s\n", what, median, least, median >= 0 && median < 50 ? "met" : "MISSED");
  };
  row("open the panel", open);
  row("filter (a key)", filter);
  row("select (Down)", select);
  std::printf("(from the key to the first pixels that changed; -1: nothing changed)\n");
  if (d != nullptr) XCloseDisplay(d);
  Stop(app);
  Stop(xvfb);
  std::filesystem::remove_all(scratch);
  return 0;
}
