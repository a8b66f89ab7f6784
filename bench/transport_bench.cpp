// Fetches one large body over loopback in each framing (Content-Length,
// chunked, until close) with several clients, each timed as a whole process
// in the same run against the same server process:
//   raw recv loop into huge pages, the same into 4 KiB pages (raw_recv),
//   curl -o /dev/null, curl -o /dev/shm/..., the command line as users run
//   it (halvorn --body -X GET URL > /dev/null, and the same with --json
//   in place of --body), and the library keeping the
//   body (fetch_once, THTTPSend::PerformRequest).
// Prints the median and the minimum wall time of each, the command line's
// ratio to curl -o /dev/null and the library's to the raw huge-page loop,
// with the goals beside them, and peak memory (ru_maxrss of the child).
// Usage: bench_transport [MiB=256] [rounds=10]
// "bench_transport serve PORT [MiB]" only runs the server, for profiling a client.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::size_t kChunk = 65536;  // chunk size of the chunked framing

bool SendAll(int fd, iovec* iov, int count) {
  while (count > 0) {
    msghdr msg{};
    msg.msg_iov = iov;
    msg.msg_iovlen = static_cast<std::size_t>(count);
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL);
    if (n <= 0) return false;
    while (count > 0 && static_cast<std::size_t>(n) >= iov->iov_len) {
      n -= static_cast<ssize_t>(iov->iov_len);
      ++iov;
      --count;
    }
    if (count > 0) {
      iov->iov_base = static_cast<char*>(iov->iov_base) + n;
      iov->iov_len -= static_cast<std::size_t>(n);
    }
  }
  return true;
}

// One connection: reads the head, answers with the framing named by the path.
void Answer(int fd, std::size_t body_size, const std::string& source) {
  std::string head;
  char buf[4096];
  while (head.find("\r\n\r\n") == std::string::npos) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    if (n <= 0) return;
    head.append(buf, static_cast<std::size_t>(n));
  }
  const bool chunked = head.find(" /chunked ") != std::string::npos;
  const bool length = head.find(" /length ") != std::string::npos;
  std::string answer = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
  if (length) answer += "Content-Length: " + std::to_string(body_size) + "\r\n";
  if (chunked) answer += "Transfer-Encoding: chunked\r\n";
  answer += "Connection: close\r\n\r\n";
  iovec head_iov{answer.data(), answer.size()};
  if (!SendAll(fd, &head_iov, 1)) return;
  if (chunked) {
    char size_line[32];
    const int size_len = std::snprintf(size_line, sizeof size_line, "%zx\r\n", kChunk);
    char crlf[] = "\r\n";
    std::vector<iovec> iov;
    for (std::size_t sent = 0; sent < body_size;) {
      iov.clear();
      for (int i = 0; i < 16 && sent < body_size; ++i, sent += kChunk) {
        iov.push_back({size_line, static_cast<std::size_t>(size_len)});
        iov.push_back({const_cast<char*>(source.data()), kChunk});
        iov.push_back({crlf, 2});
      }
      if (!SendAll(fd, iov.data(), static_cast<int>(iov.size()))) return;
    }
    char last[] = "0\r\n\r\n";
    iovec end{last, 5};
    if (!SendAll(fd, &end, 1)) return;
  } else {
    for (std::size_t sent = 0; sent < body_size;) {
      const std::size_t n = std::min(source.size(), body_size - sent);
      iovec piece{const_cast<char*>(source.data()), n};
      if (!SendAll(fd, &piece, 1)) return;
      sent += n;
    }
  }
  ::shutdown(fd, SHUT_WR);
  while (::recv(fd, buf, sizeof buf, 0) > 0) {
  }
}

// The server process: one client at a time, the same answers for every client.
[[noreturn]] void Serve(int listen_fd, std::size_t body_size) {
  std::string source(1u << 20, '\0');
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<char>('!' + i % 94);
  for (;;) {
    const int fd = ::accept(listen_fd, nullptr, nullptr);
    if (fd < 0) _exit(0);
    Answer(fd, body_size, source);
    ::close(fd);
  }
}

struct Sample {
  double seconds = 1e9;
  double peak_mib = 0;
  bool ok = true;
};

// Runs argv as a child process; wall time from fork to its end, its peak memory.
Sample Run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const auto start = Clock::now();
  const pid_t pid = ::fork();
  if (pid == 0) {
    // What a client prints goes where curl -o /dev/null puts the body.
    if (FILE* null = std::fopen("/dev/null", "w")) ::dup2(fileno(null), 1);
    ::execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage ru{};
  ::wait4(pid, &status, 0, &ru);
  Sample s;
  s.seconds = std::chrono::duration<double>(Clock::now() - start).count();
  s.peak_mib = ru.ru_maxrss / 1024.0;
  s.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return s;
}

std::string OwnDirectory() {
  char path[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
  std::string dir = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : std::string("./x");
  return dir.substr(0, dir.rfind('/') + 1);
}

struct Client {
  const char* name;
  std::vector<std::string> args;  // "{URL}" and "{PATH}" are filled in per framing
};

}  // namespace

int main(int argc, char** argv) {
  const bool serve_only = argc > 2 && std::string(argv[1]) == "serve";
  const int first = serve_only ? 3 : 1;
  const std::size_t mib = argc > first ? std::strtoull(argv[first], nullptr, 10) : 256;
  const int rounds = argc > first + 1 ? std::atoi(argv[first + 1]) : 10;
  const std::size_t body_size = mib << 20;
  const bool verbose = std::getenv("BENCH_VERBOSE") != nullptr;  // every sample, not only the best

  const int listen_fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (serve_only) addr.sin_port = htons(static_cast<std::uint16_t>(std::atoi(argv[2])));
  socklen_t len = sizeof addr;
  if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || ::listen(listen_fd, 8) != 0) return 1;
  getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  const std::string port = std::to_string(ntohs(addr.sin_port));
  if (serve_only) Serve(listen_fd, body_size);
  const pid_t server = ::fork();
  if (server == 0) Serve(listen_fd, body_size);
  ::close(listen_fd);

  const std::string dir = OwnDirectory();
  const std::string buffer_mib = std::to_string(mib + mib / 8 + 4);  // room for the framing
  const std::string shm_file = "/dev/shm/halvorn-bench-" + std::to_string(::getpid());
  const std::vector<Client> clients = {
      {"raw recv, huge pages", {dir + "raw_recv", port, "{PATH}", buffer_mib, "huge"}},
      {"raw recv, 4 KiB pages", {dir + "raw_recv", port, "{PATH}", buffer_mib, "plain"}},
      {"curl -o /dev/null", {"curl", "-s", "-o", "/dev/null", "{URL}"}},
      {"curl -o /dev/shm", {"curl", "-s", "-o", shm_file, "{URL}"}},
      {"halvorn --json > null", {dir + "../app/halvorn", "--json", "-X", "GET", "{URL}"}},
      {"halvorn > /dev/null", {dir + "../app/halvorn", "--body", "-X", "GET", "{URL}"}},
      {"library (THTTPSend)", {dir + "fetch_once", "{URL}", std::to_string(body_size)}},
  };
  const std::size_t curl = 2, json = clients.size() - 3, command = clients.size() - 2, ours = clients.size() - 1;

  std::printf(
      "body %zu MiB over loopback, %d rounds in a new order each; every client a whole process timed\n"
      "from fork to wait4 by this program, the server a process of its own; %ld cores, load %s\n",
      mib, rounds, ::sysconf(_SC_NPROCESSORS_ONLN), [] {
        static char load[64] = "?";
        if (FILE* f = std::fopen("/proc/loadavg", "r")) {
          if (!std::fgets(load, sizeof load, f)) load[0] = 0;
          std::fclose(f);
          load[std::min<std::size_t>(14, sizeof load - 1)] = 0;
        }
        return load;
      }());
  bool all_ok = true;
  std::mt19937 shuffle(12345);
  for (const char* framing : {"length", "chunked", "close"}) {
    const std::string path = std::string("/") + framing;
    const std::string url = "http://127.0.0.1:" + port + path;
    std::vector<Sample> best(clients.size());
    std::vector<double> peak(clients.size(), 0);
    std::vector<std::vector<double>> times(clients.size());
    for (int round = 0; round < rounds; ++round) {
      // A new order every round: a client's time depends on the memory its
      // predecessor left behind (freed huge pages, a deleted tmpfs file).
      std::vector<std::size_t> order(clients.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), shuffle);
      for (const std::size_t c : order) {
        std::vector<std::string> args = clients[c].args;
        for (auto& a : args) a = a == "{URL}" ? url : a == "{PATH}" ? path : a;
        const Sample s = Run(args);
        if (!s.ok) std::fprintf(stderr, "%s failed on %s\n", clients[c].name, framing);
        if (verbose) std::printf("  round %d  %-24s %9.3f\n", round, clients[c].name, s.seconds);
        best[c].ok = best[c].ok && s.ok;
        times[c].push_back(s.seconds);
        peak[c] = std::max(peak[c], s.peak_mib);
        if (s.seconds < best[c].seconds) best[c] = Sample{s.seconds, s.peak_mib, best[c].ok};
        ::unlink(shm_file.c_str());
      }
    }
    // The median shows how much the machine's other work moved the samples.
    const auto median = [&times](std::size_t c) {
      std::vector<double> t = times[c];
      std::sort(t.begin(), t.end());
      return t.empty() ? 0.0 : t[t.size() / 2];
    };
    std::printf("\n%s\n  %-24s %9s %9s %10s\n", framing, "client", "median s", "min s", "peak MiB");
    for (std::size_t c = 0; c < clients.size(); ++c) {
      all_ok = all_ok && best[c].ok;
      std::printf("  %-24s %9.3f %9.3f %10.1f%s\n", clients[c].name, median(c), best[c].seconds, peak[c],
                  best[c].ok ? "" : "  (failed)");
    }
    const auto verdict = [](bool met) { return met ? "met" : "MISSED"; };
    const double commandRatio = median(command) / median(curl);
    std::printf(
        "  command line / curl -o /dev/null: median %.2fx, min %.2fx (goal at most 1.2x: %s); "
        "peak %.1f MiB (goal under 32: %s)\n",
        commandRatio, best[command].seconds / best[curl].seconds, verdict(commandRatio <= 1.2), peak[command],
        verdict(peak[command] < 32));
    // The same body as one JSON document: its escape and UTF-8 check on top.
    const double jsonRatio = median(json) / median(curl);
    std::printf("  --json / curl -o /dev/null: median %.2fx, min %.2fx (goal at most 1.2x: %s); peak %.1f MiB\n",
                jsonRatio, best[json].seconds / best[curl].seconds, verdict(jsonRatio <= 1.2), peak[json]);
    const double libraryRatio = median(ours) / median(0);
    std::printf(
        "  library / raw huge-page loop: median %.2fx, min %.2fx (goal at most 1.25x: %s); "
        "peak %.1f MiB (goal at most body + 64 = %zu: %s)\n",
        libraryRatio, best[ours].seconds / best[0].seconds, verdict(libraryRatio <= 1.25), peak[ours], mib + 64,
        verdict(peak[ours] <= static_cast<double>(mib + 64)));
  }
  ::kill(server, SIGTERM);
  ::waitpid(server, nullptr, 0);
  if (!all_ok) std::printf("some fetches failed\n");
  return all_ok ? 0 : 1;
}
