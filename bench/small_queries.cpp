// The command line against curl for the small queries people run: each side
// a whole process started here (fork/exec, clock from before the fork to the
// reaped exit, output to /dev/null), the two interleaved round by round,
// against real servers (scripts/integration-servers.sh) in processes of
// their own. curl's line is built from the bytes halvorn sends: both are
// first pointed at a one-shot capture server here, and the two requests are
// compared before anything is timed.
// Usage: bench_small_queries HALVORN SERVERS_SCRIPT   (BENCH_ROUNDS, default 10)
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_servers.h"
#include "bench/process_clock.h"

namespace {

using halvorn::bench::TRunSample;
using Args = std::vector<std::string>;
using Env = std::map<std::string, std::string>;
using halvorn::bench::Output;
using halvorn::bench::ShellWord;

constexpr int kCards = 500;

std::string Quote(const Args& args) {
  std::string out;
  for (const std::string& a : args) {
    if (!out.empty()) out += ' ';
    out += a.find_first_of(" '\"") == std::string::npos ? a : "'" + a + "'";
  }
  return out;
}

// A loopback server that takes one request, keeps its bytes and answers
// 200 with an empty body: what a client sends before any challenge.
class TCapture {
 public:
  TCapture() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), len) == 0 && ::listen(fd_, 4) == 0)
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TCapture() { ::close(fd_); }

  int Port() const { return port_; }

  // Runs the client and returns the request it sent (empty if none came).
  std::string RequestOf(const Args& client) {
    std::string request;
    std::thread server([this, &request] {
      timeval wait{10, 0};
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      const int conn = ::accept(fd_, nullptr, nullptr);
      if (conn < 0) return;
      ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
      char buf[4096];
      for (int reads = 0; reads < 1000 && !Complete(request); ++reads) {
        const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
        if (n <= 0) break;
        request.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
      (void)::send(conn, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(conn);
    });
    halvorn::bench::RunTimed(client);
    server.join();
    return request;
  }

 private:
  static bool Complete(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    if (end == std::string::npos) return false;
    const std::size_t at = Lower(request.substr(0, end)).find("\r\ncontent-length:");
    if (at == std::string::npos) return true;
    const std::size_t length = std::strtoull(request.c_str() + at + 17, nullptr, 10);
    return request.size() >= end + 4 + length;
  }
  static std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  int fd_ = -1;
  int port_ = 0;
};

struct TRequestParts {
  std::string Method, Target, Version, Body;
  std::vector<std::string> Headers;  // "Name: value", without Host, Content-Length, Authorization
  bool Authorized = false;           // credentials went before any challenge
};

std::string NameOf(const std::string& header) {
  std::string name = header.substr(0, header.find(':'));
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

TRequestParts Split(const std::string& request) {
  TRequestParts parts;
  const std::size_t end = request.find("\r\n\r\n");
  if (end == std::string::npos) return parts;
  std::istringstream head(request.substr(0, end));
  std::string line;
  std::getline(head, line);
  std::istringstream first(line);
  first >> parts.Method >> parts.Target >> parts.Version;
  while (std::getline(head, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string name = NameOf(line);
    parts.Authorized = parts.Authorized || name == "authorization";
    if (name != "host" && name != "content-length" && name != "authorization") parts.Headers.push_back(line);
  }
  parts.Body = request.substr(end + 4);
  return parts;
}

// curl's arguments for the request halvorn sent; credentials and TLS trust
// are added by the caller.
Args CurlLineFor(const TRequestParts& sent, const std::string& url, const std::string& bodyFile) {
  Args args = {"curl", "-s", "-f", "-o", "/dev/null"};
  if (sent.Version == "HTTP/1.0") args.push_back("--http1.0");
  if (sent.Method == "HEAD") {
    args.push_back("-I");
  } else if (sent.Method != "GET" || !sent.Body.empty()) {
    args.insert(args.end(), {"-X", sent.Method});
  }
  std::set<std::string> names;
  for (const std::string& h : sent.Headers) {
    args.insert(args.end(), {"-H", h});
    names.insert(NameOf(h));
  }
  // curl's own defaults that halvorn does not send are taken out.
  for (const char* name : {"user-agent", "accept", "content-type", "expect"})
    if (names.count(name) == 0) args.insert(args.end(), {"-H", std::string(name) + ":"});
  if (!sent.Body.empty()) {
    std::ofstream(bodyFile, std::ios::binary) << sent.Body;
    args.insert(args.end(), {"--data-binary", "@" + bodyFile});
  }
  args.push_back(url);
  return args;
}

bool SameRequest(const TRequestParts& a, const TRequestParts& b) {
  const std::multiset<std::string> ha(a.Headers.begin(), a.Headers.end());
  const std::multiset<std::string> hb(b.Headers.begin(), b.Headers.end());
  return a.Method == b.Method && a.Target == b.Target && a.Version == b.Version && a.Body == b.Body && ha == hb;
}

struct TRow {
  std::string Name;
  Args Ours, Curl;
  double Goal = 0;  // most ratio of the medians; 0: none
};

// Adds cards to the test address book until it holds kCards: files in the
// server's own folder, as the server script seeds it (a PUT takes Radicale
// about a second each).
bool SeedCards(const Env& env, const std::string& halvorn) {
  const std::string book =
      "http://127.0.0.1:" + env.at("radicale_port") + "/" + env.at("card_user") + "/" + env.at("card_book") + "/";
  const std::string folder =
      env.at("root") + "/radicale/collections/collection-root/" + env.at("card_user") + "/" + env.at("card_book");
  const std::string user = env.at("card_user") + ":" + env.at("card_password");
  const auto count = [&] {
    const std::string answer =
        Output(ShellWord(halvorn) + " -q vcards --body -u " + ShellWord(user) + " " + book + " 2>/dev/null");
    int n = 0;
    for (std::size_t at = answer.find("BEGIN:VCARD"); at != std::string::npos; at = answer.find("BEGIN:VCARD", at + 1))
      ++n;
    return n;
  };
  const int have = count();
  for (int i = have + 1; i <= kCards; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, "/bench-%04d.vcf", i);
    std::ofstream(folder + name, std::ios::binary)
        << "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:halvorn-bench-" << i << "\r\nFN:Bench Person " << i << "\r\nN:" << i
        << ";Bench;;;\r\nEMAIL:bench" << i << "@example.org\r\nEND:VCARD\r\n";
  }
  const int now = count();
  std::printf("address book: %d vCards from the server script, %d now (wanted %d)\n", have, now, kCards);
  return now == kCards;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: bench_small_queries HALVORN SERVERS_SCRIPT\n");
    return 2;
  }
  const std::string halvorn = argv[1];
  const std::string script = argv[2];
  const int rounds = halvorn::bench::Rounds(10);
  const halvorn::bench::TBenchServers servers(script, "small");
  if (!servers.Started()) return 0;
  const std::string dir = servers.Dir();
  const Env& env = servers.Env();
  if (!servers.Has("apache") || !servers.Has("radicale")) {
    std::printf("Apache or Radicale is missing; no figures\n");
    return 0;
  }
  const bool seeded = SeedCards(env, halvorn);

  const std::string http = "http://127.0.0.1:" + env.at("apache_http_port");
  const std::string https = "https://127.0.0.1:" + env.at("apache_verified_port");
  const std::string radicale = "http://127.0.0.1:" + env.at("radicale_port");
  const std::string digestUser = env.at("digest_user") + ":" + env.at("digest_password");
  const std::string cardUser = env.at("card_user") + ":" + env.at("card_password");
  const std::string bookPath = "/" + env.at("card_user") + "/" + env.at("card_book") + "/";
  const std::string ca = env.at("apache_test_ca");

  // Each query: halvorn's arguments before the URL, the path, what curl adds.
  struct TQuery {
    std::string Name;
    Args Ours;
    std::string Base, Path;
    Args CurlExtra;
    double Goal;
  };
  // halvorn offers no ALPN; curl --http1.0 would offer "http/1.0", which
  // Apache refuses, so curl is told to offer none either.
  const std::vector<TQuery> queries = {
      {"PROPFIND allprop Depth 1, http (Apache)", {"-q", "allprop-1"}, http, "/dav/", {}, 0.8},
      {"Digest retry, HEAD (Apache)",
       {"-u", digestUser},
       http,
       "/private/secret.txt",
       {"--digest", "-u", digestUser},
       0.8},
      {"REPORT of 500 vCards (Radicale, Basic)",
       {"-q", "vcards", "-u", cardUser},
       radicale,
       bookPath,
       {"--anyauth", "-u", cardUser},
       0.8},
      {"PROPFIND allprop Depth 1, https (Apache)",
       {"-q", "allprop-1", "--ca-file", ca},
       https,
       "/dav/",
       {"--cacert", ca, "--no-alpn"},
       0.9},
  };

  std::vector<TRow> rows = {{"--version", {halvorn, "--version"}, {"curl", "--version"}, 0}};
  TCapture capture;
  const std::string captureBase = "http://127.0.0.1:" + std::to_string(capture.Port());
  std::printf("\nRequests: curl's line is built from halvorn's request, then both requests are compared\n");
  for (std::size_t i = 0; i < queries.size(); ++i) {
    const TQuery& q = queries[i];
    Args ours = {halvorn, "--fail"};
    ours.insert(ours.end(), q.Ours.begin(), q.Ours.end());
    Args probe = ours;
    probe.push_back(captureBase + q.Path);
    const TRequestParts sent = Split(capture.RequestOf(probe));
    // Before a challenge halvorn sends no credentials; curl --anyauth waits
    // for one too, but a server that asks for none sees Basic from it: so
    // the comparison runs without credentials on both sides.
    Args curlProbe = CurlLineFor(sent, captureBase + q.Path, dir + "/body" + std::to_string(i));
    const TRequestParts curlSent = Split(capture.RequestOf(curlProbe));
    const bool same = !sent.Method.empty() && SameRequest(sent, curlSent);
    std::printf("  %-42s %s %s %s, %zu header lines, %zu body bytes: %s\n", q.Name.c_str(), sent.Method.c_str(),
                sent.Target.c_str(), sent.Version.c_str(), sent.Headers.size(), sent.Body.size(),
                same ? "curl sends the same" : "curl's request DIFFERS");
    ours.push_back(q.Base + q.Path);
    Args curl = CurlLineFor(sent, q.Base + q.Path, dir + "/body" + std::to_string(i));
    Args extra = q.CurlExtra;
    // Credentials sent at once are Basic: curl sends them at once too.
    if (sent.Authorized && !extra.empty() && extra[0] == "--anyauth") extra[0] = "--basic";
    curl.insert(curl.end() - 1, extra.begin(), extra.end());
    rows.push_back({q.Name, ours, curl, q.Goal});
  }

  std::printf("\nCommand lines timed:\n");
  for (const TRow& row : rows) std::printf("  %s\n  %s\n", Quote(row.Ours).c_str(), Quote(row.Curl).c_str());

  std::printf(
      "\nSmall queries: halvorn beside curl doing the same request, %d rounds each, interleaved (the order\n"
      "swaps every round); each side a whole process timed from before fork to its reaped exit, output to\n"
      "/dev/null; the servers are processes of their own; %ld cores, load %s (a shared machine)\n",
      rounds, ::sysconf(_SC_NPROCESSORS_ONLN), halvorn::bench::LoadAverage().c_str());
  std::printf("  %-42s %10s %10s %10s %10s %8s %8s  %s\n", "query", "ours med", "ours min", "curl med", "curl min",
              "med x", "min x", "goal");
  for (const TRow& row : rows) {
    std::vector<double> ours, curl;
    bool oursOk = true, curlOk = true;
    for (int r = 0; r < rounds; ++r) {
      for (int side = 0; side < 2; ++side) {
        const bool oursNow = (side == 0) == (r % 2 == 0);
        const TRunSample s = halvorn::bench::RunTimed(oursNow ? row.Ours : row.Curl);
        (oursNow ? oursOk : curlOk) &= s.Ok;
        (oursNow ? ours : curl).push_back(s.Seconds * 1000);
      }
    }
    const double ratio = halvorn::bench::Median(ours) / halvorn::bench::Median(curl);
    const double minRatio = halvorn::bench::Minimum(ours) / halvorn::bench::Minimum(curl);
    char goal[64] = "(no goal)";
    if (row.Goal > 0)
      std::snprintf(goal, sizeof goal, "<= %.1fx: %s", row.Goal, halvorn::bench::Verdict(ratio <= row.Goal));
    std::printf("  %-42s %8.2fms %8.2fms %8.2fms %8.2fms %7.2fx %7.2fx  %s%s%s\n", row.Name.c_str(),
                halvorn::bench::Median(ours), halvorn::bench::Minimum(ours), halvorn::bench::Median(curl),
                halvorn::bench::Minimum(curl), ratio, minRatio, goal, oursOk ? "" : "  (a halvorn run FAILED)",
                curlOk ? "" : "  (a curl run FAILED)");
  }
  if (!seeded) std::printf("  (the address book does not hold %d vCards: the REPORT row is not comparable)\n", kCards);
  std::printf("  ratios: halvorn's median over curl's median (med x) and minimum over minimum (min x)\n");
  return 0;
}
