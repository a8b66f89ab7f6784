#pragma once
// The event-loop probe of the X11 benchmarks: a minimal window manager that
// pings a window with _NET_WM_PING and keeps the slowest answer.
#include <poll.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "bench/x11_probe.h"

namespace halvorn::bench {

// A minimal window manager on a connection of its own: it maps and configures
// windows as asked, and holds the root's substructure redirect, which is
// where Qt sends its _NET_WM_PING answers. While pinging it sends one to
// the window every 4 ms and keeps the slowest answer.
class TManager {
 public:
  explicit TManager(const std::string& display) : thread_([this, display] { Run(display); }) {}
  ~TManager() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }

  void StartPings(Window window) {
    ledger_.Reset();
    std::lock_guard lock(mutex_);
    window_ = window;
    sending_ = true;
  }
  // Stops sending, waits (bounded) for the answers still due and returns
  // the slowest; one never answered counts as long as it waited.
  double StopPings() {
    {
      std::lock_guard lock(mutex_);
      sending_ = false;
    }
    const double worst = ledger_.Drain(5000);
    std::lock_guard lock(mutex_);
    window_ = None;
    return worst;
  }

 private:
  void Run(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    if (d == nullptr) return;
    const Window root = DefaultRootWindow(d);
    XSelectInput(d, root, SubstructureRedirectMask | SubstructureNotifyMask);
    XSync(d, False);
    const Atom protocols = XInternAtom(d, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(d, "_NET_WM_PING", False);
    auto next = Clock::now();
    long seq = 0;
    while (!quit_) {
      {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (sending_ && window_ != None && now >= next) {
          SendPing(d, window_, protocols, ping, ++seq);
          ledger_.Sent(seq);
          next = now + std::chrono::milliseconds(4);
        }
      }
      pollfd p{ConnectionNumber(d), POLLIN, 0};
      if (XPending(d) == 0) ::poll(&p, 1, 1);
      while (XPending(d) > 0) {
        XEvent e{};
        XNextEvent(d, &e);
        if (e.type == MapRequest) {
          XMapWindow(d, e.xmaprequest.window);
        } else if (e.type == ConfigureRequest) {
          const XConfigureRequestEvent& r = e.xconfigurerequest;
          XWindowChanges changes{r.x, r.y, r.width, r.height, r.border_width, r.above, r.detail};
          XConfigureWindow(d, r.window, static_cast<unsigned>(r.value_mask), &changes);
        } else if (e.type == ClientMessage && e.xclient.message_type == protocols &&
                   e.xclient.data.l[0] == static_cast<long>(ping)) {
          ledger_.Answered(e.xclient.data.l[1]);
        }
      }
      XFlush(d);
    }
    XCloseDisplay(d);
  }

  std::atomic<bool> quit_{false};
  std::mutex mutex_;
  Window window_ = None;
  bool sending_ = false;
  TPingLedger ledger_;
  std::thread thread_;
};

}  // namespace halvorn::bench
