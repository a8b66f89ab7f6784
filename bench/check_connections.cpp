// The read-only server check over kept connections against one connection
// per request, on the real Apache of scripts/integration-servers.sh (a
// process of its own): its keep-alive share over http, and over https with
// the test CA, where a connection costs a TLS handshake; then the whole
// write battery (--write, its groups alone) on the writable share over
// https, its scratch collection made and removed in each run. Each run is a
// process of its own, forked here and timed from before the fork to its
// reaped exit; the two sides alternate round by round. Printed: connections
// opened and requests sent (every exchange of the run, as it is sent), the
// median and minimum wall time of each side, and the ratio kept/apart, with MISSED
// beside an https ratio when it is not under its goal: 0.5x for the
// read-only battery, 0.3x for the write battery.
// Usage: bench_check_connections SERVERS_SCRIPT   (BENCH_ROUNDS, default 10)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_servers.h"
#include "bench/process_clock.h"
#include "query/query_session.h"
#include "servercheck/server_check.h"

namespace {

struct TTarget {
  std::string Name;
  std::string Url;
  std::string CAFile;
  double Goal;         // kept/apart must be under it; 0: no goal
  bool Write = false;  // the write groups alone, with --write
};

// The groups whose checks write: the catalogue says "(with --write" in what they send.
std::vector<std::string> WriteGroups() {
  std::vector<std::string> groups;
  for (const halvorn::TCheckInfo& c : halvorn::CheckCatalogue())
    if (c.Sends.starts_with("(with --write") && (groups.empty() || groups.back() != halvorn::CheckGroup(c.Id)))
      groups.push_back(halvorn::CheckGroup(c.Id));
  return groups;
}

using TSample = halvorn::bench::TCountedRun;

// One run of the battery in a child process of its own; ok when it reached
// the server and no check failed.
TSample TimedRun(const TTarget& target, bool persistent) {
  return halvorn::bench::RunCounted([&](unsigned counts[3]) {
    halvorn::TServerCheckRequest request;
    request.Url = halvorn::ReadUrl(target.Url, halvorn::kRequestUrl);
    request.Options.Timeout = 30000;
    request.Options.CAFile = target.CAFile;
    // Every exchange is counted as it is sent: the scratch collection's
    // and the cleanup's too, which no check's result holds.
    halvorn::TQuerySession session(persistent);
    request.Sender = [&](halvorn::TRequest q, const halvorn::TQueryOptions& o) {
      halvorn::TQueryResult a = session.Run(std::move(q), {}, o);
      for (const halvorn::TExchangeRecord& e : a.Exchanges) {
        if (e.BytesSent > 0) ++counts[1];
        if (!e.ReusedConnection && e.Times.Connect >= 0) ++counts[0];
      }
      return a;
    };
    if (target.Write) {
      request.Write = true;
      request.Groups = WriteGroups();
    }
    const halvorn::TServerCheckResult r = halvorn::RunServerCheck(request);
    counts[2] = !r.Failure.Failed() && !r.ScratchLeft && halvorn::CountVerdicts(r.Results).Failure == 0 ? 1u : 0u;
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_check_connections SERVERS_SCRIPT\n");
    return 2;
  }
  const int rounds = std::max(halvorn::bench::Rounds(10), 10);
  const halvorn::bench::TBenchServers servers(argv[1], "check");
  if (!servers.Started()) return 0;
  const std::map<std::string, std::string>& env = servers.Env();
  if (!servers.Has("apache")) {
    std::printf("Apache is not there; no figures\n");
    return 0;
  }
  const std::vector<TTarget> targets = {
      {"Apache over http", "http://127.0.0.1:" + env.at("apache_keepalive_port") + "/dav/", "", 0},
      {"Apache over https", "https://127.0.0.1:" + env.at("apache_verified_port") + "/dav/", env.at("apache_test_ca"),
       0.5},
      {"writes over https", "https://127.0.0.1:" + env.at("apache_verified_port") + "/dav-rw/",
       env.at("apache_test_ca"), 0.3, true},
  };
  std::printf(
      "The server check, read-only and its write battery, kept connections (kept) against one connection\n"
      "per request (apart),\n"
      "%d rounds each, alternating; each run a forked process timed from before the fork to its reaped\n"
      "exit; Apache is a process of its own; %ld cores, load %s (a shared machine)\n",
      rounds, ::sysconf(_SC_NPROCESSORS_ONLN), halvorn::bench::LoadAverage().c_str());
  std::printf("  %-20s %-6s %6s %9s %10s %10s\n", "server", "side", "conns", "requests", "median", "minimum");
  for (const TTarget& target : targets) {
    TimedRun(target, true);  // the server's caches warm, once, untimed
    std::vector<double> times[2];
    TSample last[2];
    bool ok[2] = {true, true};
    for (int r = 0; r < rounds; ++r) {
      for (int side = 0; side < 2; ++side) {
        const int now = (side + r) % 2;  // 0: kept, 1: apart
        const TSample s = TimedRun(target, now == 0);
        ok[now] = ok[now] && s.Ok;
        times[now].push_back(s.Milliseconds);
        last[now] = s;
      }
    }
    for (int side = 0; side < 2; ++side)
      std::printf("  %-20s %-6s %6u %9u %8.1fms %8.1fms%s\n", target.Name.c_str(), side == 0 ? "kept" : "apart",
                  last[side].Connections, last[side].Requests, halvorn::bench::Median(times[side]),
                  halvorn::bench::Minimum(times[side]), ok[side] ? "" : "  (a run FAILED)");
    const double median = halvorn::bench::Median(times[0]) / halvorn::bench::Median(times[1]);
    const double minimum = halvorn::bench::Minimum(times[0]) / halvorn::bench::Minimum(times[1]);
    std::printf("  %-20s kept/apart: median %.2fx, minimum %.2fx", target.Name.c_str(), median, minimum);
    if (target.Goal > 0) std::printf(" (goal under %.1fx)%s", target.Goal, median < target.Goal ? "" : "  MISSED");
    std::printf("\n");
  }
  return 0;
}
