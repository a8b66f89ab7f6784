// The deadline, end to end: the program run as users run it with
// `--timeout 2`, against a server whose listen queue is full (connecting
// never completes) and against one that accepts and never reads a 64 MiB
// upload; curl --max-time 2 beside it on the same servers. Each side is a
// whole process timed from fork to exit; 10 runs each; median and minimum.
// Usage: bench_deadline [RUNS]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_clock.h"

namespace {

using Clock = std::chrono::steady_clock;

int Listen(int backlog, int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::listen(fd, backlog);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

// Connects until a connection no longer completes within 200 ms: the queue is full.
std::vector<int> FillQueue(int port) {
  std::vector<int> held;
  for (int i = 0; i < 64; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    held.push_back(fd);
    pollfd p{fd, POLLOUT, 0};
    if (::poll(&p, 1, 200) == 0) break;
  }
  return held;
}

// Runs the command with its output thrown away; seconds from fork to exit.
double Time(const std::vector<std::string>& args) { return halvorn::bench::RunTimed(args).Seconds; }

void Report(const char* what, const char* who, std::vector<double> times) {
  std::sort(times.begin(), times.end());
  std::printf("%-34s %-10s median %.3f s  min %.3f s  max %.3f s  (%zu runs)\n", what, who, times[times.size() / 2],
              times.front(), times.back(), times.size());
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::string program = HALVORN_PROGRAM;
  const std::string upload = "/tmp/halvorn-bench-upload.bin";
  {
    std::ofstream out(upload, std::ios::binary);
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) out << block;
  }

  int full_port = 0;
  const int full = Listen(0, full_port);
  const std::vector<int> held = FillQueue(full_port);
  int silent_port = 0;
  const int silent = Listen(64, silent_port);  // accepted by the kernel, never read

  struct Case {
    const char* name;
    std::string url;
    bool upload;
  } cases[] = {
      {"full listen queue", "http://127.0.0.1:" + std::to_string(full_port) + "/", false},
      {"64 MiB to a server that never reads", "http://127.0.0.1:" + std::to_string(silent_port) + "/", true},
  };
  std::printf("--timeout 2 (ours) and --max-time 2 (curl); target: ours under 2.5 s\n");
  for (const Case& c : cases) {
    std::vector<double> ours, curl;
    for (int i = 0; i < runs; ++i) {
      std::vector<std::string> a{program, "--timeout", "2"};
      std::vector<std::string> b{"curl", "-s", "--max-time", "2", "-o", "/dev/null"};
      if (c.upload) {
        a.insert(a.end(), {"-X", "PUT", "--data", "@" + upload});
        b.insert(b.end(), {"-X", "PUT", "--data-binary", "@" + upload});
      }
      a.push_back(c.url);
      b.push_back(c.url);
      ours.push_back(Time(a));
      curl.push_back(Time(b));
    }
    Report(c.name, "halvorn", ours);
    Report(c.name, "curl", curl);
    std::sort(ours.begin(), ours.end());
    std::sort(curl.begin(), curl.end());
    std::printf("%-34s ratio of medians halvorn/curl %.2f; halvorn's median under 2.5 s: %s\n", c.name,
                ours[ours.size() / 2] / curl[curl.size() / 2], halvorn::bench::Verdict(ours[ours.size() / 2] < 2.5));
  }
  for (int fd : held) ::close(fd);
  ::close(full);
  ::close(silent);
  std::remove(upload.c_str());
  return 0;
}
