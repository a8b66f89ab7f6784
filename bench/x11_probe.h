#pragma once
// Reads a window's pixels back from the X server and drives it with the X
// test extension: what the window benchmark sees and does, from outside.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/XTest.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace halvorn::bench {

using Clock = std::chrono::steady_clock;

struct TBox {
  int X = 0, Y = 0, W = 0, H = 0;
  bool Empty() const { return W <= 0 || H <= 0; }
};

// Pixels of a part of a window, one 32-bit value each.
struct TPixels {
  int W = 0, H = 0;
  std::vector<std::uint32_t> Px;
  bool Same(const TPixels& other) const { return W == other.W && H == other.H && Px == other.Px; }
};

// A shared-memory image of one size, kept from read to read: the server
// copies the pixels straight into it. A plain XGetImage sends them through
// the socket into buffers made afresh for each read, and on a machine where
// fresh pages are slow to map that costs a large read tens of
// milliseconds, which the clock would count against the window.
class TShmImage {
 public:
  TShmImage() = default;
  TShmImage(const TShmImage&) = delete;
  TShmImage& operator=(const TShmImage&) = delete;
  ~TShmImage() { Drop(); }
  // The window's pixels of box, or null when shared memory is not to be had.
  XImage* Read(Display* display, Window window, const TBox& box) {
    if (display != display_ || box.W != w_ || box.H != h_) Make(display, box);
    if (image_ == nullptr) return nullptr;
    if (XShmGetImage(display, window, image_, box.X, box.Y, AllPlanes) == 0) return nullptr;
    return image_;
  }

 private:
  void Make(Display* display, const TBox& box) {
    Drop();
    display_ = display;
    w_ = box.W;
    h_ = box.H;
    if (XShmQueryExtension(display) == 0) return;
    const int screen = DefaultScreen(display);
    image_ =
        XShmCreateImage(display, DefaultVisual(display, screen), static_cast<unsigned>(DefaultDepth(display, screen)),
                        ZPixmap, nullptr, &info_, static_cast<unsigned>(box.W), static_cast<unsigned>(box.H));
    if (image_ == nullptr) return;
    info_.shmid =
        ::shmget(IPC_PRIVATE, static_cast<std::size_t>(image_->bytes_per_line) * image_->height, IPC_CREAT | 0600);
    info_.shmaddr =
        info_.shmid < 0 ? reinterpret_cast<char*>(-1) : static_cast<char*>(::shmat(info_.shmid, nullptr, 0));
    if (info_.shmaddr == reinterpret_cast<char*>(-1)) {
      if (info_.shmid >= 0) ::shmctl(info_.shmid, IPC_RMID, nullptr);
      XDestroyImage(image_);
      image_ = nullptr;
      return;
    }
    image_->data = info_.shmaddr;
    info_.readOnly = False;
    XShmAttach(display, &info_);
    XSync(display, False);
    ::shmctl(info_.shmid, IPC_RMID, nullptr);  // gone once both sides let go
  }
  void Drop() {
    if (image_ == nullptr) return;
    XShmDetach(display_, &info_);
    XSync(display_, False);
    image_->data = nullptr;
    XDestroyImage(image_);
    ::shmdt(info_.shmaddr);
    image_ = nullptr;
  }
  Display* display_ = nullptr;
  int w_ = 0, h_ = 0;
  XImage* image_ = nullptr;
  XShmSegmentInfo info_{};
};

// Reads box of the window into out, whose room is kept from read to read.
inline bool GrabInto(Display* display, Window window, const TBox& box, TPixels& out) {
  // One kept image per size read: the gate rows and the whole box alternate.
  // Never destroyed: the display is closed by then, and the segments go with the process.
  static auto& kept = *new std::map<std::pair<int, int>, TShmImage>;
  XImage* image = kept[{box.W, box.H}].Read(display, window, box);
  const bool shared = image != nullptr;
  if (!shared)
    image = XGetImage(display, window, box.X, box.Y, static_cast<unsigned>(box.W), static_cast<unsigned>(box.H),
                      AllPlanes, ZPixmap);
  out.W = out.H = 0;
  if (image == nullptr) return false;
  out.W = box.W;
  out.H = box.H;
  out.Px.resize(static_cast<std::size_t>(box.W) * static_cast<std::size_t>(box.H));
  for (int y = 0; y < box.H; ++y) {
    const char* row = image->data + static_cast<std::ptrdiff_t>(y) * image->bytes_per_line;
    for (int x = 0; x < box.W; ++x) {
      std::uint32_t v = 0;
      if (image->bits_per_pixel == 32)
        v = reinterpret_cast<const std::uint32_t*>(row)[x];
      else
        v = static_cast<std::uint32_t>(XGetPixel(image, x, y));
      out.Px[static_cast<std::size_t>(y) * static_cast<std::size_t>(box.W) + static_cast<std::size_t>(x)] = v;
    }
  }
  if (!shared) XDestroyImage(image);
  return true;
}

inline TPixels Grab(Display* display, Window window, const TBox& box) {
  TPixels out;
  GrabInto(display, window, box, out);
  return out;
}

// Window size, or an empty box when it is gone.
inline TBox WindowBox(Display* display, Window window) {
  XWindowAttributes a{};
  if (XGetWindowAttributes(display, window, &a) == 0) return {};
  return {0, 0, a.width, a.height};
}

inline long WindowPid(Display* display, Window window) {
  static const Atom pidAtom = XInternAtom(display, "_NET_WM_PID", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  long pid = -1;
  if (XGetWindowProperty(display, window, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) ==
          Success &&
      data != nullptr && count == 1 && format == 32)
    pid = *reinterpret_cast<long*>(data);
  if (data != nullptr) XFree(data);
  return pid;
}

// The viewable top-level window of the process (the largest), or None.
inline Window FindWindowOf(Display* display, long pid) {
  Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(display, root, &root, &parent, &children, &count) == 0) return None;
  Window best = None;
  long bestArea = 0;
  for (unsigned i = 0; i < count; ++i) {
    XWindowAttributes a{};
    if (XGetWindowAttributes(display, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    const long area = static_cast<long>(a.width) * a.height;
    if (area > bestArea && a.width > 100 && WindowPid(display, children[i]) == pid) {
      best = children[i];
      bestArea = area;
    }
  }
  if (children != nullptr) XFree(children);
  return best;
}

inline void Key(Display* display, KeySym sym, bool shift = false) {
  const KeyCode shiftCode = XKeysymToKeycode(display, XK_Shift_L);
  const KeyCode code = XKeysymToKeycode(display, sym);
  if (shift) XTestFakeKeyEvent(display, shiftCode, True, CurrentTime);
  XTestFakeKeyEvent(display, code, True, CurrentTime);
  XTestFakeKeyEvent(display, code, False, CurrentTime);
  if (shift) XTestFakeKeyEvent(display, shiftCode, False, CurrentTime);
  XFlush(display);
}

// A key with a modifier held (XK_Alt_L, XK_Control_L), and Shift too when asked.
inline void HeldKey(Display* display, KeySym modifier, KeySym sym, bool shift = false) {
  const KeyCode held = XKeysymToKeycode(display, modifier);
  XTestFakeKeyEvent(display, held, True, CurrentTime);
  Key(display, sym, shift);
  XTestFakeKeyEvent(display, held, False, CurrentTime);
  XFlush(display);
}

// Alt+letter, e.g. a menu's mnemonic.
inline void AltKey(Display* display, KeySym sym) { HeldKey(display, XK_Alt_L, sym); }

// Ctrl+letter, Ctrl+Shift+letter.
inline void CtrlKey(Display* display, KeySym sym, bool shift = false) { HeldKey(display, XK_Control_L, sym, shift); }

// Types printable ASCII as key presses of the server's keyboard map.
inline void Type(Display* display, const std::string& text) {
  for (const char c : text) {
    const KeySym sym = static_cast<KeySym>(static_cast<unsigned char>(c));
    const KeyCode code = XKeysymToKeycode(display, sym);
    int per = 0;
    KeySym* map = XGetKeyboardMapping(display, code, 1, &per);
    const bool shift = map != nullptr && per > 1 && map[0] != sym && map[1] == sym;
    if (map != nullptr) XFree(map);
    Key(display, sym, shift);
    XSync(display, False);
  }
}

inline void Click(Display* display, int x, int y) {
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XTestFakeButtonEvent(display, 1, True, CurrentTime);
  XTestFakeButtonEvent(display, 1, False, CurrentTime);
  XFlush(display);
}

// Sends _NET_WM_PING with seq to the window; Qt answers it from its event loop.
inline void SendPing(Display* display, Window window, Atom protocols, Atom ping, long seq) {
  XEvent e{};
  e.xclient.type = ClientMessage;
  e.xclient.window = window;
  e.xclient.message_type = protocols;
  e.xclient.format = 32;
  e.xclient.data.l[0] = static_cast<long>(ping);
  e.xclient.data.l[1] = seq;
  e.xclient.data.l[2] = static_cast<long>(window);
  XSendEvent(display, window, False, NoEventMask, &e);
  XFlush(display);
}

inline void Pause(int milliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds)); }

// The pings sent and not yet answered, and the slowest answer so far: the
// event-loop clock both probes keep. Each call takes the lock itself.
class TPingLedger {
 public:
  void Reset() {
    std::lock_guard lock(mutex_);
    due_.clear();
    worst_ = 0;
  }
  void Sent(long seq) {
    std::lock_guard lock(mutex_);
    due_[seq] = Clock::now();
  }
  void Answered(long seq) {
    std::lock_guard lock(mutex_);
    const auto it = due_.find(seq);
    if (it == due_.end()) return;
    worst_ = std::max(worst_, Since(it->second));
    due_.erase(it);
  }
  // Waits up to waitMs for the answers due and gives the slowest in ms; one
  // never answered counts as long as it waited.
  double Drain(int waitMs) {
    for (int i = 0; i < waitMs; ++i) {
      {
        std::lock_guard lock(mutex_);
        if (due_.empty()) break;
      }
      Pause(1);
    }
    std::lock_guard lock(mutex_);
    for (const auto& [seq, sentAt] : due_) worst_ = std::max(worst_, Since(sentAt));
    due_.clear();
    return worst_;
  }

 private:
  static double Since(Clock::time_point at) {
    return std::chrono::duration<double, std::milli>(Clock::now() - at).count();
  }
  std::mutex mutex_;
  std::map<long, Clock::time_point> due_;
  double worst_ = 0;
};

}  // namespace halvorn::bench
