// Servers that never stop sending a head: how long THTTPSend takes to give
// up, what it says, and its peak memory, beside curl on the same server.
// Usage: bench_hostile_memory   (each server sends for at most 8 s)
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "bench/loopback_fetch.h"

namespace {

using bench::Clock;

struct Pattern {
  const char* name;
  std::string first;   // sent once
  std::string repeat;  // then sent again and again
};

const Pattern kPatterns[] = {
    {"endless header line", "HTTP/1.1 200 OK\r\nX-H: ", std::string(65536, 'a')},
    {"endless X-H: v lines", "HTTP/1.1 200 OK\r\n", "X-H: v\r\n"},
    {"endless long header lines", "HTTP/1.1 200 OK\r\n", "X-H: " + std::string(60000, 'v') + "\r\n"},
    {"endless chunk size line", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n", std::string(65536, '1')},
    {"endless 100 Continue", "", "HTTP/1.1 100 Continue\r\n\r\n"},
};

// Serves one pattern per connection, in order, each until the client goes or 8 s pass.
void Serve(int listen_fd) {
  for (const Pattern& p : kPatterns) {
    for (int client = 0; client < 2; ++client) {  // ours, then curl
      const int fd = ::accept(listen_fd, nullptr, nullptr);
      if (fd < 0) return;
      char buf[4096];
      std::string head;
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      std::string block = p.first;
      const auto until = Clock::now() + std::chrono::seconds(8);
      bool open = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) >= 0;
      block.clear();
      while (block.size() < 65536) block += p.repeat;
      while (open && Clock::now() < until) open = ::send(fd, block.data(), block.size(), MSG_NOSIGNAL) > 0;
      ::close(fd);
    }
  }
}

}  // namespace

int main() {
  std::string url;
  const int listen_fd = bench::ListenLoopback(url);
  if (listen_fd < 0) return 1;
  url += "/";
  std::thread(Serve, listen_fd).detach();

  std::printf("%-26s %8s %10s  %-40s %8s  %s\n", "server", "ours s", "peak MiB", "our result", "curl s", "curl");
  for (const Pattern& p : kPatterns) {
    const bench::Sample ours = bench::FetchOurs(url, 2000, [](bool done, halvorn::THTTPSend&) { return done; });
    const bench::Sample curl = bench::FetchCurl(url, {"--max-time", "10"});
    std::printf("%-26s %8.3f %10.1f  %-40s %8.3f  %s\n", p.name, ours.seconds, ours.peak_kib / 1024.0,
                (std::string(ours.ok ? "ok " : "failed: ") + ours.result).c_str(), curl.seconds, curl.result);
  }
  return 0;
}
