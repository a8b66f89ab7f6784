// The window while exchanges run on its worker: the longest gap between the
// ticks of a 16 ms timer on the GUI thread
//  - while a 256 MiB answer arrives and is handed over and shown,
//  - while a 1,000,000-line body (64 MiB) arrives and is shown,
// and the time from Esc to an idle window during an exchange with a server
// that says nothing. The servers are threads of this process on loopback.
// Goals: gaps under 50 ms, Esc to idle under 100 ms.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "app/frmMainForm.h"
#include "bench/gui_bench_support.h"

namespace {

// Serves one connection: reads the request head, then sends `answer` (or, when
// it is empty, waits for the client to go).
class OneShotServer {
 public:
  explicit OneShotServer(std::string answer) : answer_(std::move(answer)) {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(listen_, reinterpret_cast<sockaddr*>(&addr), len);
    ::listen(listen_, 1);
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~OneShotServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  QString Url() const { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }

 private:
  void Serve() {
    const int fd = ::accept(listen_, nullptr, nullptr);
    if (fd < 0) return;
    std::string head;
    char buffer[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    if (answer_.empty()) {
      while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
      }
    } else {
      for (std::size_t sent = 0; sent < answer_.size();) {
        const ssize_t n = ::send(fd, answer_.data() + sent, answer_.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) break;
        sent += static_cast<std::size_t>(n);
      }
    }
    ::close(fd);
  }
  std::string answer_;
  int listen_ = -1;
  int port_ = 0;
  std::thread thread_;
};

std::string Answer(const std::string& body) {
  return "HTTP/1.0 207 Multi-Status\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string LinesBody() {
  std::string body;
  body.reserve(67'000'000);
  for (std::size_t i = 0; i < 1'000'000; ++i) {
    std::string line = "<D:href>/dav/addressbooks/user/contacts/" + std::to_string(i) + ".vcf</D:href>";
    line.resize(66, ' ');
    (body += line) += '\n';
  }
  return body;
}

// Runs the event loop while busy() holds, at most `limit` ms; a 16 ms timer
// keeps the loop waking.
template <typename Busy>
void RunWhile(Busy busy, int limit) {
  QTimer wake;
  wake.start(16);
  QElapsedTimer since;
  since.start();
  while (busy() && since.elapsed() < limit) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs Check against the server; returns the longest gap between 16 ms ticks
// (ms) from the press until the body has been painted, or -1.
double LongestGap(halvorn::TMainForm& form, const QString& url) {
  form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(url);
  QElapsedTimer sinceTick;
  double worst = 0;
  QTimer tick;
  tick.setInterval(16);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    const double gap = sinceTick.nsecsElapsed() / 1e6;
    worst = std::max(worst, gap);
    sinceTick.restart();
  });
  tick.start();
  sinceTick.start();
  form.findChild<QPushButton*>(QStringLiteral("btnCheck"))->click();
  RunWhile([&] { return form.IsBusy(); }, 60000);
  if (form.IsBusy()) return -1;
  // The painting of the shown body, and the ticks after it.
  QElapsedTimer after;
  after.start();
  RunWhile([&] { return after.elapsed() < 160; }, 1000);
  worst = std::max(worst, sinceTick.nsecsElapsed() / 1e6);
  return worst;
}

// Esc during an exchange with a silent server: ms until the window is idle.
double EscToIdle(halvorn::TMainForm& form) {
  OneShotServer silent("");
  form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(silent.Url());
  form.findChild<QPushButton*>(QStringLiteral("btnCheck"))->click();
  QElapsedTimer wait;
  wait.start();
  RunWhile([&] { return wait.elapsed() < 200; }, 1000);
  QElapsedTimer sinceEsc;
  sinceEsc.start();
  form.findChild<QAction*>(QStringLiteral("CancelExchange"))->trigger();  // what the Esc shortcut does
  RunWhile([&] { return form.IsBusy(); }, 5000);
  return form.IsBusy() ? -1 : sinceEsc.nsecsElapsed() / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  halvorn::TMainForm form;
  form.resize(900, 700);
  form.show();
  QApplication::processEvents();
  // OPTIONS: an answer with a body.
  form.findChild<QWidget*>(QStringLiteral("ComboBox1"))->setProperty("currentIndex", 1);

  constexpr int kRounds = 3;
  double big = 0, lines = 0, esc = 0, escWorst = 0;
  for (int round = 0; round < kRounds; ++round) {
    {
      OneShotServer server(Answer(std::string(256u << 20, 'x')));
      const double gap = LongestGap(form, server.Url());
      if (gap < 0) return std::printf("256 MiB answer: no result\n"), 1;
      big = std::max(big, gap);
    }
    {
      OneShotServer server(Answer(LinesBody()));
      const double gap = LongestGap(form, server.Url());
      if (gap < 0) return std::printf("1,000,000 lines: no result\n"), 1;
      lines = std::max(lines, gap);
    }
    const double e = EscToIdle(form);
    esc += e / kRounds;
    escWorst = std::max(escWorst, e);
  }
  std::printf("window during exchanges, worst of %d rounds (timer ticks every 16 ms):\n", kRounds);
  std::printf("  256 MiB answer arriving and shown: longest gap %.1f ms (goal < 50 ms)\n", big);
  std::printf("  1,000,000-line body (64 MiB) shown: longest gap %.1f ms (goal < 50 ms)\n", lines);
  std::printf("  Esc to idle, silent server: mean %.1f ms, worst %.1f ms (goal < 100 ms)\n", esc, escWorst);
  std::printf("  peak memory %.0f MiB\n", halvorn::bench::PeakMiB());
  return 0;
}
