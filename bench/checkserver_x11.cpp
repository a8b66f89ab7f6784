// The Check Server window under X11 during whole runs of the battery, the
// write checks included, against the loopback Apache share of
// scripts/integration-servers.sh (a process of its own). halvorn-window
// runs on an Xvfb of its own under a minimal window manager that pings the
// Check Server window with _NET_WM_PING every 4 ms: Qt answers from its
// event loop, so the slowest answer bounds the longest event-loop gap of a
// run. A run is started with the window's own keys (Alt+I ticks the write
// box, Alt+A starts) and ends when the window's title no longer shows the
// progress; the pings go on for 300 ms after it, so that the work the run's
// end brings counts too. Ten runs (BENCH_RUNS); the goal is a longest gap
// under 50 ms.
// Usage: bench_checkserver_x11 HALVORN_WINDOW INTEGRATION_SCRIPT
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// Before X11's headers, whose None macro would break the failure kinds.
#include "discovery/multistatus.h"
#include "http/url.h"
#include "query/query.h"

#include "bench/bench_servers.h"
#include "bench/process_clock.h"
#include "bench/x11_manager.h"
#include "bench/x11_probe.h"
#include "bench/x11_session.h"

using namespace halvorn::bench;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::string Title(Display* d, Window w) {
  char* name = nullptr;
  std::string title;
  if (XFetchName(d, w, &name) != 0 && name != nullptr) title = name;
  if (name != nullptr) XFree(name);
  return title;
}

// The viewable top-level window whose title starts with prefix, or None.
Window FindTitled(Display* d, const std::string& prefix) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(d, children[i], &a) != 0 && a.map_state == IsViewable &&
        Title(d, children[i]).starts_with(prefix))
      found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

// Members of the share a run made and left: none is the only good answer.
int ScratchLeft(const std::string& share) {
  const halvorn::TQueryResult listing =
      halvorn::RunRequest(halvorn::BuildRequest(halvorn::TStoredRequest{"PROPFIND", {"Depth: 1"}, {}, "1.1"},
                                                halvorn::ReadUrl(share, halvorn::kRequestUrl)),
                          {});
  if (listing.StatusCode != 207) return -1;
  int left = 0;
  for (const halvorn::TPropfindResponse& r : halvorn::ReadMultistatus(listing.Body).Responses)
    if (r.Href.find("halvorn-check-") != std::string::npos) ++left;
  return left;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "app/halvorn-window";
  const std::string script = argc > 2 ? argv[2] : "../scripts/integration-servers.sh";
  TBenchServers servers(script, "checkserver");
  if (!servers.Started() || !servers.Has("apache")) {
    std::printf("Apache is not there; no figures\n");
    return 0;
  }
  const std::string share = "http://127.0.0.1:" + servers.Env().at("apache_http_port") + "/dav-rw/";

  pid_t xvfb = -1;
  const int display = StartXvfb(xvfb, "1600x1000x24");
  if (display < 0) {
    std::printf("no Xvfb; no figures\n");
    return 0;
  }
  const std::string name = ":" + std::to_string(display);
  std::vector<double> gaps, walls;
  {
    TManager manager(name);
    const pid_t app = Spawn({program}, {"DISPLAY=" + name, "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
    Display* d = XOpenDisplay(name.c_str());
    Window main = None, check = None;
    for (int i = 0; i < 200 && main == None; ++i) {
      Pause(50);
      main = FindWindowOf(d, app);
    }
    if (main != None) {
      XSetInputFocus(d, main, RevertToParent, CurrentTime);
      XSync(d, False);
      Pause(500);
      CtrlKey(d, XK_k, true);  // Tools > Check Server...
      for (int i = 0; i < 100 && check == None; ++i) {
        Pause(50);
        check = FindTitled(d, "Check Server");
      }
    }
    if (check != None) {
      XMoveResizeWindow(d, check, 0, 0, 1000, 800);
      XSetInputFocus(d, check, RevertToParent, CurrentTime);
      XSync(d, False);
      Pause(500);
      Type(d, share);  // into the URL field, which has the focus
      const int runs = std::getenv("BENCH_RUNS") != nullptr ? std::max(1, std::atoi(std::getenv("BENCH_RUNS"))) : 10;
      for (int run = 0; run < runs; ++run) {
        AltKey(d, XK_i);  // the write box, unticked after every run
        Pause(200);
        manager.StartPings(check);
        const Clock::time_point sent = Clock::now();
        AltKey(d, XK_a);
        const Clock::time_point end = sent + std::chrono::seconds(120);
        bool started = false;
        while (Clock::now() < end) {
          const bool running = Title(d, check) != "Check Server";
          if (running) started = true;
          if (started && !running) break;
          if (!started && Clock::now() - sent > std::chrono::seconds(10)) break;
          Pause(1);
        }
        const double wall = Ms(Clock::now() - sent);
        Pause(300);  // what the window does as the run ends (the history written) counts too
        const double gap = manager.StopPings();
        if (!started) {
          std::printf("run %d did not start\n", run + 1);
          break;
        }
        gaps.push_back(gap);
        walls.push_back(wall);
        std::fprintf(stderr, "run %d: %.0f ms, longest gap %.1f ms\n", run + 1, wall, gap);
        if (std::getenv("BENCH_SHOT") != nullptr)
          (void)std::system(
              ("xwd -display " + name + " -root -silent | convert xwd:- " + std::getenv("BENCH_SHOT")).c_str());
      }
    }
    if (d != nullptr) XCloseDisplay(d);
    Stop(app);
  }
  Stop(xvfb);

  const double worst = gaps.empty() ? -1 : *std::max_element(gaps.begin(), gaps.end());
  std::printf("Check Server window under X11, whole runs with the write checks against %s\n", share.c_str());
  std::printf("%zu runs; %ld cores, load %s\n", gaps.size(), ::sysconf(_SC_NPROCESSORS_ONLN),
              Output("cut -d' ' -f1-3 /proc/loadavg | tr -d '\\n'").c_str());
  std::printf("  %-38s %9s %9s %9s\n", "", "median", "min", "max");
  std::printf("  %-38s %9.1f %9.1f %9.1f ms\n", "run, Start to the last check shown", Median(walls), Minimum(walls),
              walls.empty() ? -1 : *std::max_element(walls.begin(), walls.end()));
  std::printf("  %-38s %9.1f %9.1f %9.1f ms  (goal < 50 ms: %s)\n", "longest event-loop gap of a run", Median(gaps),
              Minimum(gaps), worst, !gaps.empty() && worst < 50 ? "met" : "MISSED");
  const int left = ScratchLeft(share);
  std::printf("  scratch collections left on the share: %d%s\n", left, left == 0 ? "" : " (MISSED)");
  std::fflush(stdout);
  return 0;
}
