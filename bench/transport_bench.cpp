// Fetches a 256 MiB body from a loopback server in each framing, with
// THTTPSend and with curl, and prints wall times, ratios and our peak memory.
// Usage: bench_transport [MiB]   (default 256)
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/loopback_fetch.h"

namespace {

using bench::Clock;
using bench::Sample;
std::size_t g_body_size = 256u << 20;

void SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

// Serves every connection: reads the head, answers with the framing named by the path.
void Serve(int listen_fd) {
  const std::string piece(65536, 'x');
  for (;;) {
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) return;
    std::string head;
    char buf[4096];
    while (head.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      head.append(buf, static_cast<std::size_t>(n));
    }
    const bool chunked = head.find(" /chunked ") != std::string::npos;
    const bool length = head.find(" /length ") != std::string::npos;
    std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (length) answer += "Content-Length: " + std::to_string(g_body_size) + "\r\n";
    if (chunked) answer += "Transfer-Encoding: chunked\r\n";
    answer += "Connection: close\r\n\r\n";
    SendAll(fd, answer.data(), answer.size());
    char size_line[32];
    const int size_len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", piece.size());
    for (std::size_t sent = 0; sent < g_body_size; sent += piece.size()) {
      if (chunked) SendAll(fd, size_line, static_cast<std::size_t>(size_len));
      SendAll(fd, piece.data(), piece.size());
      if (chunked) SendAll(fd, "\r\n", 2);
    }
    if (chunked) SendAll(fd, "0\r\n\r\n", 5);
    ::shutdown(fd, SHUT_WR);
    while (::recv(fd, buf, sizeof buf, 0) > 0) {
    }
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1) g_body_size = std::strtoull(argv[1], nullptr, 10) << 20;
  std::string base;
  const int listen_fd = bench::ListenLoopback(base);
  if (listen_fd < 0) return 1;
  std::thread(Serve, listen_fd).detach();

  constexpr int kRounds = 5;
  std::printf("body %zu MiB, best of %d rounds each\n", g_body_size >> 20, kRounds);
  std::printf("%-12s %10s %10s %8s %14s\n", "framing", "ours s", "curl s", "ratio", "peak MiB");
  bool all_ok = true;
  for (const char* framing : {"length", "chunked", "close"}) {
    const std::string clean_url = base + "/" + framing;
    Sample best_ours{1e9, 0, true}, best_curl{1e9, 0, true};
    for (int round = 0; round < kRounds; ++round) {
      const Sample ours = bench::FetchOurs(clean_url, 10000, [](bool done, halvorn::THTTPSend& http) {
        return done && http.Document.Size() == g_body_size;
      });
      const Sample curl = bench::FetchCurl(clean_url);
      all_ok = all_ok && ours.ok && curl.ok;
      if (ours.seconds < best_ours.seconds) best_ours = ours;
      best_curl.seconds = std::min(best_curl.seconds, curl.seconds);
    }
    std::printf("%-12s %10.3f %10.3f %8.2f %14.1f\n", framing, best_ours.seconds, best_curl.seconds,
                best_ours.seconds / best_curl.seconds, best_ours.peak_kib / 1024.0);
  }
  if (!all_ok) std::printf("some fetches failed\n");
  return all_ok ? 0 : 1;
}
