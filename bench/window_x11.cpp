// The desktop window as users see it, timed from outside under X11: an Xvfb
// of its own, a loopback server process, halvorn-window started fresh for
// every run with a temporary XDG_CONFIG_HOME. The URL is typed into the URL
// field, Return is synthesized with the X test extension and the clock
// starts right then; it stops when the window's pixels, read back from the
// X server, show the end state that warm-up runs recorded (the first screen
// of the body and the final status). Meanwhile _NET_WM_PING messages go to
// the window every few milliseconds: Qt answers them from its event loop,
// so the slowest answer bounds the longest event-loop gap.
// Usage: bench_window_x11 HALVORN_WINDOW BARE_WINDOW   (BENCH_ROUNDS, default 10;
// BENCH_WINDOW_ONLY=WORD runs only the tables whose title holds WORD;
// BENCH_DISPLAY=N the first X display number tried). The cases that receive
// 64 MiB are each paired with a reference run, interleaved: the same window
// and the same idle, then 64 MiB of fresh memory written by a process of
// its own (this program, started with --first-touch) instead of the Return.
// The Formatted Body and Find cases time a key pressed once the answer is
// shown (Ctrl+Shift+F, or a key typed in the find bar) to its end state
// painted, each round followed by the program that does the same work on
// the same bytes in a file as a whole process (xmllint --format, grep -c).
// The tree table ("tree"; BENCH_TREE_SIZE=N for one listing size) times
// Ctrl+D to the Multistatus tab's first rows and final counts painted,
// beside xmllint --noout on the same bytes.
// Built a second time as bench_gui_format (HALVORN_WINDOW_PROGRAM set): the
// same window, clocks and probes over Formatted Body of hostile shapes
// (20,000 and 100,000 deep, 200,000 siblings, JSON 1,000 deep) and the tree
// of a 36 MB CardDAV listing. Usage: bench_gui_format [HALVORN_WINDOW].
// Beside each memory figure: a freshly started window's memory, and the
// time this host takes to write the memory the key added afresh.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/process_clock.h"
#include "bench/x11_manager.h"
#include "bench/x11_probe.h"
#include "bench/x11_session.h"

namespace {

using namespace halvorn::bench;

constexpr int kLines = 1000000;
constexpr int kLineBytes = 67;  // 1,000,000 lines of 67 bytes: 64 MiB
constexpr int kCards = 500;
// /big: the head and the first lines of /lines, sent over and over as blocks
// of whole lines up to 256 MiB.
constexpr std::size_t kBlockBytes = 15650 * kLineBytes;
constexpr int kBigBlocks = 256 * 1048576 / kBlockBytes;
// /gib: the same up to 1 GiB, for Find.
constexpr int kGibBlocks = 1024 * 1048576 / kBlockBytes;
// What Find looks for in /gib: a byte no line holds, so every search scans it all.
constexpr char kAbsent[] = "@";
constexpr int kPollMs = 2;  // between two reads of the window's pixels
constexpr int kWidth = 1000, kHeight = 700, kNarrow = 520;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// ---- processes --------------------------------------------------------------

double StatusMiB(pid_t pid, const char* key) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string word;
  while (in >> word)
    if (word == key) {
      double kib = 0;
      in >> kib;
      return kib / 1024.0;
    }
  return 0;
}

// ---- the host's price of fresh memory ---------------------------------------

// `bench_window_x11 --first-touch BYTES FILE` writes BYTES of fresh memory
// once, in huge pages as the window's body room asks for them, and writes
// the milliseconds that took to FILE. On a virtual machine whose host takes
// back memory the guest has left free, this is the floor under any program
// that receives a body of that size after the same idle.
int FirstTouch(std::size_t bytes, const char* file) {
  constexpr std::size_t kHuge = std::size_t{2} << 20;
  void* p = ::mmap(nullptr, bytes + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) return 1;
  char* aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(p) + kHuge - 1) & ~(kHuge - 1));
  ::madvise(aligned, bytes, MADV_HUGEPAGE);
  const auto start = Clock::now();
  std::memset(aligned, 1, bytes);
  const double ms = Ms(Clock::now() - start);
  std::ofstream(file) << ms << "\n";
  return 0;
}

// ---- the server process -----------------------------------------------------

std::string LinesAnswer() {
  std::string body;
  body.reserve(static_cast<std::size_t>(kLines) * kLineBytes);
  char line[kLineBytes + 2];
  for (int i = 1; i <= kLines; ++i) {
    std::snprintf(line, sizeof line, "line %07d %-53.53s\n", i,
                  "the quick brown fox jumps over the lazy dog 0123456789");
    body.append(line, kLineBytes);
  }
  return "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
         "\r\nConnection: close\r\n\r\n" + body;
}

// What a CardDAV server answers the vCard REPORT with: one response per card.
std::string CardsAnswer() {
  std::string body =
      "<?xml version='1.0' encoding='utf-8'?>\n<multistatus xmlns=\"DAV:\" "
      "xmlns:CR=\"urn:ietf:params:xml:ns:carddav\">";
  char card[1024];
  for (int i = 1; i <= kCards; ++i) {
    std::snprintf(card, sizeof card,
                  "<response><href>/carduser/contacts/halvorn-card-%04d.vcf</href><propstat><prop>"
                  "<CR:address-data>BEGIN:VCARD\nVERSION:3.0\nUID:halvorn-card-%04d\nFN:Person %04d\n"
                  "N:%04d;Person;;;\nEMAIL:person%04d@example.org\nEND:VCARD\n</CR:address-data></prop>"
                  "<status>HTTP/1.1 200 OK</status></propstat></response>",
                  i, i, i, i, i);
    body += card;
  }
  body += "</multistatus>";
  return "HTTP/1.1 207 Multi-Status\r\nContent-Type: text/xml; charset=\"utf-8\"\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

// A multistatus of about `bytes`: what a large PROPFIND answers, for
// Formatted Body.
std::string XmlBody(std::size_t bytes) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\">";
  char response[512];
  for (int i = 0; body.size() < bytes; ++i) {
    std::snprintf(response, sizeof response,
                  "<d:response><d:href>/dav/files/user/folder/file-%07d.txt</d:href><d:propstat><d:prop>"
                  "<d:getetag>&quot;%08x-5d2&quot;</d:getetag><d:getcontentlength>%d</d:getcontentlength>"
                  "<d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat></d:response>",
                  i, static_cast<unsigned>(i) * 2654435761u, i % 100000);
    body += response;
  }
  return body + "</d:multistatus>\n";
}

// A listing of n files (n under a million), each response 134 bytes:
// 500,000 make 64 MiB.
std::string TreeBody(int n) {
  std::string body = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<multistatus xmlns=\"DAV:\">\n";
  body.reserve(static_cast<std::size_t>(n) * 134 + 128);
  char response[256];
  for (int i = 0; i < n; ++i) {
    const int length = std::snprintf(response, sizeof response,
                                     "<response><href>/dav/files/f%06d.txt</href><propstat><prop><getetag/></prop>"
                                     "<status>HTTP/1.1 200 OK</status></propstat></response>\n",
                                     i);
    body.append(response, static_cast<std::size_t>(length));
  }
  return body + "</multistatus>\n";
}

std::string DeepBody() {
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "<a>";
  for (int i = 0; i < 20000; ++i) body += "</a>";
  return body;
}

std::string Repeat(std::string_view piece, std::size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Hostile shapes for Formatted Body: deeper still, wide, and JSON.
std::string Deep100k() { return Repeat("<a>", 100000) + Repeat("</a>", 100000); }
std::string Siblings() {
  std::string body = "<list>";
  for (int i = 0; i < 200000; ++i) body += "<item>" + std::to_string(i) + "</item>";
  return body + "</list>";
}
std::string DeepJson() { return Repeat("{\"k\":[", 999) + "[" + Repeat("1,", 499999) + "1]" + Repeat("]}", 999); }

// A 36 MB CardDAV listing: two propstats a response, one of them a 404.
std::string Cards36() {
  std::string body =
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<d:multistatus xmlns:d=\"DAV:\" "
      "xmlns:cs=\"http://calendarserver.org/ns/\">";
  for (int i = 0; body.size() < (36u << 20); ++i) {
    const std::string n = std::to_string(i);
    body += "<d:response><d:href>/dav/addressbooks/user/contacts/" + n +
            ".vcf</d:href><d:propstat><d:prop><d:getetag>&quot;1000-" + n +
            "&quot;</d:getetag><d:getcontenttype>text/vcard; charset=utf-8</d:getcontenttype>"
            "<d:getlastmodified>Wed, 16 Dec 2026 10:00:00 GMT</d:getlastmodified><d:displayname>Contact " +
            n +
            "</d:displayname><d:resourcetype/></d:prop><d:status>HTTP/1.1 200 OK</d:status></d:propstat>"
            "<d:propstat><d:prop><cs:getctag/></d:prop><d:status>HTTP/1.1 404 Not "
            "Found</d:status></d:propstat></d:response>\n";
  }
  return body + "</d:multistatus>\n";
}

// The bodies a case's reference program reads from a file, by path.
std::string BodyOf(const std::string& path) {
  if (path == "/xml16") return XmlBody(16u << 20);
  if (path == "/xml64") return XmlBody(64u << 20);
  if (path == "/deep") return DeepBody();
  if (path == "/deep100k") return Deep100k();
  if (path == "/siblings") return Siblings();
  if (path == "/json") return DeepJson();
  if (path == "/cards36") return Cards36();
  return {};
}

std::string XmlAnswer(const std::string& body, const char* status = "200 OK",
                      const char* type = "application/xml; charset=utf-8") {
  return std::string("HTTP/1.1 ") + status + "\r\nContent-Type: " + type +
         "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  for (std::size_t sent = 0; sent < size;) {
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Answers /lines, /cards, /big, /gib, the XML bodies and /treeN (a listing
// of N responses) to any method, and /silent never; returns the port.
int StartServer(pid_t& pid) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) return -1;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  pid = ::fork();
  if (pid == 0) {
    const std::string lines = LinesAnswer(), cards = CardsAnswer();
    std::map<std::string, std::string> xml;
    // Each body is made the first time it is asked for.
    const auto answerOf = [](const std::string& path) {
      if (path == "/json") return XmlAnswer(BodyOf(path), "200 OK", "application/json");
      return XmlAnswer(BodyOf(path), path == "/cards36" ? "207 Multi-Status" : "200 OK");
    };
    const char* const bodies[] = {"/xml16", "/xml64", "/deep", "/deep100k", "/siblings", "/json", "/cards36"};
    std::map<int, std::string> trees;
    for (;;) {
      const int conn = ::accept(fd, nullptr, nullptr);
      if (conn < 0) _exit(0);
      std::string head;
      char buf[8192];
      for (int reads = 0; reads < 1000 && head.find("\r\n\r\n") == std::string::npos; ++reads) {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      timeval wait{30, 0};  // a client that never leaves is left after this
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      if (head.find(" /silent") != std::string::npos) {
        // Says nothing until the client gives up.
        for (int reads = 0; reads < 1000 && ::recv(conn, buf, sizeof buf, 0) > 0; ++reads) {
        }
      } else if (const auto it = std::find_if(
                     std::begin(bodies), std::end(bodies),
                     [&](const char* path) { return head.find(" " + std::string(path) + " ") != std::string::npos; });
                 it != std::end(bodies)) {
        std::string& answer = xml[*it];
        if (answer.empty()) answer = answerOf(*it);
        SendAll(conn, answer.data(), answer.size());
      } else if (head.find(" /big") != std::string::npos || head.find(" /gib") != std::string::npos) {
        const int blocks = head.find(" /gib") != std::string::npos ? kGibBlocks : kBigBlocks;
        const std::size_t size = static_cast<std::size_t>(blocks) * kBlockBytes;
        const std::string bigHead =
            "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(size) +
            "\r\nConnection: close\r\n\r\n";
        const char* block = lines.data() + lines.find("\r\n\r\n") + 4;
        bool ok = SendAll(conn, bigHead.data(), bigHead.size());
        for (int k = 0; ok && k < blocks; ++k) ok = SendAll(conn, block, kBlockBytes);
      } else if (const std::size_t tree = head.find(" /tree"); tree != std::string::npos) {
        const int n = std::atoi(head.c_str() + tree + 6);
        if (trees.find(n) == trees.end()) trees[n] = XmlAnswer(TreeBody(n), "207 Multi-Status");
        SendAll(conn, trees[n].data(), trees[n].size());
      } else {
        const std::string& answer = head.find(" /cards") != std::string::npos ? cards : lines;
        SendAll(conn, answer.data(), answer.size());
      }
      ::shutdown(conn, SHUT_WR);
      while (::recv(conn, buf, sizeof buf, 0) > 0) {
      }
      ::close(conn);
    }
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

// ---- reading the window back ------------------------------------------------

// The picture a run must reach, and the pixels that are not compared.
struct TReference {
  TBox Box;
  TPixels Final;
  std::vector<std::uint8_t> Ignore;
  // Rows of Box read first, every poll (the status bar): the whole box is
  // read only once they match, so the polls cost the window little.
  int GateTop = 0, GateRows = 0;
  bool Valid() const { return !Box.Empty() && !Final.Px.empty(); }
};

// Whether the pixels, read from row top of the reference's box on, match.
bool Matches(const TPixels& now, const TReference& ref, int top = 0) {
  if (now.W != ref.Final.W || top + now.H > ref.Final.H) return false;
  const std::size_t offset = static_cast<std::size_t>(top) * static_cast<std::size_t>(now.W);
  for (std::size_t i = 0; i < now.Px.size(); ++i)
    if (now.Px[i] != ref.Final.Px[offset + i] && ref.Ignore[offset + i] == 0) return false;
  return true;
}

// Frames over about a second: the last one, and the pixels that changed
// meanwhile (a blinking text cursor) marked in noise.
TPixels Settled(Display* d, Window w, const TBox& box, std::vector<std::uint8_t>& noise) {
  TPixels first = Grab(d, w, box), last = first;
  noise.assign(first.Px.size(), 0);
  for (int i = 0; i < 12; ++i) {
    Pause(100);
    last = Grab(d, w, box);
    if (last.Px.size() != first.Px.size()) return last;
    for (std::size_t k = 0; k < last.Px.size(); ++k)
      if (last.Px[k] != first.Px[k]) noise[k] = 1;
  }
  return last;
}

// Pixels left of the first column where the warm-ups' elapsed times differ
// that are left out too: about three digits of the status bar's font.
constexpr int kDigitsLeftOut = 24;

// Keeps a picture as a PPM file when BENCH_SHOTS names a folder, to look at.
void Keep(const TPixels& p, const std::string& name) {
  const char* folder = std::getenv("BENCH_SHOTS");
  if (folder == nullptr) return;
  std::ofstream out(std::string(folder) + "/" + name + ".ppm", std::ios::binary);
  out << "P6\n" << p.W << " " << p.H << "\n255\n";
  for (const std::uint32_t v : p.Px) out << char(v >> 16) << char(v >> 8) << char(v);
}

std::size_t Differing(const TPixels& a, const TPixels& b) {
  if (a.Px.size() != b.Px.size()) return SIZE_MAX;
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.Px.size(); ++i) n += a.Px[i] != b.Px[i];
  return n;
}

// ---- one window -------------------------------------------------------------

struct TCase {
  const char* Name;
  std::string Path;            // on the server
  int QueryType;               // remembered query: 2 PROPFIND Depth 0, 9 REPORT vCards
  bool GutterWrap;             // Line Numbers and Wrap Lines on, through the View menu
  int Width;                   // of the window: narrow enough that wrapped lines break
  double GoalMs;               // for the median; 0: none
  bool Cancel;                 // Esc 300 ms after Return, to a server that says nothing
  std::size_t FreshBytes = 0;  // a reference row: this much fresh memory first written after the same idle
  // What the timed key does once the answer is shown (none: the timed key
  // is the Return): Ctrl+Shift+F, or kAbsent typed into the find bar.
  enum class TAfter { kNone, kFormat, kFind } After = TAfter::kNone;
  int BodyLimitMiB = 0;  // the window's body limit, when not its default
};

// Return in the URL field (and Esc after it when the case cancels): the
// clock starts at the last key.
Clock::time_point Trigger(Display* d, const TCase& c) {
  if (c.After != TCase::TAfter::kNone) {
    const auto start = Clock::now();
    if (c.After == TCase::TAfter::kFormat)
      CtrlKey(d, XK_f, true);
    else
      Type(d, kAbsent);
    return start;
  }
  Key(d, XK_Return);
  if (!c.Cancel) return Clock::now();
  Pause(300);
  const auto start = Clock::now();
  Key(d, XK_Escape);
  return start;
}

class TSession {
 public:
  TSession(Display* d, std::string displayName, std::string program)
      : d_(d), displayName_(std::move(displayName)), program_(std::move(program)) {}

  // Starts the program with a fresh configuration that remembers the query.
  bool Launch(int queryType, int bodyLimitMiB = 0) {
    char dir[] = "/tmp/halvorn-bench-window.XXXXXX";
    if (::mkdtemp(dir) == nullptr) return false;
    config_ = dir;
    ::mkdir((config_ + "/Halvorn").c_str(), 0700);
    std::ofstream config(config_ + "/Halvorn/Halvorn.conf");
    config << "[Window]\nQueryType=" << queryType << "\n";
    if (bodyLimitMiB > 0) config << "[Exchange]\nBodyLimitMiB=" << bodyLimitMiB << "\n";
    config.close();
    started_ = Clock::now();
    pid_ = Spawn({program_}, {"DISPLAY=" + displayName_, "QT_QPA_PLATFORM=xcb", "XDG_CONFIG_HOME=" + config_,
                              "XDG_DATA_HOME=" + config_ + "/data", "http_proxy=", "https_proxy=", "all_proxy=",
                              "HTTP_PROXY=", "HTTPS_PROXY=", "ALL_PROXY=", "no_proxy=", "NO_PROXY="});
    return pid_ > 0;
  }

  // Waits (bounded) for the window to be mapped; None when it never is.
  Window AwaitWindow(int ms = 20000) {
    for (int i = 0; i < ms; ++i) {
      window_ = FindWindowOf(d_, pid_);
      if (window_ != None) return window_;
      Pause(1);
    }
    return None;
  }

  // Brings the window to the size every run uses and gives it the keyboard.
  void Prepare(int width) {
    XMoveResizeWindow(d_, window_, 0, 0, static_cast<unsigned>(width), kHeight);
    XSync(d_, False);
    Pause(400);
    XSetInputFocus(d_, window_, RevertToParent, CurrentTime);
    XSync(d_, False);
    Pause(300);
  }

  void Close() {
    Stop(pid_);
    pid_ = -1;
    window_ = None;
    if (!config_.empty()) (void)std::system(("rm -rf '" + config_ + "'").c_str());
    config_.clear();
  }
  ~TSession() { Close(); }

  pid_t Pid() const { return pid_; }
  Window Win() const { return window_; }
  Clock::time_point Started() const { return started_; }

 private:
  Display* d_;
  std::string displayName_, program_, config_;
  pid_t pid_ = -1;
  Window window_ = None;
  Clock::time_point started_;
};

// Polls the reference's box until it matches; the time of the read that
// matched (an upper bound of the paint), or a negative value on time out.
// Where AwaitPicture reads the window into: kept from run to run, so that
// no read while the clock runs maps fresh pages.
TPixels gateNow, now;

TBox GateOf(const TReference& ref) { return {ref.Box.X, ref.Box.Y + ref.GateTop, ref.Box.W, ref.GateRows}; }

// Reads boxes of the reference's sizes once before a clock starts (from the
// root window: the target may not exist yet), so that the shared images
// and the pixels' room are made and mapped by then.
void PrimeReads(Display* d, const TReference& ref) {
  const Window root = DefaultRootWindow(d);
  const TBox gate = GateOf(ref);
  if (ref.GateRows > 0) GrabInto(d, root, {0, 0, gate.W, gate.H}, gateNow);
  GrabInto(d, root, {0, 0, ref.Box.W, ref.Box.H}, now);
}

double AwaitPicture(Display* d, Window w, const TReference& ref, Clock::time_point from, int ms = 20000) {
  const auto limit = from + std::chrono::milliseconds(ms);
  const TBox gate = GateOf(ref);
  while (Clock::now() < limit) {
    if (ref.GateRows == 0 || (GrabInto(d, w, gate, gateNow) && Matches(gateNow, ref, ref.GateTop))) {
      GrabInto(d, w, ref.Box, now);
      const auto read = Clock::now();
      if (Matches(now, ref)) return Ms(read - from);
    }
    Pause(kPollMs);
  }
  // What the window showed instead, to look at (BENCH_SHOTS).
  static int missed = 0;
  Keep(Grab(d, w, ref.Box), "missed-" + std::to_string(++missed));
  Keep(ref.Final, "missed-reference");
  return -1;
}

// ---- the start-time table -----------------------------------------------------

TReference StartReference(Display* d, const std::string& name, const std::string& program) {
  TSession s(d, name, program);
  TReference ref;
  if (!s.Launch(0) || s.AwaitWindow() == None) return ref;
  Pause(2500);
  ref.Box = WindowBox(d, s.Win());
  ref.Final = Settled(d, s.Win(), ref.Box, ref.Ignore);
  return ref;
}

double TimedStart(Display* d, const std::string& name, const std::string& program, const TReference& ref) {
  TSession s(d, name, program);
  PrimeReads(d, ref);
  if (!s.Launch(0)) return -1;
  const auto limit = s.Started() + std::chrono::seconds(20);
  Window w = None;
  while (w == None && Clock::now() < limit) {
    w = FindWindowOf(d, s.Pid());
    if (w == None) Pause(1);
  }
  if (w == None) return -1;
  return AwaitPicture(d, w, ref, s.Started());
}

void StartTable(Display* d, const std::string& name, const std::string& window, const std::string& bare, int rounds) {
  const std::string* programs[2] = {&window, &bare};
  const char* labels[2] = {"halvorn-window", "bare Qt window (menu bar, label)"};
  TReference refs[2];
  for (int p = 0; p < 2; ++p) refs[p] = StartReference(d, name, *programs[p]);
  std::vector<double> times[2];
  for (int r = 0; r < rounds; ++r)
    for (int k = 0; k < 2; ++k) {
      const int p = (k + r) % 2;
      if (!refs[p].Valid()) continue;
      const double t = TimedStart(d, name, *programs[p], refs[p]);
      if (t >= 0) times[p].push_back(t);
    }
  std::printf(
      "\nStart to the first painted window, %d rounds interleaved, warm file cache (a first start of each\n"
      "was the warm-up): clock from before posix_spawn to the first read of the window's pixels (XShmGetImage\n"
      "into shared memory made before the clock starts, every %d ms) that equals the picture the settled window\n"
      "showed in the warm-up (blinking pixels left out)\n",
      rounds, kPollMs);
  std::printf("  %-34s %10s %10s %6s\n", "program", "median ms", "min ms", "runs");
  for (int p = 0; p < 2; ++p)
    std::printf("  %-34s %10.1f %10.1f %6zu\n", labels[p], Median(times[p]), Minimum(times[p]), times[p].size());
  if (!times[0].empty() && !times[1].empty()) {
    const double ratio = Median(times[0]) / Median(times[1]);
    std::printf("  halvorn-window / bare: median %.2fx, min %.2fx (goal within 1.25x: %s)\n", ratio,
                Minimum(times[0]) / Minimum(times[1]), Verdict(ratio <= 1.25));
  } else {
    std::printf("  a window never showed its settled picture: no ratio\n");
  }
}

// ---- the load tables ----------------------------------------------------------

struct TLoadRun {
  double ShownMs = -1, GapMs = -1, PeakMiB = 0, IdleMiB = 0;
  double FreshMiB = 0;          // the window's VmRSS once it is shown, before the URL
  std::vector<double> FrameMs;  // Page Down to changed pixels
};

class TLoadBench {
 public:
  TLoadBench(Display* d, TManager& manager, std::string name, std::string program, int port)
      : d_(d), manager_(manager), name_(std::move(name)), program_(std::move(program)), port_(port) {}

  // Up to typing the URL: the state before Return.
  bool Ready(TSession& s, const TCase& c, double* freshMiB = nullptr) {
    if (!s.Launch(c.QueryType, c.BodyLimitMiB) || s.AwaitWindow() == None) return false;
    Pause(800);
    if (freshMiB != nullptr) *freshMiB = StatusMiB(s.Pid(), "VmRSS:");
    s.Prepare(c.Width);
    if (c.GutterWrap) {
      AltKey(d_, XK_v);
      Pause(250);
      Key(d_, XK_w);
      Pause(250);
      AltKey(d_, XK_v);
      Pause(250);
      Key(d_, XK_n);
      Pause(250);
    }
    Type(d_, "http://127.0.0.1:" + std::to_string(port_) + c.Path);
    Pause(300);
    if (c.After == TCase::TAfter::kNone) return true;
    // The answer comes in untimed; the window is still once it is shown.
    Key(d_, XK_Return);
    if (!AwaitStill(s)) return false;
    if (c.After == TCase::TAfter::kFind) {
      CtrlKey(d_, XK_f);
      Pause(500);
    }
    return true;
  }

  // Waits (bounded) until a second passes with the window's pixels still,
  // apart from a caret.
  bool AwaitStill(TSession& s) {
    const TBox whole = WindowBox(d_, s.Win());
    TPixels last = Grab(d_, s.Win(), whole);
    for (int wait = 0; wait < 60; ++wait) {
      Pause(1000);
      TPixels now = Grab(d_, s.Win(), whole);
      if (Differing(last, now) < 100) return true;
      last = std::move(now);
    }
    return false;
  }

  // Three warm-up runs: the end state, the pixels that blink, and the
  // status text's varying tail (the elapsed time).
  TReference Reference(const TCase& c) {
    TReference ref;
    std::vector<TPixels> finals;
    std::vector<std::uint8_t> noise;
    TPixels before;
    for (int k = 0; k < 3; ++k) {
      TSession s(d_, name_, program_);
      if (!Ready(s, c)) return ref;
      const TBox whole = WindowBox(d_, s.Win());
      std::vector<std::uint8_t> n0, n1;
      TPixels b = Settled(d_, s.Win(), whole, n0);
      Trigger(d_, c);
      // Done when a second's frames stay still apart from a caret.
      TPixels f;
      for (int wait = 0; wait < 30; ++wait) {
        Pause(1000);
        TPixels a = Grab(d_, s.Win(), whole);
        f = Settled(d_, s.Win(), whole, n1);
        if (Differing(a, f) < 100) break;
      }
      if (k == 0) {
        before = b;
        noise.assign(b.Px.size(), 0);
      }
      if (f.Px.size() != noise.size() || n0.size() != noise.size() || n1.size() != noise.size()) return ref;
      for (std::size_t i = 0; i < noise.size(); ++i) noise[i] |= n0[i] | n1[i];
      finals.push_back(f);
      lastWhole_ = whole;
    }
    const TPixels& f = finals[0];
    Keep(before, std::string("before-") + c.Path.substr(1) + (c.GutterWrap ? "-gutter" : ""));
    Keep(f, std::string("end-") + c.Path.substr(1) + (c.GutterWrap ? "-gutter" : ""));
    const int w = f.W, h = f.H;
    // Rows whose pixels differ between the warm-ups hold the elapsed time:
    // from the first such column to the right edge they are not compared,
    // so "200 OK, 61.0 MiB in " must match and "Receiving..." cannot.
    std::vector<std::uint8_t> ignore(noise);
    std::vector<int> firstCol(static_cast<std::size_t>(h), w);
    for (std::size_t k = 1; k < finals.size(); ++k)
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
          const std::size_t i = static_cast<std::size_t>(y) * w + x;
          if (finals[k].Px[i] != f.Px[i] && noise[i] == 0) firstCol[y] = std::min(firstCol[y], x);
        }
    varyingRows_ = 0;
    int gateTop = h, gateBottom = -1;
    for (int y = 0; y < h; ++y) {
      int col = w;
      for (int dy = -3; dy <= 3; ++dy)
        if (y + dy >= 0 && y + dy < h) col = std::min(col, firstCol[y + dy]);
      if (col < w) {
        ++varyingRows_;
        gateTop = std::min(gateTop, y);
        gateBottom = y;
      }
      // The warm-ups may share the elapsed time's first digits ("53 ms",
      // "57 ms"): a run that took "513 ms" differs from its first digit on.
      // Three digits' width to the left of the first difference are left
      // out too; the words before the number still count.
      for (int x = std::max(0, col - kDigitsLeftOut); x < w; ++x) ignore[static_cast<std::size_t>(y) * w + x] = 1;
    }
    // The part Return changes: its bounding box is what the timed runs read.
    int x0 = w, y0 = h, x1 = -1, y1 = -1;
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        if (f.Px[i] != before.Px[i] && noise[i] == 0) {
          x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
        }
      }
    if (x1 < 0) return ref;
    ref.Box = {x0, y0, x1 - x0 + 1, y1 - y0 + 1};
    if (gateBottom >= gateTop) {
      ref.GateTop = std::max(gateTop, y0) - y0;
      ref.GateRows = std::max(0, std::min(gateBottom, y1) - y0 + 1 - ref.GateTop);
    }
    ref.Final.W = ref.Box.W;
    ref.Final.H = ref.Box.H;
    for (int y = y0; y <= y1; ++y)
      for (int x = x0; x <= x1; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        ref.Final.Px.push_back(f.Px[i]);
        ref.Ignore.push_back(ignore[i]);
      }
    body_ = TallestBand(before, f, noise);
    return ref;
  }

  TLoadRun Timed(const TCase& c, const TReference& ref, bool scroll) {
    TLoadRun run;
    TSession s(d_, name_, program_);
    if (!Ready(s, c, &run.FreshMiB)) return run;
    run.IdleMiB = StatusMiB(s.Pid(), "VmRSS:");
    // The peak from here on: a key after the answer is not charged with the
    // answer's own peak.
    if (c.After != TCase::TAfter::kNone) std::ofstream("/proc/" + std::to_string(s.Pid()) + "/clear_refs") << "5\n";
    PrimeReads(d_, ref);
    manager_.StartPings(s.Win());
    Pause(50);
    const auto start = Trigger(d_, c);
    run.ShownMs = AwaitPicture(d_, s.Win(), ref, start);
    run.GapMs = manager_.StopPings();
    if (scroll && run.ShownMs >= 0 && !body_.Empty()) run.FrameMs = Scroll(s);
    run.PeakMiB = StatusMiB(s.Pid(), "VmHWM:");
    return run;
  }

  // The same path to the Return as Timed, then, in place of the Return,
  // the first write of as much fresh memory as the body takes, in a
  // process of its own: the host's share of the shown time.
  double FirstTouchTimed(const TCase& c, std::size_t bytes) {
    TSession s(d_, name_, program_);
    if (!Ready(s, c)) return -1;
    Pause(50);
    return TouchAlone(bytes);
  }
  void SetSelf(std::string self) { self_ = std::move(self); }
  // The first write of that much fresh memory in a process of its own (with
  // no window before it when called alone: the host's price of what a key added).
  double TouchAlone(std::size_t bytes) {
    char file[] = "/tmp/halvorn-bench-touch.XXXXXX";
    const int fd = ::mkstemp(file);
    if (fd < 0) return -1;
    ::close(fd);
    const pid_t pid = Spawn({self_, "--first-touch", std::to_string(bytes), file}, {});
    int status = 0;
    double ms = -1;
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0)
      std::ifstream(file) >> ms;
    ::unlink(file);
    return ms;
  }

  int VaryingRows() const { return varyingRows_; }
  TBox BodyBand() const { return body_; }

 private:
  // Page Down in the body: the time from the key until its pixels change.
  std::vector<double> Scroll(TSession& s) {
    std::vector<double> frames;
    int rx = 0, ry = 0;
    Window child = None;
    XTranslateCoordinates(d_, s.Win(), DefaultRootWindow(d_), body_.X + body_.W / 2, body_.Y + body_.H / 2, &rx, &ry,
                          &child);
    Click(d_, rx, ry);
    Pause(300);
    for (int k = 0; k < 20; ++k) {
      const TPixels before = Grab(d_, s.Win(), body_);
      const auto start = Clock::now();
      Key(d_, XK_Next);
      double t = -1;
      while (Clock::now() - start < std::chrono::seconds(2)) {
        const TPixels now = Grab(d_, s.Win(), body_);
        const auto read = Clock::now();
        if (Differing(before, now) > 300) {
          t = Ms(read - start);
          break;
        }
        Pause(1);
      }
      frames.push_back(t < 0 ? 2000 : t);
      Pause(60);
    }
    return frames;
  }

  // The tallest run of rows that Return changed (gaps of a few rows
  // between text lines joined): the body's text.
  static TBox TallestBand(const TPixels& before, const TPixels& after, const std::vector<std::uint8_t>& noise) {
    const int w = after.W, h = after.H;
    int bestTop = 0, bestHeight = 0, top = -1, last = -10;
    for (int y = 0; y <= h; ++y) {
      bool changed = false;
      for (int x = 0; y < h && x < w && !changed; ++x) {
        const std::size_t i = static_cast<std::size_t>(y) * w + x;
        changed = after.Px[i] != before.Px[i] && noise[i] == 0;
      }
      if (changed) {
        if (y - last > 8) top = y;
        last = y;
      }
      if (top >= 0 && (y == h || (!changed && y - last > 8))) {
        if (last - top + 1 > bestHeight) bestTop = top, bestHeight = last - top + 1;
        top = -1;
      }
    }
    return {0, bestTop, w, bestHeight};
  }

  Display* d_;
  TManager& manager_;
  std::string name_, program_, self_;
  int port_;
  TBox lastWhole_, body_;
  int varyingRows_ = 0;
};

// The bytes of a case's body in a file, for the program it is set against;
// the file's name, or empty.
std::string BodyFile(const TCase& c) {
  const std::string file = "/tmp/halvorn-bench-body-" + std::to_string(::getpid()) + "-" + c.Path.substr(1);
  std::ofstream out(file, std::ios::binary);
  if (c.Path == "/gib") {
    const std::string lines = LinesAnswer();
    const std::string_view block = std::string_view(lines).substr(lines.find("\r\n\r\n") + 4, kBlockBytes);
    for (int k = 0; k < kGibBlocks; ++k) out.write(block.data(), static_cast<std::streamsize>(block.size()));
  } else {
    const std::string body = BodyOf(c.Path);
    out.write(body.data(), static_cast<std::streamsize>(body.size()));
  }
  return out ? file : std::string();
}

// What a key after the answer is set against: the program that does the
// same work on the same bytes in a file, as a whole process.
std::vector<std::string> AgainstOf(const TCase& c, const std::string& file) {
  if (c.After == TCase::TAfter::kFormat && c.Path == "/json") return {};  // no program here lays JSON out
  if (c.After == TCase::TAfter::kFormat) return {"xmllint", "--format", file};
  return {"grep", "-c", kAbsent, file};
}

void LoadTable(TLoadBench& bench, const TCase& c, int rounds) {
  const TReference ref = bench.Reference(c);
  std::printf("\n%s\n", c.Name);
  if (!ref.Valid()) {
    std::printf("  the warm-up runs showed no end state: no figures\n");
    return;
  }
  const bool after = c.After != TCase::TAfter::kNone;
  const std::string file = after ? BodyFile(c) : std::string();
  std::vector<std::string> against = AgainstOf(c, file);
  // Its file and program in the cache, as the window's are. Past 256 levels
  // xmllint refuses a body unless told --huge: then that is what does the work.
  if (after && !against.empty() && !RunTimed(against).Ok && c.After == TCase::TAfter::kFormat) {
    against.insert(against.begin() + 1, "--huge");
    RunTimed(against);
  }
  std::vector<double> shown, gaps, frames, touched, theirs, added, fresh;
  double bodyMiB = 0;
  double peak = 0, idle = 0;
  int failed = 0;
  for (int r = 0; r < rounds; ++r) {
    if (c.FreshBytes > 0)
      if (const double ms = bench.FirstTouchTimed(c, c.FreshBytes); ms >= 0) touched.push_back(ms);
    const TLoadRun run = bench.Timed(c, ref, c.GutterWrap);
    if (after && !file.empty() && !against.empty()) theirs.push_back(RunTimed(against).Seconds * 1000);  // interleaved
    if (run.ShownMs < 0) {
      ++failed;
      continue;
    }
    added.push_back(run.PeakMiB - run.IdleMiB);
    fresh.push_back(run.FreshMiB);
    shown.push_back(run.ShownMs);
    gaps.push_back(run.GapMs);
    frames.insert(frames.end(), run.FrameMs.begin(), run.FrameMs.end());
    if (run.PeakMiB - run.IdleMiB > peak - idle) peak = run.PeakMiB, idle = run.IdleMiB;
  }
  std::printf("  compared: a %dx%d box of the window; %d rows had a varying tail (the elapsed time)\n", ref.Box.W,
              ref.Box.H, bench.VaryingRows());
  std::printf("  %-44s %10s %10s %10s  %s\n", "figure", "median", "min", "max", "goal");
  char goal[64] = "(no goal)";
  if (c.GoalMs > 0)
    std::snprintf(goal, sizeof goal, "< %.0f ms: %s", c.GoalMs, Verdict(!shown.empty() && Median(shown) < c.GoalMs));
  const char* figure = c.After == TCase::TAfter::kFormat ? "Ctrl+Shift+F to the formatted text painted"
                       : c.After == TCase::TAfter::kFind ? "a key in Find to \"No matches\" painted"
                       : c.Cancel                        ? "Esc to the idle window painted"
                                                         : "Return to body and final status painted";
  std::printf("  %-44s %8.1fms %8.1fms %8.1fms  %s\n", figure, Median(shown), Minimum(shown),
              shown.empty() ? 0 : *std::max_element(shown.begin(), shown.end()), goal);
  if (!touched.empty()) {
    char label[64];
    std::snprintf(label, sizeof label, "%.0f MiB of fresh memory first written", c.FreshBytes / 1048576.0);
    std::printf("  %-44s %8.1fms %8.1fms %8.1fms  (reference)\n", label, Median(touched), Minimum(touched),
                *std::max_element(touched.begin(), touched.end()));
    if (!shown.empty())
      std::printf("  %-44s %8.2fx %8.2fx\n", "shown / fresh memory", Median(shown) / Median(touched),
                  Minimum(shown) / Minimum(touched));
  }
  if (after && !theirs.empty()) {
    std::string name = against[0];
    for (std::size_t k = 1; k + 1 < against.size(); ++k) name += " " + against[k];  // all but the file
    std::printf("  %-44s %8.1fms %8.1fms %8.1fms  (whole process, the bytes in a file)\n", name.c_str(), Median(theirs),
                Minimum(theirs), *std::max_element(theirs.begin(), theirs.end()));
    const double goal = c.After == TCase::TAfter::kFormat ? 1.0 : 1.2;
    if (!shown.empty()) {
      const double ratio = Median(shown) / Median(theirs);
      std::printf("  %-44s %8.2fx %8.2fx             <= %.1fx (median): %s\n", ("window / " + name).c_str(), ratio,
                  Minimum(shown) / Minimum(theirs), goal, Verdict(ratio <= goal));
    }
  }
  if (c.After == TCase::TAfter::kFormat && !added.empty()) {
    struct stat st {};
    bodyMiB = ::stat(file.c_str(), &st) == 0 ? static_cast<double>(st.st_size) / 1048576.0 : 0;
    const double worst = *std::max_element(added.begin(), added.end());
    std::printf("  %-44s %8.1fMiB %6.1fMiB %6.1fMiB  < 2x body = %.1f MiB (max): %s\n",
                "memory added by the key (VmHWM - VmRSS)", Median(added), Minimum(added), worst, 2 * bodyMiB,
                Verdict(worst < 2 * bodyMiB));
    std::printf("  %-44s %8.1fMiB %6.1fMiB %6.1fMiB  (reference)\n", "a freshly started window's VmRSS", Median(fresh),
                Minimum(fresh), *std::max_element(fresh.begin(), fresh.end()));
    // What writing the added memory afresh costs this host, without a window.
    std::vector<double> alone;
    const auto bytes = static_cast<std::size_t>(std::max(0.0, Median(added)) * 1048576.0);
    for (int r = 0; r < rounds && bytes > 0; ++r)
      if (const double ms = bench.TouchAlone(bytes); ms >= 0) alone.push_back(ms);
    if (!alone.empty()) {
      char label[64];
      std::snprintf(label, sizeof label, "the added %.1f MiB written afresh (2 MiB pages)", Median(added));
      std::printf("  %-44s %8.1fms %8.1fms %8.1fms  (reference)\n", label, Median(alone), Minimum(alone),
                  *std::max_element(alone.begin(), alone.end()));
    }
  }
  if (!file.empty()) ::unlink(file.c_str());
  // Typing in Find must keep every frame; loading may take a turn of 50 ms.
  const double gapGoal = c.After == TCase::TAfter::kFind ? 16 : 50;
  const double worstGap = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
  std::printf("  %-44s %8.1fms %8.1fms %8.1fms  < %.0f ms (max): %s\n",
              after ? "longest event-loop gap after the key" : "longest event-loop gap while loading", Median(gaps),
              Minimum(gaps), worstGap, gapGoal, Verdict(!gaps.empty() && worstGap < gapGoal));
  if (c.GutterWrap) {
    const double worst = frames.empty() ? 0 : *std::max_element(frames.begin(), frames.end());
    std::printf("  %-44s %8.1fms %8.1fms %8.1fms  < 16 ms (max): %s\n", "Page Down to changed pixels (20 a run)",
                Median(frames), Minimum(frames), worst, Verdict(!frames.empty() && worst < 16));
    const double body = static_cast<double>(kLines) * kLineBytes / (1 << 20);
    std::printf("  %-44s %8.1fMiB (VmHWM %.1f - idle VmRSS %.1f)  < 2x body = %.0f MiB: %s\n",
                "peak memory over the idle window", peak - idle, peak, idle, 2 * body,
                Verdict(peak > 0 && peak - idle < 2 * body));
  }
  if (failed > 0) std::printf("  %d runs never reached the end state within 20 s\n", failed);
}

// ---- the multistatus tree table ---------------------------------------------

void CtrlKey(Display* d, KeySym sym) {
  const KeyCode control = XKeysymToKeycode(d, XK_Control_L);
  XTestFakeKeyEvent(d, control, True, CurrentTime);
  Key(d, sym);
  XTestFakeKeyEvent(d, control, False, CurrentTime);
  XFlush(d);
}

// The program's mapped window other than its main one: Exchange Details.
Window OtherWindowOf(Display* d, long pid, Window main) {
  Window root = DefaultRootWindow(d), parent = 0, *children = nullptr;
  unsigned count = 0;
  if (XQueryTree(d, root, &root, &parent, &children, &count) == 0) return None;
  Window found = None;
  for (unsigned i = 0; i < count && found == None; ++i) {
    XWindowAttributes a{};
    if (children[i] == main || XGetWindowAttributes(d, children[i], &a) == 0 || a.map_state != IsViewable) continue;
    if (a.width > 100 && WindowPid(d, children[i]) == pid) found = children[i];
  }
  if (children != nullptr) XFree(children);
  return found;
}

Window AwaitOtherWindow(Display* d, long pid, Window main, int ms = 10000) {
  for (int i = 0; i < ms; ++i) {
    if (const Window w = OtherWindowOf(d, pid, main); w != None) return w;
    Pause(1);
  }
  return None;
}

// Waits (bounded) until half a second's frames of the window stay the
// same but for a blinking caret.
TPixels Still(Display* d, Window w) {
  TPixels last = Grab(d, w, WindowBox(d, w));
  for (int wait = 0; wait < 60; ++wait) {
    Pause(500);
    TPixels now = Grab(d, w, WindowBox(d, w));
    if (Differing(last, now) < 100) return now;
    last = std::move(now);
  }
  return last;
}

// What the tree's timed runs compare: the summary line and the first rows,
// found as the two top bands where the details window with the whole
// listing differs from it with an empty one.
struct TTreeReference {
  TBox Summary, FirstRows;
  TBox Around;    // FirstRows and kShift rows above and below: the Stop button moves the tree while it reads
  TPixels Final;  // the whole details window at the end
  bool Valid() const { return !Summary.Empty() && !FirstRows.Empty() && !Final.Px.empty(); }
};

TPixels Part(const TPixels& p, const TBox& box) {
  TPixels out;
  out.W = box.W;
  out.H = box.H;
  for (int y = box.Y; y < box.Y + box.H; ++y)
    for (int x = box.X; x < box.X + box.W; ++x) out.Px.push_back(p.Px[static_cast<std::size_t>(y) * p.W + x]);
  return out;
}

constexpr int kShift = 16;

// Whether want lies in around at some row offset.
bool Within(const TPixels& around, const TPixels& want) {
  if (around.W != want.W) return false;
  const std::size_t row = static_cast<std::size_t>(want.W);
  for (int top = 0; top + want.H <= around.H; ++top)
    if (std::equal(want.Px.begin(), want.Px.end(), around.Px.begin() + static_cast<std::ptrdiff_t>(top * row)))
      return true;
  return false;
}

TTreeReference TreeBands(const TPixels& empty, const TPixels& full) {
  TTreeReference ref;
  if (empty.W != full.W || empty.H != full.H) return ref;
  std::vector<std::pair<int, int>> bands;  // top, bottom
  int last = -10;
  for (int y = 0; y < full.H; ++y) {
    bool differs = false;
    for (int x = 0; x < full.W && !differs; ++x) {
      const std::size_t i = static_cast<std::size_t>(y) * full.W + x;
      differs = empty.Px[i] != full.Px[i];
    }
    if (!differs) continue;
    if (y - last > 3) bands.push_back({y, y});
    bands.back().second = y;
    last = y;
  }
  if (bands.size() < 2) return ref;
  ref.Summary = {0, bands[0].first, full.W, bands[0].second - bands[0].first + 1};
  // The first rows, left of where the scroll bar comes.
  ref.FirstRows = {0, bands[1].first, full.W - 40, std::min(60, bands[1].second - bands[1].first + 1)};
  const int top = std::max(0, ref.FirstRows.Y - kShift);
  ref.Around = {0, top, ref.FirstRows.W, std::min(full.H, ref.FirstRows.Y + ref.FirstRows.H + kShift) - top};
  ref.Final = full;
  return ref;
}

struct TTreeRun {
  double FirstMs = -1, CompleteMs = -1, GapMs = -1, AddedMiB = 0, FreshMiB = 0;
  TPixels Empty, Final;  // for the reference
};

// One window from start: an empty 207 first, to open Exchange Details on
// its Multistatus tab and hide it, then the listing, received whole and
// read once by the hidden window; then, timed, Ctrl+D in the main window
// shows the details again, and the tree is read anew from the body.
TTreeRun TreeRun(Display* d, TManager& manager, const std::string& name, const std::string& program, int port,
                 const std::string& path, int n, const TTreeReference* ref) {
  TTreeRun run;
  TSession s(d, name, program);
  if (!s.Launch(2) || s.AwaitWindow() == None) return run;
  Pause(800);
  run.FreshMiB = StatusMiB(s.Pid(), "VmRSS:");
  s.Prepare(kWidth);
  const std::string url = "http://127.0.0.1:" + std::to_string(port);
  Type(d, url + "/tree0");
  Key(d, XK_Return);
  Pause(1000);
  CtrlKey(d, XK_d);
  const Window details = AwaitOtherWindow(d, s.Pid(), s.Win());
  if (details == None) return run;
  Pause(600);
  XSetInputFocus(d, details, RevertToParent, CurrentTime);
  XSync(d, False);
  Pause(200);
  AltKey(d, XK_m);
  Pause(600);
  if (ref == nullptr) run.Empty = Still(d, details);
  Key(d, XK_Escape);
  Pause(400);
  XSetInputFocus(d, s.Win(), RevertToParent, CurrentTime);
  XSync(d, False);
  Pause(300);
  CtrlKey(d, XK_a);
  Type(d, url + path);
  Key(d, XK_Return);
  const TPixels received = Still(d, s.Win());
  if (ref == nullptr) Keep(received, "tree-main-" + std::to_string(n));
  Pause(1000 + n / 100);                                                       // the hidden window's own reading
  std::ofstream("/proc/" + std::to_string(s.Pid()) + "/clear_refs") << "5\n";  // VmHWM from now
  const double idle = StatusMiB(s.Pid(), "VmRSS:");
  TPixels rows, summary;
  if (ref != nullptr) {
    GrabInto(d, DefaultRootWindow(d), {0, 0, ref->Around.W, ref->Around.H}, rows);
    GrabInto(d, DefaultRootWindow(d), {0, 0, ref->Summary.W, ref->Summary.H}, summary);
  }
  manager.StartPings(s.Win());
  Pause(50);
  const auto start = Clock::now();
  CtrlKey(d, XK_d);
  const Window shown = AwaitOtherWindow(d, s.Pid(), s.Win());
  if (shown == None) return run;
  if (ref == nullptr) {
    run.Final = Still(d, shown);
    manager.StopPings();
    return run;
  }
  const TPixels wantRows = Part(ref->Final, ref->FirstRows), wantSummary = Part(ref->Final, ref->Summary);
  const auto limit = start + std::chrono::seconds(30);
  while (Clock::now() < limit && run.CompleteMs < 0) {
    if (run.FirstMs < 0 && GrabInto(d, shown, ref->Around, rows) && Within(rows, wantRows))
      run.FirstMs = Ms(Clock::now() - start);
    if (run.FirstMs >= 0 && GrabInto(d, shown, ref->Summary, summary) && summary.Px == wantSummary.Px)
      run.CompleteMs = Ms(Clock::now() - start);
    if (run.CompleteMs < 0) Pause(kPollMs);
  }
  run.GapMs = manager.StopPings();
  run.AddedMiB = StatusMiB(s.Pid(), "VmHWM:") - idle;
  if (run.CompleteMs < 0) Keep(Grab(d, shown, WindowBox(d, shown)), "tree-missed-" + std::to_string(n));
  return run;
}

// A listing the tree table reads: its responses, where the server has it,
// and whether the goals are set for it.
struct TTreeCase {
  int Responses;
  std::string Path;
  bool Goals;
};

void TreeTable(Display* d, TManager& manager, const std::string& name, const std::string& program, int port, int rounds,
               const std::vector<TTreeCase>& cases) {
  // Windows come and go while the tree's runs look for them: a window gone
  // between listing and asking is no failure.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::printf(
      "\nMultistatus tree in Exchange Details against xmllint on the same bytes, %d rounds interleaved.\n"
      "Tree: halvorn-window started afresh each run; a 207 received whole and read once by the hidden\n"
      "details window; clock from the synthesized Ctrl+D in the main window (the details shown again, the\n"
      "tree read anew from the body) to the first read of the details window's pixels (every %d ms) that\n"
      "shows the first rows, then the summary line with the final counts (\"complete\"). Memory: VmHWM\n"
      "(reset through clear_refs just before) minus VmRSS before. Stall: the slowest _NET_WM_PING answer.\n"
      "xmllint: the whole process, fork to exit, reading the same bytes from a file in the page cache.\n",
      rounds, kPollMs);
  std::printf("  %-9s %8s | %20s | %17s | %17s %17s | %13s | %8s %13s | %25s | %s\n", "responses", "MiB",
              "first rows ms", "complete ms", "xmllint --noout", "--stream --noout", "ratio", "+MiB", "x body",
              "stall ms (med min max)", "fresh window MiB");
  for (const TTreeCase& c : cases) {
    const int n = c.Responses;
    const std::string body = c.Path.starts_with("/tree") ? TreeBody(n) : BodyOf(c.Path);
    const double mib = static_cast<double>(body.size()) / 1048576.0;
    char file[] = "/tmp/halvorn-bench-tree.XXXXXX";
    const int fd = ::mkstemp(file);
    if (fd < 0 || ::write(fd, body.data(), body.size()) != static_cast<ssize_t>(body.size())) return;
    ::close(fd);
    const TTreeRun warm = TreeRun(d, manager, name, program, port, c.Path, n, nullptr);
    const TTreeReference ref = TreeBands(warm.Empty, warm.Final);
    Keep(warm.Empty, "tree-empty-" + std::to_string(n));
    Keep(warm.Final, "tree-final-" + std::to_string(n));
    if (!ref.Valid()) {
      std::printf("  %-9d the warm-up showed no tree: no figures\n", n);
      ::unlink(file);
      continue;
    }
    RunTimed({"xmllint", "--noout", file});  // its file and program in the cache, as the window's are
    std::vector<double> first, complete, lint, stream, added, gaps, fresh;
    for (int r = 0; r < rounds; ++r) {
      const TRunSample a = RunTimed({"xmllint", "--noout", file});
      if (a.Ok) lint.push_back(a.Seconds * 1000);
      const TRunSample b = RunTimed({"xmllint", "--stream", "--noout", file});
      if (b.Ok) stream.push_back(b.Seconds * 1000);
      const TTreeRun run = TreeRun(d, manager, name, program, port, c.Path, n, &ref);
      if (run.CompleteMs < 0) continue;
      fresh.push_back(run.FreshMiB);
      first.push_back(run.FirstMs);
      complete.push_back(run.CompleteMs);
      added.push_back(run.AddedMiB);
      gaps.push_back(run.GapMs);
    }
    ::unlink(file);
    if (complete.empty() || lint.empty()) {
      std::printf("  %-9d no run completed: no figures\n", n);
      continue;
    }
    const double ratio = Median(complete) / Median(lint);
    const double worstAdded = *std::max_element(added.begin(), added.end());
    const double worstGap = *std::max_element(gaps.begin(), gaps.end());
    const auto verdict = [&](bool met) { return c.Goals ? Verdict(met) : ""; };
    std::printf(
        "  %-9d %8.1f | %7.1f %7.1f %-6s | %7.1f %7.1f | %7.1f %7.1f   | %7.1f %7.1f   | %5.2fx %-6s | %8.1f %5.2fx "
        "%-6s | %5.1f %5.1f %5.1f %-6s | %.1f\n",
        n, mib, Median(first), Minimum(first), Verdict(Median(first) <= 50), Median(complete), Minimum(complete),
        Median(lint), Minimum(lint), Median(stream), Minimum(stream), ratio, verdict(ratio <= 1.5), worstAdded,
        worstAdded / mib, verdict(worstAdded < 2 * mib), Median(gaps), Minimum(gaps), worstGap, verdict(worstGap <= 16),
        Median(fresh));
    if (complete.size() < static_cast<std::size_t>(rounds))
      std::printf("  %-9d %zu of %d runs never showed the final summary\n", n, rounds - complete.size(), rounds);
  }
  std::printf(
      "  goals: first rows within 50 ms (median, every size); for the largest listing complete within 1.5x\n"
      "  xmllint --noout (median), memory added under 2x the body (max), no stall over 16 ms (max); columns:\n"
      "  median min; +MiB: max; fresh window: the median VmRSS of the window once shown, before any answer\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && std::strcmp(argv[1], "--first-touch") == 0)
    return FirstTouch(std::strtoull(argv[2], nullptr, 10), argv[3]);
#ifdef HALVORN_WINDOW_PROGRAM
  // bench_gui_format: Formatted Body of hostile shapes and a 36 MB listing's
  // tree, through the same window, clocks and probes.
  constexpr bool kFormatCases = true;
  const std::string program = argc > 1 ? argv[1] : HALVORN_WINDOW_PROGRAM;
#else
  constexpr bool kFormatCases = false;
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_window_x11 HALVORN_WINDOW BARE_WINDOW\n");
    return 2;
  }
  const std::string program = argv[1];
#endif
  XInitThreads();
  const int rounds = Rounds(10);
  pid_t xvfb = -1, server = -1;
  const int number = StartXvfb(xvfb);
  if (number < 0) {
    std::printf("Xvfb did not start: no figures\n");
    return 0;
  }
  const std::string name = ":" + std::to_string(number);
  Display* d = XOpenDisplay(name.c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  if (d == nullptr || !XTestQueryExtension(d, &event, &error, &major, &minor)) {
    std::printf("no X test extension on %s: no figures\n", name.c_str());
    Stop(xvfb);
    return 0;
  }
  char self[4096] = {};
  if (::readlink("/proc/self/exe", self, sizeof self - 1) <= 0) std::strncpy(self, argv[0], sizeof self - 1);
  const int port = StartServer(server);
  std::printf(
      "Window under X11: Xvfb %s of its own (the benchmark is its window manager: it maps the window, sizes it\n"
      "to %dx%d, 520 wide for the wrap case, and gives it the keyboard), a loopback server process, halvorn-window "
      "started afresh for every run with a\n"
      "temporary XDG_CONFIG_HOME; %ld cores, load %s (a shared machine)\n",
      name.c_str(), kWidth, kHeight, ::sysconf(_SC_NPROCESSORS_ONLN), LoadAverage().c_str());
  std::printf(
      "Clock: from the synthesized Return (XTestFakeKeyEvent) in the URL field to the first read of the\n"
      "window's pixels (XShmGetImage into shared memory made before the clock starts, every %d ms, so at\n"
      "most that late plus one read, about 1 ms) that equals the end state recorded by\n"
      "three warm-up runs. Left out of the comparison: pixels that blink in a still window (the caret), and\n"
      "in rows where the warm-ups' end states differ, everything from the first differing column rightwards:\n"
      "the status bar's elapsed time. The words before it (\"200 OK, 63.9 MiB in\") must be painted, so\n"
      "\"Receiving... 12.4 MiB\" never counts as the end. Event-loop gap: _NET_WM_PING to the window every\n"
      "4 ms from a second connection, the slowest answer while loading (Qt answers from its event loop).\n",
      kPollMs);

  {
    TManager manager(name);
    Pause(100);
    TLoadBench bench(d, manager, name, program, port);
    bench.SetSelf(self);
    const std::size_t body = static_cast<std::size_t>(kLines) * kLineBytes;
    const std::vector<TCase> formatCases = {
        {"Formatted Body of XML nested 20,000 deep, 140 KB (Ctrl+Shift+F once it is shown)", "/deep", 2, false, kWidth,
         0, false, 0, TCase::TAfter::kFormat},
        {"Formatted Body of 200,000 sibling elements, 3.3 MB (Ctrl+Shift+F once it is shown)", "/siblings", 2, false,
         kWidth, 0, false, 0, TCase::TAfter::kFormat},
        {"Formatted Body of XML nested 100,000 deep, 700 KB (Ctrl+Shift+F once it is shown)", "/deep100k", 2, false,
         kWidth, 0, false, 0, TCase::TAfter::kFormat},
        {"Formatted Body of JSON 1,000 deep with 500,000 items, 1 MB (Ctrl+Shift+F once it is shown)", "/json", 2,
         false, kWidth, 0, false, 0, TCase::TAfter::kFormat},
    };
    const std::vector<TCase> windowCases = {
        {"1,000,000 lines (64 MiB), PROPFIND answered 200 with text", "/lines", 2, false, kWidth, 100, false, body},
        {"500 vCards, REPORT answered 207 (a recorded CardDAV answer)", "/cards", 9, false, kWidth, 50, false},
        {"1,000,000 lines with Line Numbers and Wrap Lines on (View menu), a window 520 wide: each line wraps",
         "/lines", 2, true, kNarrow, 100, false, body},
        {"256 MiB of lines (4,000,000 lines), PROPFIND answered 200 with text", "/big", 2, false, kWidth, 0, false},
        {"Esc during an exchange with a server that says nothing", "/silent", 2, false, kWidth, 100, true},
        {"Formatted Body of a 16 MiB multistatus (Ctrl+Shift+F once it is shown)", "/xml16", 2, false, kWidth, 0, false,
         0, TCase::TAfter::kFormat},
        {"Formatted Body of a 64 MiB multistatus (Ctrl+Shift+F once it is shown)", "/xml64", 2, false, kWidth, 0, false,
         0, TCase::TAfter::kFormat},
        {"Formatted Body of XML nested 20,000 deep (Ctrl+Shift+F once it is shown)", "/deep", 2, false, kWidth, 0,
         false, 0, TCase::TAfter::kFormat},
        {"Find with no match in 1 GiB of lines (one key typed in the find bar)", "/gib", 2, false, kWidth, 0, false, 0,
         TCase::TAfter::kFind, 2048},
    };
    const std::vector<TCase>& cases = kFormatCases ? formatCases : windowCases;
    // BENCH_WINDOW_ONLY=WORD runs only the cases whose title holds WORD.
    const char* only = std::getenv("BENCH_WINDOW_ONLY");
    for (const TCase& c : cases)
      if (only == nullptr || std::strstr(c.Name, only) != nullptr) LoadTable(bench, c, rounds);
    if (!kFormatCases && (only == nullptr || std::strstr("start", only) != nullptr))
      StartTable(d, name, argv[1], argv[2], rounds);
    std::vector<TTreeCase> trees = {
        {10000, "/tree10000", false}, {100000, "/tree100000", false}, {500000, "/tree500000", true}};
    if (const char* one = std::getenv("BENCH_TREE_SIZE"))
      trees = {{std::atoi(one), "/tree" + std::to_string(std::atoi(one)), std::atoi(one) >= 500000}};
    if (kFormatCases) {
      const std::string cards = BodyOf("/cards36");
      int responses = 0;
      for (std::size_t at = cards.find("<d:response>"); at != std::string::npos;
           at = cards.find("<d:response>", at + 1))
        ++responses;
      trees = {{responses, "/cards36", true}};
    }
    if (only == nullptr || std::strstr("tree", only) != nullptr)
      TreeTable(d, manager, name, program, port, rounds, trees);
  }  // the manager leaves the display before Xvfb goes

  XCloseDisplay(d);
  Stop(server);
  Stop(xvfb);
  return 0;
}
