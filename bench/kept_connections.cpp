// Discover over kept connections against one connection per request, on
// the real servers of scripts/integration-servers.sh (their own processes):
// Radicale (CardDAV with Basic; it answers HTTP/1.0 and closes after every
// answer) and Xandikos (CardDAV and CalDAV over HTTP/1.1 that keeps the
// connection). Each walk is a process of its own, forked here and timed
// from before the fork to its reaped exit; the two sides alternate round by
// round. Printed: connections opened and requests sent (from the walk's
// exchange records), the median and minimum wall time of each side, and
// the ratios of one connection per request over kept connections.
// Usage: bench_kept_connections SERVERS_SCRIPT   (BENCH_ROUNDS, default 10)
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "bench/bench_servers.h"
#include "bench/process_clock.h"
#include "discovery/discovery.h"

namespace {

struct TWalkTarget {
  std::string Name;
  std::string Url;
  std::string User, Password;
};

using TWalkSample = halvorn::bench::TCountedRun;

// One walk in a child process of its own.
TWalkSample TimedWalk(const TWalkTarget& target, bool persistent) {
  return halvorn::bench::RunCounted([&](unsigned counts[3]) {
    halvorn::TDiscoveryRequest request;
    request.Url = target.Url;
    request.AuthEnabled = !target.User.empty();
    request.Username = target.User;
    request.Password = target.Password;
    request.Timeout = 60000;
    request.PersistentConnections = persistent;
    const halvorn::TDiscoveryResult r = halvorn::RunDiscovery(request);
    counts[2] = r.Collections.empty() ? 0u : 1u;
    for (const halvorn::TDiscoveryStep& s : r.Steps)
      for (const halvorn::TExchangeRecord& e : s.Exchanges) {
        if (e.BytesSent > 0) ++counts[1];
        if (!e.ReusedConnection && e.Times.Connect >= 0) ++counts[0];
      }
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: bench_kept_connections SERVERS_SCRIPT\n");
    return 2;
  }
  const int rounds = std::max(halvorn::bench::Rounds(10), 10);
  const halvorn::bench::TBenchServers servers(argv[1], "kept");
  if (!servers.Started()) return 0;
  const std::map<std::string, std::string>& env = servers.Env();
  std::vector<TWalkTarget> targets;
  if (servers.Has("radicale"))
    targets.push_back({"Radicale (Basic, HTTP/1.0)", "http://127.0.0.1:" + env.at("radicale_port") + "/",
                       env.at("card_user"), env.at("card_password")});
  if (servers.Has("xandikos"))
    targets.push_back({"Xandikos (HTTP/1.1)", "http://127.0.0.1:" + env.at("xandikos_port") + "/", "", ""});
  if (targets.empty()) std::printf("neither Radicale nor Xandikos is there; no figures\n");

  std::printf(
      "Discover, kept connections (kept) against one connection per request (apart), %d rounds each,\n"
      "alternating; each walk a forked process timed from before the fork to its reaped exit; the servers\n"
      "are processes of their own; %ld cores, load %s (a shared machine)\n",
      rounds, ::sysconf(_SC_NPROCESSORS_ONLN), halvorn::bench::LoadAverage().c_str());
  std::printf("  %-28s %-6s %6s %9s %10s %10s\n", "server", "side", "conns", "requests", "median", "minimum");
  for (const TWalkTarget& target : targets) {
    TimedWalk(target, true);  // the server's caches warm, once, untimed
    std::vector<double> times[2];
    TWalkSample last[2];
    bool ok[2] = {true, true};
    for (int r = 0; r < rounds; ++r) {
      for (int side = 0; side < 2; ++side) {
        const int now = (side + r) % 2;  // 0: kept, 1: apart
        const TWalkSample s = TimedWalk(target, now == 0);
        ok[now] = ok[now] && s.Ok;
        times[now].push_back(s.Milliseconds);
        last[now] = s;
      }
    }
    for (int side = 0; side < 2; ++side)
      std::printf("  %-28s %-6s %6u %9u %8.1fms %8.1fms%s\n", target.Name.c_str(), side == 0 ? "kept" : "apart",
                  last[side].Connections, last[side].Requests, halvorn::bench::Median(times[side]),
                  halvorn::bench::Minimum(times[side]), ok[side] ? "" : "  (a walk FAILED)");
    std::printf("  %-28s apart/kept: median %.2fx, minimum %.2fx\n", target.Name.c_str(),
                halvorn::bench::Median(times[1]) / halvorn::bench::Median(times[0]),
                halvorn::bench::Minimum(times[1]) / halvorn::bench::Minimum(times[0]));
  }
  return 0;
}
