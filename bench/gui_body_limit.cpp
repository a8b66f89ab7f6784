// The window's memory for an endless body: a server process sends 64-byte
// lines without end; the window (offscreen, in a child process of its own)
// keeps at most its body limit, stops the exchange there and shows what it
// has. Printed: its peak resident memory minus its idle memory, beside the
// goal of limit + 64 MiB. Each run is a fresh process.
// Usage: bench_gui_body_limit [LIMIT_MIB (1024)] [RUNS (10)]
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "app/frmMainForm.h"
#include "bench/gui_bench_support.h"
#include "bench/process_clock.h"

namespace {

// A server process: one connection, a head without length, then lines for ever.
pid_t StartEndlessServer(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::listen(fd, 1);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  const pid_t pid = ::fork();
  if (pid == 0) {
    const int c = ::accept(fd, nullptr, nullptr);
    char buf[4096];
    ::recv(c, buf, sizeof buf, 0);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n";
    ::send(c, head.data(), head.size(), MSG_NOSIGNAL);
    std::string block;
    while (block.size() < (1u << 20)) block += std::string(63, 'x') + "\n";
    while (::send(c, block.data(), block.size(), MSG_NOSIGNAL) > 0) {
    }
    ::_exit(0);
  }
  ::close(fd);
  return pid;
}

// One measurement in this process: prints "peak-minus-idle MiB".
int Measure(int argc, char** argv, std::uint64_t limitMiB) {
  int port = 0;
  const pid_t server = StartEndlessServer(port);
  QApplication app(argc, argv);
  halvorn::TMainForm form;
  form.SetBodyLimit(limitMiB << 20);
  form.SetExchangeTimeout(600000);
  form.show();
  QTest::qWait(200);
  const double idle = halvorn::bench::StatusMiB("VmRSS:");
  form.findChild<QLineEdit*>(QStringLiteral("lblEditURL"))->setText(QStringLiteral("http://127.0.0.1:%1/").arg(port));
  form.findChild<QComboBox*>(QStringLiteral("ComboBox1"))->setCurrentIndex(1);
  form.findChild<QPushButton*>(QStringLiteral("btnCheck"))->click();
  QTest::qWaitFor([&] { return !form.IsBusy(); }, 600000);
  QTest::qWait(200);
  const double peak = halvorn::bench::PeakMiB();
  const QString status = form.findChild<QStatusBar*>(QStringLiteral("StatusBar1"))->currentMessage();
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  std::printf("%.1f %s\n", peak - idle, qPrintable(status));
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--measure") return Measure(argc, argv, std::strtoull(argv[2], nullptr, 10));
  const std::uint64_t limit = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
  std::vector<double> growth;
  std::string status;
  for (int i = 0; i < runs; ++i) {
    const std::string line = halvorn::bench::RunChild(argv[0], "--measure " + std::to_string(limit));
    if (line.empty()) continue;
    growth.push_back(std::atof(line.c_str()));
    status = line.substr(line.find(' ') + 1);
  }
  if (growth.empty()) {
    std::printf("no measurement\n");
    return 1;
  }
  std::sort(growth.begin(), growth.end());
  std::printf(
      "endless body of 64-byte lines, limit %llu MiB: peak minus idle median %.1f MiB, max %.1f MiB "
      "(%zu runs); goal within %llu MiB: %s; status: %s",
      static_cast<unsigned long long>(limit), growth[growth.size() / 2], growth.back(), growth.size(),
      static_cast<unsigned long long>(limit + 64),
      halvorn::bench::Verdict(growth.back() <= static_cast<double>(limit + 64)), status.c_str());
  return 0;
}
