#pragma once
// What the transport benchmarks share: a loopback listener, a fetch by
// THTTPSend in a child process (so that its peak memory is its own), and the
// same fetch by curl.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "http/httpsend.h"

namespace bench {

using Clock = std::chrono::steady_clock;

struct Sample {
  double seconds = 0;
  long peak_kib = 0;
  bool ok = false;
  char result[64] = {};  // ResultString, or curl's exit status
};

// Listens on an ephemeral port of 127.0.0.1; -1 on failure. base_url becomes "http://127.0.0.1:PORT".
inline int ListenLoopback(std::string& base_url) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(fd, 8) != 0) return -1;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  base_url = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
  return fd;
}

// GET url with a fresh THTTPSend in a child process; accept judges the finished object.
template <typename Accept>
Sample FetchOurs(const std::string& url, int timeout_ms, Accept accept) {
  int fds[2];
  if (::pipe(fds) != 0) return {};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    halvorn::THTTPSend http;
    http.Timeout = timeout_ms;
    const auto start = Clock::now();
    const bool done = http.PerformRequest("GET", url);
    Sample s;
    s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    s.ok = accept(done, http);
    std::snprintf(s.result, sizeof s.result, "%s", http.ResultString.c_str());
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);
    s.peak_kib = ru.ru_maxrss;
    if (::write(fds[1], &s, sizeof s) != sizeof s) _exit(1);
    _exit(0);
  }
  ::close(fds[1]);
  Sample s;
  if (::read(fds[0], &s, sizeof s) != sizeof s) s.ok = false;
  ::close(fds[0]);
  ::waitpid(pid, nullptr, 0);
  return s;
}

// curl -s -o /dev/null with the extra arguments, then the URL.
inline Sample FetchCurl(const std::string& url, std::vector<std::string> args = {}) {
  std::vector<char*> argv;
  args.insert(args.begin(), {"curl", "-s", "-o", "/dev/null"});
  args.push_back(url);
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    execvp("curl", argv.data());
    _exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::snprintf(s.result, sizeof s.result, "exit %d", WIFEXITED(status) ? WEXITSTATUS(status) : -1);
  return s;
}

}  // namespace bench
