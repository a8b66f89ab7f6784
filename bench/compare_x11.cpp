// Compare of two multistatus answers just under 16 MiB, timed from outside
// under X11 with a real window manager (openbox, when installed): an Xvfb of
// its own, a loopback server that answers one URL with the two bodies in
// turn (bench/multistatus_pair.h: the same resources reordered, a few
// changed), halvorn-window asking it twice. Then, ten times, Alt+M (the
// history panel's Compare: the last two answers of the URL) is synthesized
// with the X test extension and the clock runs to the first read of the
// Compare window's pixels that equals the picture a warm-up round settled
// on; Escape closes the window between rounds. Meanwhile _NET_WM_PING goes
// to the main window every 4 ms: the slowest answer bounds the longest
// event-loop gap. Goals: shown in under 1 s; no gap over 50 ms.
// Usage: bench_compare_x11 [HALVORN_WINDOW]   (BENCH_ROUNDS, BENCH_DISPLAY,
// BENCH_SHOTS=DIR keeps the pictures).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/multistatus_pair.h"
#include "bench/process_clock.h"
#include "bench/route_server.h"
#include "format/answer_diff.h"

// After the core's headers: X11's None macro would break them.
#include "bench/x11_probe.h"
#include "bench/x11_session.h"
#include "bench/x11_wm.h"

using namespace halvorn::bench;

namespace {

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Maximum(const std::vector<double>& v) { return v.empty() ? -1 : *std::max_element(v.begin(), v.end()); }

// A loopback listener on a free port; its port through port.
int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0) return -1;
  socklen_t size = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size);
  port = ntohs(a.sin_port);
  return fd;
}

// Answers every request with the next of the bodies, in turn, as a 207.
[[noreturn]] void Serve(int listener, const std::vector<std::string>& bodies) {
  for (std::size_t turn = 0;; ++turn) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    (void)bench::ReadRequest(fd);
    const std::string& body = bodies[turn % bodies.size()];
    const std::string answer =
        "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t n = ::write(fd, answer.data() + sent, answer.size() - sent);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

// Waits (bounded) until a second passes with the window's pixels still.
bool AwaitStill(Display* d, Window w, int seconds = 60) {
  TPixels last = Grab(d, w, WindowBox(d, w));
  for (int i = 0; i < seconds; ++i) {
    Pause(1000);
    TPixels now = Grab(d, w, WindowBox(d, w));
    if (now.Same(last)) return true;
    last = std::move(now);
  }
  return false;
}

// The program's client window that is not main, or None.
Window OtherClient(Display* d, long pid, Window main) {
  for (Window w : ClientsOf(d, pid))
    if (w != main) return w;
  return None;
}

void Keep(Display* d, const std::string& display, const std::string& name) {
  const char* dir = std::getenv("BENCH_SHOTS");
  if (dir == nullptr) return;
  (void)std::system(
      ("xwd -display " + display + " -root -silent | convert xwd:- '" + std::string(dir) + "/" + name + ".png'")
          .c_str());
}

}  // namespace

int main(int argc, char** argv) {
  const std::string program = argc > 1 ? argv[1] : "app/halvorn-window";
  const int rounds = Rounds(10);
  const TMultistatusPair pair = MakeMultistatusPair(halvorn::kDiffBodyLimit);
  int port = 0;
  const int listener = Listen(port);
  if (listener < 0) return 1;
  const pid_t server = ::fork();
  if (server == 0) Serve(listener, {pair.Left, pair.Right});
  ::close(listener);

  char dir[] = "/tmp/halvorn-bench-compare.XXXXXX";
  if (::mkdtemp(dir) == nullptr) return 1;
  const std::string scratch = dir;
  std::filesystem::create_directories(scratch + "/config/Halvorn");
  std::filesystem::create_directories(scratch + "/data");
  // PROPFIND Depth 0, as a user asks a collection for its listing.
  { std::ofstream(scratch + "/config/Halvorn/Halvorn.conf") << "[Window]\nQueryType=2\n"; }
  pid_t xvfb = -1;
  const std::string name = StartDisplay(xvfb, "1600x1000x24");
  if (name.empty()) {
    Stop(server);
    return 0;
  }
  const pid_t manager = StartOpenbox(name);
  const pid_t app = Spawn(
      {program}, {"DISPLAY=" + name, "XDG_CONFIG_HOME=" + scratch + "/config", "XDG_DATA_HOME=" + scratch + "/data",
                  "http_proxy=", "HTTP_PROXY=", "no_proxy=", "DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus"});
  Display* d = XOpenDisplay(name.c_str());
  // A window may go between finding it and asking about it.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  Window w = None;
  for (int i = 0; i < 400 && w == None; ++i) {
    Pause(50);
    const std::vector<Window> clients = ClientsOf(d, app);
    if (!clients.empty()) w = clients.front();
  }
  std::vector<double> shown, gaps;
  double comparingMs = -1;
  {
    TPinger pinger(name);
    if (w != None) {
      Pause(800);
      XSetInputFocus(d, w, RevertToParent, CurrentTime);
      XSync(d, False);
      Pause(300);
      // Two answers of the URL, untimed.
      Type(d, "http://127.0.0.1:" + std::to_string(port) + "/dav/calendars/alice/work/");
      for (int k = 0; k < 2; ++k) {
        Key(d, XK_Return);
        Pause(500);
        AwaitStill(d, w);
      }
      CtrlKey(d, XK_h);
      Pause(500);
      AwaitStill(d, w);
      Keep(d, name, "compare-before");
      TSettled ref;
      for (int round = -1; round < rounds; ++round) {
        XSetInputFocus(d, w, RevertToParent, CurrentTime);
        XSync(d, False);
        Pause(400);
        pinger.Start(w);
        const Clock::time_point sent = Clock::now();
        AltKey(d, XK_m);
        Window c = None;
        const Clock::time_point limit = sent + std::chrono::seconds(20);
        double ms = -1;
        TPixels now;
        while (Clock::now() < limit) {
          if (c == None) {
            c = OtherClient(d, app, w);
            if (c == None) {
              Pause(1);
              continue;
            }
          }
          if (round < 0) break;
          GrabInto(d, c, ref.Box, now);
          if (ref.Matches(now)) {
            ms = Ms(Clock::now() - sent);
            break;
          }
          Pause(2);
        }
        if (round < 0) {
          // The warm-up: how long it shows "Comparing", and the picture it ends on.
          if (c == None) break;
          AwaitStill(d, c);
          ref = SettledPicture(d, c);
          pinger.Stop();
          Keep(d, name, "compare-shown");
        } else {
          const double gap = pinger.Stop();
          shown.push_back(ms);
          gaps.push_back(gap);
          std::fprintf(stderr, "round %d: shown %.1f ms, longest gap %.1f ms\n", round + 1, ms, gap);
          if (ms < 0) Keep(d, name, "compare-missed-" + std::to_string(round + 1));
        }
        if (c != None) {
          XSetInputFocus(d, c, RevertToParent, CurrentTime);
          XSync(d, False);
          Pause(100);
          Key(d, XK_Escape);
        }
        for (int i = 0; i < 100 && OtherClient(d, app, w) != None; ++i) Pause(20);
        Pause(300);
      }
    }
  }
  (void)comparingMs;
  std::erase_if(shown, [](double v) { return v < 0; });
  const double median = Median(shown), worstGap = Maximum(gaps);
  std::printf(
      "Compare of two multistatus answers of %.1f MiB (%zu changed, %zu added, %zu removed) under X11%s,\n"
      "%zu rounds: Alt+M to the Compare window's settled picture read back\n",
      pair.Left.size() / 1048576.0, pair.Changed, pair.Added, pair.Removed,
      manager > 0 ? " with openbox" : " without a window manager", shown.size());
  std::printf("  %-44s %10s %10s %10s\n", "", "median ms", "min ms", "max ms");
  std::printf("  %-44s %10.1f %10.1f %10.1f  goal < 1000%s\n", "shown (key to pixels)", median, Minimum(shown),
              Maximum(shown), median < 0 || median > 1000 ? " MISSED" : "");
  std::printf("  %-44s %10.1f %10.1f %10.1f  goal < 50%s\n", "longest event-loop gap meanwhile", Median(gaps),
              Minimum(gaps), worstGap, gaps.empty() || worstGap > 50 ? " MISSED" : "");
  if (median > 0) std::printf("  shown / goal: %.2fx\n", median / 1000);
  if (d != nullptr) XCloseDisplay(d);
  Stop(app);
  Stop(manager);
  Stop(xvfb);
  Stop(server);
  std::filesystem::remove_all(scratch);
  return 0;
}
