// The command line's peak memory against the size of what it moves, as
// users run it, beside curl doing the same:
//  - `--data @FILE` of 256 MiB PUT to a server that reads it all and answers
//    with a short 401 Digest challenge then a 201 (so the body goes out twice:
//    both exchanges send the one copy);
//  - `--json` of a 256 MiB answer written to /dev/null.
// Each run is the program as a process of its own (fork, exec, wait4); the
// peak is wait4's maximum resident set of that process alone. The server is
// a process of its own too. 10 runs per side; medians and minimums.
// Usage: bench_cli_memory [RUNS (10)] [MIB (256)]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/process_clock.h"

namespace {

int Listen(int& port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  const int on = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), len);
  ::listen(fd, 16);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  port = ntohs(addr.sin_port);
  return fd;
}

bool SendAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Reads one request: the head, then its Content-Length of body (thrown away).
bool ReadRequest(int fd, std::string& head) {
  head.clear();
  char c;
  while (head.find("\r\n\r\n") == std::string::npos) {
    if (::recv(fd, &c, 1, 0) != 1) return false;
    head += c;
  }
  std::size_t length = 0;
  const std::size_t at = head.find("Content-Length: ");
  if (at != std::string::npos) length = std::strtoull(head.c_str() + at + 16, nullptr, 10);
  static std::vector<char> sink(1 << 20);
  while (length > 0) {
    const ssize_t n = ::recv(fd, sink.data(), std::min(length, sink.size()), 0);
    if (n <= 0) return false;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// The server process: an upload is read and answered with a Digest
// challenge unless it already carries an answer; a GET gets `body_size`
// bytes with a Content-Length.
[[noreturn]] void Serve(int listener, std::size_t body_size) {
  const std::string block(1 << 20, 'x');
  for (;;) {
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) continue;
    std::string head;
    while (ReadRequest(fd, head)) {
      if (head.starts_with("GET ")) {
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                                   std::to_string(body_size) + "\r\n\r\n";
        if (!SendAll(fd, answer.data(), answer.size())) break;
        for (std::size_t left = body_size; left > 0;) {
          const std::size_t n = std::min(left, block.size());
          if (!SendAll(fd, block.data(), n)) break;
          left -= n;
        }
        continue;
      }
      const bool answered = head.find("\r\nAuthorization: Digest ") != std::string::npos;
      const std::string answer =
          answered ? "HTTP/1.1 201 Created\r\nContent-Length: 0\r\n\r\n"
                   : "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth\"\r\n"
                     "Content-Length: 0\r\n\r\n";
      if (!SendAll(fd, answer.data(), answer.size())) break;
    }
    ::close(fd);
  }
}

using halvorn::bench::Median;
using halvorn::bench::Minimum;
using halvorn::bench::RunTimed;
using halvorn::bench::TRunSample;

// Prints one side's figures; returns its median peak.
double Print(const char* side, const std::vector<TRunSample>& runs, double body_mib) {
  std::vector<double> peaks, seconds;
  bool ok = true;
  for (const TRunSample& r : runs) {
    peaks.push_back(r.PeakMiB);
    seconds.push_back(r.Seconds);
    ok = ok && r.Ok;
  }
  std::printf("  %-8s peak median %7.1f MiB (min %7.1f) = %.2fx the body; %.3f s median; %s\n", side, Median(peaks),
              Minimum(peaks), Median(peaks) / body_mib, Median(seconds), ok ? "every run exited 0" : "a run failed");
  return Median(peaks);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
  const std::size_t mib = argc > 2 ? std::max(1, std::atoi(argv[2])) : 256;
  const std::string program = HALVORN_PROGRAM;
  const std::string upload = "/tmp/halvorn-bench-cli-memory.bin";
  {
    std::ofstream out(upload, std::ios::binary);
    const std::string block(1 << 20, 'u');
    for (std::size_t i = 0; i < mib; ++i) out << block;
  }
  int port = 0;
  const int listener = Listen(port);
  const pid_t server = ::fork();
  if (server == 0) Serve(listener, mib << 20);
  ::close(listener);
  const std::string url = "http://127.0.0.1:" + std::to_string(port) + "/";

  std::printf("Peak resident memory of the whole process (wait4), %d runs each, body %zu MiB\n", runs, mib);
  struct Case {
    const char* name;
    const char* goal;
    double goalMiB;  // for the median peak
    std::vector<std::string> ours, curl;
  } cases[] = {
      {"--data @FILE, PUT answered by a Digest challenge, then 201",
       "ours within 1.25x the body",
       1.25 * static_cast<double>(mib),
       {program, "-X", "PUT", "--data", "@" + upload, "--user", "u:p", url},
       {"curl", "-s", "-o", "/dev/null", "-X", "PUT", "--data-binary", "@" + upload, "--digest", "--user", "u:p", url}},
      {"--json of the answer to /dev/null",
       "ours in constant memory (under 32 MiB)",
       32,
       {program, "-X", "GET", "--json", url},
       {"curl", "-s", "-o", "/dev/null", url}},
  };
  for (const Case& c : cases) {
    std::vector<TRunSample> ours, curl;
    for (int i = 0; i < runs; ++i) {  // interleaved, so both sides see the same machine
      ours.push_back(RunTimed(c.ours));
      curl.push_back(RunTimed(c.curl));
    }
    std::printf("%s (goal: %s)\n", c.name, c.goal);
    const double peak = Print("halvorn", ours, static_cast<double>(mib));
    Print("curl", curl, static_cast<double>(mib));
    std::printf("  halvorn's median peak %.1f MiB against %.1f: %s\n", peak, c.goalMiB,
                halvorn::bench::Verdict(peak <= c.goalMiB));
  }
  ::kill(server, SIGKILL);
  ::waitpid(server, nullptr, 0);
  std::remove(upload.c_str());
  return 0;
}
