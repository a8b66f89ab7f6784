#pragma once
// What the benchmarks that run under a real window manager (openbox) need:
// the manager started, a program's client windows found inside the frames
// it makes, and a clock of the program's event loop from outside.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>
#include <X11/extensions/record.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/x11_probe.h"
#include "bench/x11_session.h"

namespace halvorn::bench {

// openbox on the display, -1 when it cannot be started (the bench then
// runs without a manager and gives the window the focus itself).
inline pid_t StartOpenbox(const std::string& display) {
  const pid_t pid = Spawn({"openbox", "--sm-disable"}, {"DISPLAY=" + display});
  if (pid <= 0) return -1;
  Pause(700);  // it takes the root window and sets its properties
  return ::waitpid(pid, nullptr, WNOHANG) == pid ? -1 : pid;
}

// The program's viewable client windows, wider than 100 pixels, found
// through the manager's frames, largest first.
inline std::vector<Window> ClientsOf(Display* display, long pid) {
  std::vector<std::pair<long, Window>> found;
  const auto walk = [&](auto& self, Window w, int depth) -> void {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, w, &root, &parent, &children, &count) == 0) return;
    for (unsigned i = 0; i < count; ++i) {
      XWindowAttributes a{};
      if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) continue;
      if (a.width > 100 && WindowPid(display, children[i]) == pid)
        found.emplace_back(static_cast<long>(a.width) * a.height, children[i]);
      else if (depth < 3)
        self(self, children[i], depth + 1);
    }
    if (children != nullptr) XFree(children);
  };
  walk(walk, DefaultRootWindow(display), 0);
  std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Window> out;
  for (const auto& [area, w] : found) out.push_back(w);
  return out;
}

// A window's settled picture, and the pixels that changed over the next
// 1.2 s (a caret blinking), which a read compared with it leaves out.
struct TSettled {
  TBox Box;
  TPixels Final;
  std::vector<std::uint8_t> Noise;
  bool Matches(const TPixels& now) const {
    if (now.W != Final.W || now.H != Final.H || Final.Px.empty()) return false;
    for (std::size_t i = 0; i < now.Px.size(); ++i)
      if (now.Px[i] != Final.Px[i] && Noise[i] == 0) return false;
    return true;
  }
};

inline TSettled SettledPicture(Display* display, Window window) {
  TSettled settled;
  settled.Box = WindowBox(display, window);
  settled.Final = Grab(display, window, settled.Box);
  settled.Noise.assign(settled.Final.Px.size(), 0);
  for (int k = 0; k < 12; ++k) {
    Pause(100);
    const TPixels again = Grab(display, window, settled.Box);
    for (std::size_t i = 0; i < again.Px.size() && i < settled.Noise.size(); ++i)
      settled.Noise[i] |= again.Px[i] != settled.Final.Px[i];
  }
  return settled;
}

// Sends _NET_WM_PING to a window every 4 ms and reads Qt's answers, which
// it sends from its event loop: the slowest answer bounds the longest gap
// of that loop. Qt sends an answer to the root window for the manager, which
// alone receives it, so the answers are read as the requests they are,
// through the RECORD extension.
class TPinger {
 public:
  explicit TPinger(const std::string& display) {
    thread_ = std::thread([this, display] { Run(display); });
  }
  ~TPinger() {
    quit_ = true;
    if (thread_.joinable()) thread_.join();
  }
  bool Works() const { return works_; }
  void Start(Window window) {
    ledger_.Reset();
    std::lock_guard lock(mutex_);
    window_ = window;
  }
  // Stops, waits (bounded) for the answers due, and gives the slowest in
  // ms; one never answered counts as long as it waited.
  double Stop() {
    {
      std::lock_guard lock(mutex_);
      window_ = None;
    }
    return ledger_.Drain(2000);
  }

 private:
  // A SendEvent request as it goes to the server: 12 bytes, then the event.
  static void Recorded(XPointer self, XRecordInterceptData* data) {
    auto* pinger = reinterpret_cast<TPinger*>(self);
    if (data->category == XRecordFromClient && data->data_len * 4 >= 44 && data->data[0] == X_SendEvent) {
      const unsigned char* event = data->data + 12;
      std::uint32_t window = 0, type = 0, l0 = 0, l1 = 0;
      std::memcpy(&window, event + 4, 4);
      std::memcpy(&type, event + 8, 4);
      std::memcpy(&l0, event + 12, 4);
      std::memcpy(&l1, event + 16, 4);
      // The answer goes to the root window; the ping itself, to the window.
      if ((event[0] & 0x7f) == ClientMessage && window == pinger->root_ && type == pinger->protocols_ &&
          l0 == pinger->ping_) {
        pinger->ledger_.Answered(l1);
      }
    }
    XRecordFreeData(data);
  }

  void Run(const std::string& name) {
    Display* d = XOpenDisplay(name.c_str());
    Display* record = XOpenDisplay(name.c_str());
    int major = 0, minor = 0;
    if (d == nullptr || record == nullptr || XRecordQueryVersion(d, &major, &minor) == 0) {
      if (d != nullptr) XCloseDisplay(d);
      if (record != nullptr) XCloseDisplay(record);
      return;
    }
    root_ = static_cast<std::uint32_t>(DefaultRootWindow(d));
    protocols_ = static_cast<std::uint32_t>(XInternAtom(d, "WM_PROTOCOLS", False));
    ping_ = static_cast<std::uint32_t>(XInternAtom(d, "_NET_WM_PING", False));
    XRecordRange* range = XRecordAllocRange();
    range->core_requests.first = X_SendEvent;
    range->core_requests.last = X_SendEvent;
    XRecordClientSpec clients = XRecordAllClients;
    const XRecordContext context = XRecordCreateContext(d, 0, &clients, 1, &range, 1);
    XFree(range);
    XSync(d, False);
    works_ = context != 0 &&
             XRecordEnableContextAsync(record, context, &TPinger::Recorded, reinterpret_cast<XPointer>(this)) != 0;
    std::uint32_t seq = 1u << 30;  // apart from the server times the manager's own pings carry
    auto next = Clock::now();
    while (!quit_ && works_) {
      {
        std::lock_guard lock(mutex_);
        const auto now = Clock::now();
        if (window_ != None && now >= next) {
          SendPing(d, window_, protocols_, ping_, ++seq);
          ledger_.Sent(seq);
          next = now + std::chrono::milliseconds(4);
        }
      }
      pollfd p{ConnectionNumber(record), POLLIN, 0};
      ::poll(&p, 1, 1);
      XRecordProcessReplies(record);
    }
    if (context != 0) {
      XRecordDisableContext(d, context);
      XSync(d, False);
      XRecordFreeContext(d, context);
    }
    XCloseDisplay(record);
    XCloseDisplay(d);
  }

  std::atomic<bool> quit_{false}, works_{false};
  std::uint32_t root_ = 0, protocols_ = 0, ping_ = 0;
  std::mutex mutex_;
  Window window_ = None;
  TPingLedger ledger_;
  std::thread thread_;
};

}  // namespace halvorn::bench
